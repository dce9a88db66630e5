// SPDX-License-Identifier: AGPL-3.0-or-later
// The wet path of one instruction set. This file is compiled once per set
// (cmake/QARVENPlugin.cmake), with QARVEN_KERNELS naming the namespace
// everything inline lands in, as the math kernels are.
//
// Each tile of oversampled samples goes through three kinds of work:
// - the glides, oscillators and the compressor's level detector: short
//   independent recurrences on the input alone, in one loop (a call's first
//   tile takes its detector's steps inside its delay reads: Modulator);
// - what depends on no memory of the chain (the sines, tanh and pow, the
//   compressed input, the delay read), as arrays, several samples at a time;
// - the chain's own recurrences: the input lowpass, the output lowpasses,
//   the expander, the bass lift and the DC blocker.
// The chain feeds forward only, and a tile is short enough that every read of
// its delay line lies before the tile's first write, so the reads are taken
// before the serial part and the writes after it. Within the serial part
// each stage works one sample behind the stage before it: a sample's path
// through all of them is long, and the processor overlaps the stages only
// when it sees them close together.
//
// Every value comes from the same operations in the same order as when the
// chain worked one sample at a time, which a tile whose reads would reach its
// own writes still does (serialTile).
#include "engine/WetPath.h"

#include "engine/EngineConstants.h"
#include "engine/Modulation.h"
#include "engine/WetStages.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>

namespace wet
{
namespace QARVEN_KERNELS
{
namespace
{
constexpr int kLaneIndex[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };

// Somewhere to store a register of whole numbers.
struct FourInts
{
    static constexpr int count = 4;
    int values[count];
};
struct EightInts
{
    static constexpr int count = 8;
    int values[count];
};

// The per-sample values of one tile of oversampled samples that do not depend
// on the chain's memories (modulation, level detection, saturation, the delay
// read), worked out as arrays ahead of the chain's serial part.
struct ModulationTile
{
    static constexpr int size = kMaxTileLength;
    // The oscillators of each sample side by side, as in State::lfoPhase.
    double phase[kOscillators * size];
    float depth[size], wetGain[size];
    float compressorEnvelope[2 * size]; // (left, right) pairs
    float levelLeft[size], levelRight[size];
};

struct Tile
{
    static constexpr int size = kMaxTileLength;
    // This tile's modulation and the next one's, which is worked out while
    // this one's chain runs (process).
    ModulationTile modulation[2];
    float sine[kOscillators * size];
    float delayLeft[size], delayRight[size];
    float gainLeft[size], gainRight[size];
    float driveLeft[size], driveRight[size], saturatedLeft[size], saturatedRight[size];
    // Per sample, as (left, right) pairs: the chain's input, what the delay
    // line returns, what the input lowpass writes into it, and the chain's result.
    float compressed[2 * size], delayed[2 * size], pushed[2 * size], result[2 * size];
};
static_assert (sizeof (Tile) <= sizeof (Scratch), "a tile fits the engine's scratch room");
static_assert (alignof (Tile) <= alignof (Scratch));

// Where a read of `whole` samples back starts, counted from the newest sample
// of the line as it stands.
inline const float* readFrom (const DelayMemory& d, int channel, int whole) { return d.buffer[channel] + d.newest[channel] + whole; }

inline void push (DelayMemory& d, int channel, float x)
{
    int& p = d.newest[channel];
    p = (p - 1) & d.mask;
    d.buffer[channel][p] = x;
    d.buffer[channel][p + d.size] = x;
}

// The four oscillators side by side, in the widest registers there are: one
// of four doubles with AVX2, two of two otherwise; each lane advances and
// wraps as modulation::advance does.
constexpr int kPhaseRegisters = kOscillators / wide::doubles;
constexpr double kPhaseRatios[kOscillators] = { 1.0, modulation::kMainRightRatio, modulation::kSlowLeftRatio, modulation::kSlowRightRatio };

// The compressor's level detector over a tile: a recurrence on the input
// alone, one sample per step, then the levels its gains come from (their
// division is on no recurrence, and four samples of a channel share one).
class Detector
{
public:
    Detector (ModulationTile& tile, const Followers& compressor, const float* l, const float* rt, int m)
        : t (&tile)
        , follower (compressor)
        , left (l)
        , right (rt)
        , length (m)
    {
    }

    void at (int i) { lanes::storePair (t->compressorEnvelope + 2 * i, follow (follower, pair (left[i], right[i]))); }

    // Samples from `from` to `to`, with this detector in locals: a store to
    // the tile could reach its members, so they would be reloaded, and the
    // follower stored, at every step.
    void steps (int from, int to)
    {
        Followers f = follower;
        float* const e = t->compressorEnvelope;
        const float *const l = left, *const rt = right;
        for (int i = from; i < to; ++i)
            lanes::storePair (e + 2 * i, follow (f, pair (l[i], rt[i])));
        follower = f;
    }

    // The steps from `from` on, the levels, and the follower to `compressor`.
    void finish (int from, Followers& compressor)
    {
        steps (from, length);
        for (int i = 0; i < length; i += 4)
        {
            const Lanes first = lanes::load (t->compressorEnvelope + 2 * i), second = lanes::load (t->compressorEnvelope + 2 * i + 4);
            lanes::store (t->levelLeft + i, level (lanes::evenLanes (first, second)));
            lanes::store (t->levelRight + i, level (lanes::oddLanes (first, second)));
        }
        compressor = follower;
    }

private:
    ModulationTile* t;
    Followers follower;
    const float *left, *right;
    int length;
};

// The glides, the oscillators and the compressor's level detector over a
// tile: independent recurrences on the input alone, one sample per step.
// Where the glides have settled, a tile's steps run inside the chain of the
// tile before (chainTile), where the processor overlaps their latency with
// the chain's; otherwise, and for what is left, on their own (finish). A
// call's first tile has no chain before it: its detector runs inside the
// delay reads instead (the oscillators' steps come first, since the reads
// need them), and its oscillators on their own (oscillate).
class Modulator
{
public:
    Modulator (State& state, ModulationTile& tile, const Followers& compressor, const float* l, const float* rt, int m)
        : s (state)
        , t (tile)
        , detector (tile, compressor, l, rt, m)
        , length (m)
        , depth (s.depthCurrent)
        , wetGain (s.wetGainCurrent)
        , rate (s.rateCurrent)
    {
        for (int q = 0; q < kPhaseRegisters; ++q)
        {
            phase[q] = wide::loadDoubles (s.lfoPhase + q * wide::doubles);
            ratio[q] = wide::loadDoubles (kPhaseRatios + q * wide::doubles);
        }
        // Settled glides stay where they are for the whole tile (their
        // targets hold), and with them every oscillator's step.
        const float a = s.smoothingCoefOversampled;
        settled = modulation::settled (depth, s.depthTarget, a) && modulation::settled (wetGain, s.wetGainTarget, a)
                  && modulation::settled (rate, s.rateTarget, a);
        step = wide::allDoubles (static_cast<double> (rate) * s.phaseStep);
    }

    bool glidesSettled() const { return settled; }
    int samples() const { return length; }

    // Sample i: the glides' values and the phases as they stand, then the
    // oscillators' and the detector's steps (the glides' own, when they move,
    // come first: finish).
    void at (int i)
    {
        oscillatorsAt (i);
        detector.at (i);
    }

    // The steps from `from` on, the levels, and the state written back; the
    // detector goes to `compressor`.
    void finish (int from, Followers& compressor)
    {
        steps<true> (from);
        detector.finish (length, compressor);
        writeBack();
    }

    // Every step but the detector's, and their state written back; the
    // detector is the caller's (a Detector of the same tile).
    void oscillate()
    {
        steps<false> (0);
        writeBack();
    }

private:
    void oscillatorsAt (int i)
    {
        t.depth[i] = depth;
        t.wetGain[i] = wetGain;
        const wide::Doubles twoPi = wide::allDoubles (modulation::kTwoPi);
        for (int q = 0; q < kPhaseRegisters; ++q)
        {
            wide::store (t.phase + kOscillators * i + q * wide::doubles, phase[q]);
            // A wrap is rare: taken as a branch, it stays off the phase's
            // chain of additions.
            const wide::Doubles p = phase[q] + step * ratio[q];
            phase[q] = p;
            if (wide::laneBits (wide::atLeast (p, twoPi)) != 0) [[unlikely]]
                phase[q] = wide::select (wide::atLeast (p, twoPi), p - twoPi, p);
        }
    }

    template <bool withDetector> void steps (int from)
    {
        for (int i = from; i < length; ++i)
        {
            if (! settled)
            {
                const float a = s.smoothingCoefOversampled;
                modulation::glide (depth, s.depthTarget, a);
                modulation::glide (wetGain, s.wetGainTarget, a);
                modulation::glide (rate, s.rateTarget, a);
                // The main left oscillator's step times 1.0 is the step itself.
                step = wide::allDoubles (static_cast<double> (rate) * s.phaseStep);
            }
            oscillatorsAt (i);
            if constexpr (withDetector)
                detector.at (i);
        }
    }

    void writeBack()
    {
        s.depthCurrent = depth;
        s.wetGainCurrent = wetGain;
        s.rateCurrent = rate;
        for (int q = 0; q < kPhaseRegisters; ++q)
            wide::store (s.lfoPhase + q * wide::doubles, phase[q]);
    }

    State& s;
    ModulationTile& t;
    Detector detector;
    int length;
    float depth, wetGain, rate;
    bool settled;
    wide::Doubles phase[kPhaseRegisters], ratio[kPhaseRegisters], step;
};

// The sines and the delays of a tile, through the kernels.
void delays (const Run& r, Tile& t, const ModulationTile& mt, int m)
{
    r.fallbacks.sine += (std::uint64_t) r.math.sineNear (mt.phase, t.sine, kOscillators * m);
    const Lanes baseDelay = all (r.state.baseDelaySamples);
    for (int i = 0; i < m; i += 4)
    {
        // Four samples' oscillators, turned into one register per oscillator.
        const float* sines = t.sine + kOscillators * i;
        Lanes mainLeft = lanes::load (sines), mainRight = lanes::load (sines + 4), slowLeft = lanes::load (sines + 8),
              slowRight = lanes::load (sines + 12);
        lanes::transpose (mainLeft, mainRight, slowLeft, slowRight);
        const Lanes depth = lanes::load (mt.depth + i);
        lanes::store (t.delayLeft + i, (all (kMainWeight) * mainLeft + all (kSlowWeight) * slowLeft) * depth + baseDelay);
        lanes::store (t.delayRight + i, (all (kMainWeight) * mainRight + all (kSlowWeight) * slowRight) * depth + baseDelay);
    }
}

// The compressor's gains and the saturated input of a tile, through the kernels.
void gainsAndSaturation (const Run& r, Tile& t, const ModulationTile& mt, const float* l, const float* rt, int m)
{
    const kernels::Table& math = r.math;
    Fallbacks& f = r.fallbacks;
    static_assert (std::equal_to<float>() (kCompressorExponent, -0.5f), "the compressor's gain comes from the kernel for pow (x, -0.5f)");
    f.inverseSqrt += (std::uint64_t) math.inverseSqrt (mt.levelLeft, t.gainLeft, m);
    f.inverseSqrt += (std::uint64_t) math.inverseSqrt (mt.levelRight, t.gainRight, m);

    for (int i = 0; i < m; ++i)
    {
        t.driveLeft[i] = saturatorDrive (l[i]);
        t.driveRight[i] = saturatorDrive (rt[i]);
    }
    f.tanh += (std::uint64_t) math.tanh (t.driveLeft, t.saturatedLeft, m);
    f.tanh += (std::uint64_t) math.tanh (t.driveRight, t.saturatedRight, m);
}

inline void interleave (float* out, Lanes l4, Lanes r4)
{
    lanes::store (out, lanes::interleaveLow (l4, r4));
    lanes::store (out + 4, lanes::interleaveHigh (l4, r4));
}

// Where sample i + k of a tile reads from, counted from the newest sample in
// the line before the tile's writes: `whole` samples before itself is
// whole - (i + k + 1) before that one; `early` collects the lanes that would
// reach the tile's own writes (those read from the newest instead, and the
// tile goes sample by sample).
template <typename IntLanes, typename Mask, typename Ints>
void readStarts (const DelayMemory& d, int channel, Ints whole, Ints after, Mask& early, const float** rows)
{
    using namespace lanes;
    using namespace wide;
    const Ints back = minus (whole, after), zero = detail::splatInts<Ints> (0);
    const auto before = lessThan (back, zero);
    early = either (early, before);
    IntLanes at;
    store (at.values, select (before, zero, back));
    for (int k = 0; k < IntLanes::count; ++k)
        rows[k] = readFrom (d, channel, at.values[k]);
}

// The delay read of every sample, four samples of a channel at a time, from
// the line as it stands before the tile's writes.
void readsFour (Tile& t, const DelayMemory& d, int i, lanes::Mask& early)
{
    const lanes::Ints after = lanes::plus (lanes::loadInts (kLaneIndex), lanes::allInts (i + 1));
    const auto readFour = [&] (const float* delays, int channel) {
        const LagrangeTerms terms = lagrangeTerms (lanes::load (delays + i), d.maximumDelay);
        const float* rows[4];
        readStarts<FourInts> (d, channel, terms.whole, after, early, rows);
        return readLagrange (rows, terms);
    };
    const Lanes wl = readFour (t.delayLeft, 0);
    const Lanes wr = readFour (t.delayRight, 1);
    interleave (t.delayed + 2 * i, wl, wr);
}

// False if some read would reach one of the tile's writes. `along` takes
// the steps of other work for the samples each step reads. Kept out of line:
// inlined, its registers crowd the chain's, whose stages then go to memory
// every sample.
template <typename Alongside> [[gnu::noinline]] bool reads (Tile& t, const DelayMemory& d, int m, Alongside& along)
{
    // A copy nothing else can reach, so that the tile's stores leave it in
    // registers.
    Alongside work = along;
    lanes::Mask early = lanes::lessThan (lanes::allInts (0), lanes::allInts (0));
    int i = 0;
#if defined(__AVX2__)
    // Eight samples of a channel at a time, in registers of eight.
    wide::Mask earlyWide = wide::lessThan (wide::allInts (0), wide::allInts (0));
    for (; i + 8 <= m; i += 8)
    {
        const wide::Ints after = wide::plus (wide::loadInts (kLaneIndex), wide::allInts (i + 1));
        const auto readEight = [&] (const float* delays, int channel) {
            const auto terms = lagrangeTermsOf<WideLagrangeTerms> (wide::load (delays + i), d.maximumDelay);
            const float* rows[8];
            readStarts<EightInts> (d, channel, terms.whole, after, earlyWide, rows);
            return readLagrange (rows, terms);
        };
        const wide::Floats l = readEight (t.delayLeft, 0);
        work.steps (i, i + 4);
        const wide::Floats rt = readEight (t.delayRight, 1);
        work.steps (i + 4, i + 8);
        const wide::Floats low = wide::interleaveLow (l, rt), high = wide::interleaveHigh (l, rt);
        wide::store (t.delayed + 2 * i, wide::lowerHalves (low, high));
        wide::store (t.delayed + 2 * i + 8, wide::upperHalves (low, high));
    }
    const bool earlyInEight = wide::laneBits (earlyWide) != 0;
#else
    const bool earlyInEight = false;
#endif
    for (; i < m; i += 4)
    {
        readsFour (t, d, i, early);
        work.steps (i, i + 4);
    }
    along = work;
    return lanes::laneBits (early) == 0 && ! earlyInEight;
}

bool reads (Tile& t, const DelayMemory& d, int m)
{
    struct Nothing
    {
        void steps (int, int) {}
    } nothing;
    return reads (t, d, m, nothing);
}

// The compressed input of every sample, as (left, right) pairs.
void compressed (Tile& t, float offset, int m)
{
    int i = 0;
#if defined(__AVX2__)
    for (; i + 8 <= m; i += 8)
    {
        const wide::Floats cl = compressedInputOf (wide::load (t.saturatedLeft + i), wide::load (t.gainLeft + i), offset);
        const wide::Floats cr = compressedInputOf (wide::load (t.saturatedRight + i), wide::load (t.gainRight + i), offset);
        const wide::Floats low = wide::interleaveLow (cl, cr), high = wide::interleaveHigh (cl, cr);
        wide::store (t.compressed + 2 * i, wide::lowerHalves (low, high));
        wide::store (t.compressed + 2 * i + 8, wide::upperHalves (low, high));
    }
#endif
    for (; i < m; i += 4)
        interleave (t.compressed + 2 * i, compressedInput (lanes::load (t.saturatedLeft + i), lanes::load (t.gainLeft + i), offset),
                    compressedInput (lanes::load (t.saturatedRight + i), lanes::load (t.gainRight + i), offset));
}

// The serial part with every read taken already, in five stages, each a
// sample behind the one before: the input lowpass and the first output
// lowpass; the second; the expander's level and gain; the gain's limits, the
// bass lift; the DC blocker and the wet gain. Each carries one register to
// the next, so what the processor must see at once spans a stage, not a
// sample's whole way through the chain.
template <typename Alongside> void chainTile (Stages& record, Tile& t, const float* wetGain, int m, int alongside, Alongside&& along)
{
    // The stages as locals of this loop, written back after it: no store the
    // loop makes can reach them, so their states stay in registers (a
    // register type may alias any float, and the record's may be stored to).
    Stages c = record;
    Lanes first {}, u {}, gain {}, gainOf {}, lifted {};
    const auto step = [&] (int j, auto checked) {
        const auto active = [&] (int stage) { return ! decltype (checked)::value || (j - stage >= 0 && j - stage < m); };
        if (active (4))
            lanes::storePair (t.result + 2 * (j - 4), blockDc (c.dcBlocker, lifted) * all (wetGain[j - 4]));
        if (active (3))
            lifted = bassLifted (c.bassLowpass, limit (all (kMinGain), all (kMaxGain), gain) * gainOf);
        if (active (2))
        {
            gain = level (follow (c.expander, u));
            gainOf = u;
        }
        if (active (1))
            u = lowpass (c.outputLowpass[1], first);
        if (active (0))
        {
            lanes::storePair (t.pushed + 2 * j, lowpass (c.inputLowpass, lanes::loadPair (t.compressed + 2 * j)));
            first = lowpass (c.outputLowpass[0], lanes::loadPair (t.delayed + 2 * j));
        }
    };
    const std::true_type checked;
    const std::false_type unchecked;
    // `along` takes one sample of other work per step, up to `alongside`.
    int j = 0;
    for (; j < 4; ++j)
    {
        step (j, checked);
        if (j < alongside)
            along (j);
    }
    const int both = std::max (4, std::min (m, alongside));
    for (; j < both; ++j)
    {
        step (j, unchecked);
        along (j);
    }
    for (; j < m; ++j)
        step (j, unchecked);
    for (; j < m + 4; ++j)
    {
        step (j, checked);
        if (j < alongside)
            along (j);
    }
    record = c;
}

void chainTile (Stages& c, Tile& t, const float* wetGain, int m)
{
    chainTile (c, t, wetGain, m, 0, [] (int) {});
}

// The tile's writes to the delay line, oldest first: the newest sample lies
// lowest, so a tile lands as its samples reversed, in one stretch of the ring
// or two where it wraps, each stored twice.
void pushTile (DelayMemory& d, const Tile& t, int m)
{
    float reversedTile[2][Tile::size];
    for (int i = 0; i < m; i += 4)
    {
        const Lanes first = lanes::load (t.pushed + 2 * i), second = lanes::load (t.pushed + 2 * i + 4);
        lanes::store (reversedTile[0] + m - 4 - i, lanes::reversed (lanes::evenLanes (first, second)));
        lanes::store (reversedTile[1] + m - 4 - i, lanes::reversed (lanes::oddLanes (first, second)));
    }
    const auto copy = [] (const float* from, int count, float* to) { std::memcpy (to, from, sizeof (float) * (size_t) count); };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* b = d.buffer[ch];
        const float* x = reversedTile[ch];
        const int start = d.newest[ch] - m;
        if (start >= 0)
        {
            copy (x, m, b + start);
            copy (x, m, b + start + d.size);
        }
        else
        {
            const int wrapped = -start;
            copy (x, wrapped, b + start + d.size);
            copy (x, wrapped, b + start + 2 * d.size);
            copy (x + wrapped, m - wrapped, b);
            copy (x + wrapped, m - wrapped, b + d.size);
        }
        d.newest[ch] = start & d.mask;
    }
}

// A tile sample by sample: write, read, then the chain.
void serialTile (Stages& c, DelayMemory& d, Tile& t, const ModulationTile& mt, int m)
{
    for (int i = 0; i < m; ++i)
    {
        const Lanes in = lowpass (c.inputLowpass, lanes::loadPair (t.compressed + 2 * i));
        push (d, 0, left (in));
        push (d, 1, right (in));
        const LagrangeTerms terms = lagrangeTerms (pair (t.delayLeft[i], t.delayRight[i]), d.maximumDelay);
        int whole[4];
        lanes::store (whole, terms.whole);
        const Lanes w = readLagrange (readFrom (d, 0, whole[0]), readFrom (d, 1, whole[1]), terms);
        const Lanes u = lowpass (c.outputLowpass[1], lowpass (c.outputLowpass[0], w));
        lanes::storePair (t.result + 2 * i,
                          blockDc (c.dcBlocker, bassLifted (c.bassLowpass, expanded (c.expander, u))) * all (mt.wetGain[i]));
    }
}

void process (const Run& r, float* left, float* right, int n) noexcept
{
    State& s = r.state;
    Tile& t = *reinterpret_cast<Tile*> (r.scratch.bytes);
    // The stages in registers for the run: the record's bytes as they are.
    Stages c;
    std::memcpy (&c, static_cast<StagesOf<Stereo>*> (&s), sizeof c);
    const auto lengthFrom = [&] (int start) { return n - start < s.tileLength ? n - start : s.tileLength; };
    const auto modulatorAt = [&] (int start, int k) {
        return Modulator (s, t.modulation[k], c.compressor, left + start, right + start, lengthFrom (start));
    };
    // The first tile's oscillators on their own, its detector inside its
    // reads; each later tile's modulation alongside the chain of the tile
    // before where it can.
    modulatorAt (0, 0).oscillate();
    Detector firstDetector (t.modulation[0], c.compressor, left, right, lengthFrom (0));
    for (int start = 0, k = 0; start < n; start += s.tileLength, k ^= 1)
    {
        const int m = lengthFrom (start);
        float* l = left + start;
        float* rt = right + start;
        const ModulationTile& mt = t.modulation[k];
        const int nextStart = start + m;

        delays (r, t, mt, m);
        bool readsBefore = false;
        if (start == 0)
        {
            readsBefore = reads (t, r.delay, m, firstDetector);
            firstDetector.finish (m, c.compressor);
        }
        else
        {
            readsBefore = reads (t, r.delay, m);
        }
        gainsAndSaturation (r, t, mt, l, rt, m);
        compressed (t, s.saturatorOffset, m);
        if (readsBefore && ! r.serialOnly)
        {
            if (nextStart < n)
            {
                Modulator next = modulatorAt (nextStart, k ^ 1);
                const int alongside = next.glidesSettled() ? next.samples() : 0;
                chainTile (c, t, mt.wetGain, m, std::min (alongside, m + 4), [&next] (int i) { next.at (i); });
                next.finish (std::min (alongside, m + 4), c.compressor);
            }
            else
            {
                chainTile (c, t, mt.wetGain, m);
            }
            pushTile (r.delay, t, m);
        }
        else
        {
            serialTile (c, r.delay, t, mt, m);
            if (nextStart < n)
                modulatorAt (nextStart, k ^ 1).finish (0, c.compressor);
        }
        for (int i = 0; i < m; ++i)
        {
            l[i] = t.result[2 * i];
            rt[i] = t.result[2 * i + 1];
        }
    }
    std::memcpy (static_cast<StagesOf<Stereo>*> (&s), &c, sizeof c);
}
} // namespace
} // namespace QARVEN_KERNELS

namespace paths::QARVEN_KERNELS
{
extern const Path path { ::kernels::QARVEN_KERNELS::table.name, ::wet::QARVEN_KERNELS::process };
} // namespace paths::QARVEN_KERNELS
} // namespace wet
