// SPDX-License-Identifier: AGPL-3.0-or-later
// The blocks that cost the most, each beside noise at the same block size in
// the same run (ns per stereo sample; the ratio is the figure that counts):
// inputs that put the saturator's tanh on values its kernel cannot decide,
// every control changed every block (each change a path of its own: the
// glides that never settle, the mix's sine and cosine on angles from their
// tables, the switch between the paths), and blocks from 1 sample to longer
// than announced. BM_OneValue times each one-value path per value against
// the multiprecision tier it replaced, which stays as the tests' oracle, and
// BM_SineOneValuePerBlock counts how many sines per block take that path.
#include "plugin/PluginProcessor.h"
#include "engine/Oversampler.h"
#include "engine/RestingPath.h"
#include "math/CorrectRounding.h"
#include "math/KnownValues.h"
#include "math/Kernels.h"
#include "math/MultiPrecision.h"
#include "Blocks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

enum Case
{
    noise,
    undecidedPair,   // L and R both put the saturator on +-0x1.a7dd4ep+1 at two phases in four
    undecidedInside, // a level inside +-1.0 that puts it on an undecided value
    modeEveryBlock,
    mixEveryBlock, // between two mixes whose angles' sine and cosine come from the tables
    onEveryBlock,
    bypassEveryBlock,  // the host's bypass
    allEveryBlock,     // all four changes, on the undecided pair
    damagedEveryBlock, // a NaN in each block of noise: the guard's second pass
    restingEveryOther, // at rest, then blocks with one sample of 1e-20 (inaudible to the chain) between silent ones:
                       // the wet path runs, and the resting path's check comes at every silent block
    everyUndecided,    // each of the levels that put the saturator on one of tanh's undecided values, 0.1 s each
    caseCount
    // then one case per compressor level the pow kernel cannot decide: a
    // constant input on both channels that holds the compressor's envelope
    // on it (parkedLevels)
};

const char* const kCaseNames[caseCount] = { "noise",
                                            "undecided pair",
                                            "undecided inside 1",
                                            "mode every block",
                                            "mix every block",
                                            "on every block",
                                            "bypass every block",
                                            "all every block",
                                            "NaN every block",
                                            "leaving rest every other block",
                                            "every undecided level" };

float fromBits (std::uint32_t b)
{
    float f;
    std::memcpy (&f, &b, sizeof f);
    return f;
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

// The mix that the engine turns into `angle`, if a float near the estimate does.
bool mixForAngle (float angle, float& mix)
{
    float candidate = angle / 1.5707964f / 0.01f;
    for (int k = 0; k < 2048; ++k)
        candidate = std::nextafter (candidate, 0.0f);
    for (int k = 0; k < 4096; ++k, candidate = std::nextafter (candidate, 200.0f))
        if (sameBits (juce::jlimit (0.0f, 1.0f, candidate * 0.01f) * 1.5707964f, angle))
        {
            mix = candidate;
            return true;
        }
    return false;
}

// Two mixes in the parameter's range whose angles the sine and the cosine
// tables hold (the ones nearest 50 %).
std::vector<float> undecidedMixes()
{
    std::vector<float> mixes;
    for (const auto* table : { &exact::known::sin, &exact::known::cos })
        for (int i = table->count - 1; i >= 0 && (int) mixes.size() < 2; --i)
        {
            float mix;
            if (mixForAngle (fromBits (table->values[i].input), mix) && mix >= 1.0f && mix <= 100.0f)
            {
                mixes.push_back (mix);
                break;
            }
        }
    return mixes;
}

// The constant levels x whose saturator argument (x + 0.06) * 0.45 is one of
// tanh's undecided values (at the upsampler's phase that gives x itself),
// each held for 0.1 s, both signs of the value on the two channels.
juce::AudioBuffer<float> undecidedLevelsPool()
{
    std::vector<float> levels;
    for (int i = 0; i < exact::known::tanh.count; ++i)
        for (float sign : { 1.0f, -1.0f })
        {
            const float t = sign * fromBits (exact::known::tanh.values[i].input);
            float x = t / 0.45f - 0.06f;
            for (int k = 0; k < 64; ++k)
                x = std::nextafter (x, -100.0f);
            for (int k = 0; k < 128; ++k, x = std::nextafter (x, 100.0f))
                if (sameBits ((x + 0.06f) * 0.45f, t) && std::abs (x) <= 16.0f)
                {
                    levels.push_back (x);
                    break;
                }
        }
    const int hold = (int) kRate / 10;
    juce::AudioBuffer<float> pool (2, juce::jmax (1, (int) levels.size()) * hold);
    pool.clear();
    for (size_t j = 0; j < levels.size(); ++j)
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (pool.getWritePointer (ch, (int) j * hold), levels[(j + (size_t) ch) % levels.size()], hold);
    return pool;
}

// The compressor's levels below 64 that pow's kernel sends to its one-value
// path, as envelopes: the envelope whose level (envelope + 0.0001) / 0.15 is
// that value.
std::vector<float> flaggedEnvelopes()
{
    std::vector<float> envelopes;
    for (int i = 0; i < exact::known::inverseSqrt.count; ++i)
    {
        const float target = fromBits (exact::known::inverseSqrt.values[i].input);
        if (target >= 64.0f)
            continue;
        float e = target * 0.15f - 0.0001f;
        for (int k = 0; k < 64; ++k)
            e = std::nextafter (e, -1.0f);
        for (int k = 0; k < 128; ++k, e = std::nextafter (e, 100.0f))
        {
            volatile float sum = e + 0.0001f;
            if (e > 0.0f && sameBits (sum / 0.15f, target))
            {
                envelopes.push_back (e);
                break;
            }
        }
    }
    return envelopes;
}

// A constant input under which the compressor's envelope, once on
// `envelope`, stays there: each of the upsampled input's steady values
// (they differ in their last bits from phase to phase) moves it by less than
// rounds to a change. Searched downwards from the envelope itself; 0 if none.
float holdingInput (float envelope, float attack, float release)
{
    for (float x = envelope; x > envelope * 0.999f; x = std::nextafter (x, 0.0f))
    {
        Oversampler upsampler;
        upsampler.initProcessing (64);
        juce::AudioBuffer<float> dc (2, 64);
        juce::FloatVectorOperations::fill (dc.getWritePointer (0), x, 64);
        juce::FloatVectorOperations::fill (dc.getWritePointer (1), x, 64);
        juce::dsp::AudioBlock<float> up;
        for (int i = 0; i < 4; ++i) // past the filters' memories
            up = upsampler.processSamplesUp (juce::dsp::AudioBlock<const float> (dc));
        bool holds = true;
        for (int i = 0; i < 256 && holds; ++i)
        {
            // The follower's step, as the engine takes it: the product for
            // the rising or falling coefficient, then the sum (no fused
            // multiply-add: each operation rounded on its own).
            const float r = std::abs (up.getSample (0, i));
            const float c = r > envelope ? attack : release;
            volatile float kept = c * envelope, moved = (1.0f - c) * r;
            holds = sameBits (kept + moved, envelope);
        }
        if (holds)
            return x;
    }
    return 0.0f;
}

juce::AudioBuffer<float> constantPool (float left, float right)
{
    juce::AudioBuffer<float> pool (2, 96000);
    juce::FloatVectorOperations::fill (pool.getWritePointer (0), left, pool.getNumSamples());
    juce::FloatVectorOperations::fill (pool.getWritePointer (1), right, pool.getNumSamples());
    return pool;
}

void worstCase (benchmark::State& state, const kernels::Table& table)
{
    const auto which = static_cast<Case> (state.range (0));
    const auto block = static_cast<int> (state.range (1));
    const auto announced = static_cast<int> (state.range (2));
    const int parked = which >= caseCount ? which - caseCount : -1;
    const auto envelopes = flaggedEnvelopes();
    if (parked >= (int) envelopes.size())
    {
        state.SkipWithError ("no such level");
        return;
    }
    state.SetLabel (parked < 0
                        ? kCaseNames[which]
                        : "envelope parked on level " + juce::String ((envelopes[(size_t) parked] + 0.0001f) / 0.15f, 6).toStdString());

    QARVENAudioProcessor processor;
    const auto& best = *kernels::available().back();
    kernels::use (table);
    processor.prepareToPlay (kRate, announced);
    kernels::use (best);
    KernelCounts counts;
    processor.engine.options.kernelCounts = &counts;
    const long long tierBefore = exact::mp::evaluations(); // the preparation's exponentials take the tier

    float holding = 0.0f;
    if (parked >= 0)
    {
        const auto& compressor = processor.engine.wet.compressor;
        holding = holdingInput (envelopes[(size_t) parked], compressor.attackCoef.left, compressor.releaseCoef.left);
        if (holding == 0.0f)
        {
            state.SkipWithError ("no constant input holds the envelope there");
            return;
        }
    }
    const auto pool = parked >= 0                                        ? constantPool (holding, holding)
                      : which == undecidedPair || which == allEveryBlock ? constantPool (-7.418932914733887f, 7.2989301681518555f)
                      : which == undecidedInside                         ? constantPool (0.26346564292907715f, 0.26346564292907715f)
                      : which == restingEveryOther                       ? constantPool (0.0f, 0.0f)
                      : which == everyUndecided                          ? undecidedLevelsPool()
                                                                         : bench::noisePool (block);
    const auto mixes = undecidedMixes();
    if (which == mixEveryBlock && mixes.size() == 2)
        state.SetLabel ((juce::String (kCaseNames[which]) + " (" + juce::String (mixes[0], 6) + " and " + juce::String (mixes[1], 6) + ")")
                            .toStdString());
    auto& mode = *processor.apvts.getRawParameterValue ("mode");
    auto& on = *processor.apvts.getRawParameterValue ("on");
    auto& mix = *processor.apvts.getRawParameterValue ("mix");
    juce::MidiBuffer midi;
    if (which == restingEveryOther)
    {
        // Two seconds of silence: the chain comes to rest.
        juce::AudioBuffer<float> silence (2, announced);
        for (int done = 0; done < 2 * (int) kRate; done += announced)
        {
            silence.clear();
            processor.processBlock (silence, midi);
        }
    }
    if (parked >= 0)
    {
        // The input held for a while (the upsampler's memories fill with it),
        // then the envelope put where a rising and a lower holding input
        // would leave it; the blocks must find it there and keep it.
        juce::AudioBuffer<float> held (2, announced);
        for (int done = 0; done < (int) kRate / 10; done += announced)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (held.getWritePointer (ch), holding, announced);
            processor.processBlock (held, midi);
        }
        auto& envelope = processor.engine.wet.compressor.envelope;
        envelope.left = envelope.right = envelopes[(size_t) parked];
        counts = {};
    }
    int k = 0;
    bench::timeBlocks (state, block, pool, [&] (auto& buffer) {
        ++k;
        if (which == restingEveryOther && k % 2 == 0)
            buffer.setSample (0, 0, 1e-20f);
        if (which == damagedEveryBlock)
            buffer.setSample (k % 2, (k * 7) % block, std::numeric_limits<float>::quiet_NaN());
        const bool all = which == allEveryBlock;
        if (which == modeEveryBlock || all)
            mode.store ((float) (k % 4));
        if ((which == mixEveryBlock || all) && mixes.size() == 2)
            mix.store (mixes[(size_t) (k % 2)]);
        if (which == onEveryBlock || all)
            on.store ((float) (k % 2));
        if ((which == bypassEveryBlock || all) && k % 2 == 0)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
    });
    bench::report (state, kRate, block);
    state.counters["tanh_one_value"] = (double) counts.tanh;
    state.counters["sine_one_value"] = (double) counts.sine;
    // Values that reached the multiprecision tier while blocks were processed.
    state.counters["tier"] = (double) (exact::mp::evaluations() - tierBefore);
    state.counters["at_rest"] = processor.engine.wetAtRest ? 1.0 : 0.0;
    if (parked >= 0)
    {
        // Every oversampled sample's two gains through the one-value path:
        // eight per host sample while the envelope stays.
        state.counters["pow_one_value_per_sample"] = (double) counts.inverseSqrt / (double) juce::jmax<std::uint64_t> (1, counts.samples);
        const auto& envelope = processor.engine.wet.compressor.envelope;
        if (! sameBits (envelope.left, envelopes[(size_t) parked]) || ! sameBits (envelope.right, envelopes[(size_t) parked]))
            state.SkipWithError ("the envelope left the level");
    }
}

void BM_WorstCase (benchmark::State& state) { worstCase (state, *kernels::available().back()); }
void BM_WorstCaseBaseline (benchmark::State& state) { worstCase (state, kernels::baseline::table); }

void worstCases (benchmark::internal::Benchmark* b)
{
    const int cases = caseCount + (int) flaggedEnvelopes().size();
    for (int block : { 1, 17, 64, 512 })
        for (int c = 0; c < cases; ++c)
            b->Args ({ c, block, block });
    // Three times the announced size: chunks of it.
    for (int c = 0; c < cases; ++c)
        b->Args ({ c, 1536, 512 });
    b->ArgNames ({ "case", "block", "announced" })->MinTime (0.2);
}

//==============================================================================
// One-value paths, per value, on inputs that all take them.
enum OneValue
{
    tanhKernel, // the kernel on its undecided floats (each through the table)
    tanhTier,   // the multiprecision tier on the same floats: the path before
    sineKernel, // the sine kernel on phases next to float midpoints (each through two doubles)
    sineTier,   // the tier on the same phases
    mixGains,   // the mix's sine and cosine on their tables' angles
    mixTier,
    inverseSqrtPath, // pow (x, -0.5)'s one-value path on values next to midpoints
    restCheck,       // the resting path's check on a chain at rest: every delay sample a read can reach, per call
    restCheckFull,   // the same where all of the line was written since it last held one value: a full scan
    tanhBaseline,    // the first and the third with the baseline kernels (SSE2 on x86-64)
    sineBaseline,
    inverseSqrtKnown, // the same path on the compressor's levels the kernels send it (each through the table)
    oneValueCount
};

const char* const kOneValueNames[oneValueCount] = { "tanh kernel, undecided",
                                                    "tanh tier",
                                                    "sine kernel, near midpoints",
                                                    "sine tier",
                                                    "mix gains, tables",
                                                    "mix gains, tier",
                                                    "pow -0.5 one-value path",
                                                    "resting check, per call (48 kHz)",
                                                    "resting check, whole line, per call (48 kHz)",
                                                    "tanh kernel, undecided (baseline)",
                                                    "sine kernel, near midpoints (baseline)",
                                                    "pow -0.5 one-value path, the compressor's known levels" };

constexpr int kValues = 1024;

std::vector<float> undecidedTanhInputs()
{
    std::vector<float> in;
    while ((int) in.size() < kValues)
        for (int i = 0; i < exact::known::tanh.count && (int) in.size() < kValues; ++i)
            in.push_back (fromBits (exact::known::tanh.values[i].input) * (i % 2 == 0 ? 1.0f : -1.0f));
    return in;
}

// Phases whose sine lies next to a float midpoint: the kernel sends them all on.
std::vector<double> phasesNearMidpoints()
{
    juce::Random random (3);
    std::vector<double> phases;
    while ((int) phases.size() < kValues)
    {
        const float f = random.nextFloat() * 0.999f;
        const long double midpoint = ((long double) f + (long double) std::nextafter (f, 2.0f)) / 2;
        const double p = (double) asinl (midpoint);
        float out;
        int flagged = kernels::available().back()->sine (&p, &out, 1);
        if (flagged == 1)
            phases.push_back (p);
    }
    return phases;
}

void BM_OneValue (benchmark::State& state)
{
    const auto which = static_cast<OneValue> (state.range (0));
    state.SetLabel (kOneValueNames[which]);
    const auto& table = *kernels::available().back();
    const auto tanhIn = undecidedTanhInputs();
    const auto phases =
        which == sineKernel || which == sineTier || which == sineBaseline ? phasesNearMidpoints() : std::vector<double> (kValues, 1.0);
    std::vector<float> angles, levels, knownLevels;
    for (int i = 0; i < kValues; ++i)
    {
        const auto& t = i % 2 == 0 ? exact::known::sin : exact::known::cos;
        angles.push_back (fromBits (t.values[(i / 2) % t.count].input));
        // Around a midpoint of 1 / sqrt: 1 / m^2 for a midpoint m.
        const float m = 1.0f + (float) i * 0x1p-13f;
        const double mid = ((double) m + (double) std::nextafter (m, 2.0f)) * 0.5;
        levels.push_back ((float) (1.0 / (mid * mid)));
        knownLevels.push_back (fromBits (exact::known::inverseSqrt.values[i % exact::known::inverseSqrt.count].input));
    }
    std::vector<float> out (kValues);
    QARVENEngine resting;
    if (which == restCheck || which == restCheckFull)
    {
        resting.prepare (kRate, 512);
        resting.resetState();
    }
    if (which == restCheckFull)
    {
        // Sound, then silence run through the whole chain until it has
        // settled: the line was written all over, with one value at last.
        resting.options.restingPath = false;
        auto pool = bench::noisePool (512);
        juce::AudioBuffer<float> buffer (2, 512);
        for (int done = 0; done < 2 * (int) kRate; done += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, done < (int) kRate / 5 ? pool.getSample (ch, done + i) : 0.0f);
            resting.process (buffer, 1.0f, 50.0f);
        }
    }
    const juce::ScopedNoDenormals flushed;
    for (auto _ : state)
    {
        switch (which)
        {
            case tanhKernel: table.tanh (tanhIn.data(), out.data(), kValues); break;
            case tanhTier:
                for (int i = 0; i < kValues; ++i)
                    out[(size_t) i] = exact::mp::tanh (tanhIn[(size_t) i]);
                break;
            case sineKernel: table.sine (phases.data(), out.data(), kValues); break;
            case sineTier:
                for (int i = 0; i < kValues; ++i)
                    out[(size_t) i] = (float) exact::mp::sine (phases[(size_t) i]);
                break;
            case mixGains:
                for (int i = 0; i < kValues; ++i)
                    out[(size_t) i] = i % 2 == 0 ? exact::correct::sin (angles[(size_t) i]) : exact::correct::cos (angles[(size_t) i]);
                break;
            case mixTier:
                for (int i = 0; i < kValues; ++i)
                    out[(size_t) i] = i % 2 == 0 ? exact::mp::sine (angles[(size_t) i]) : exact::mp::cosine (angles[(size_t) i]);
                break;
            case inverseSqrtPath:
                for (int i = 0; i < kValues; ++i)
                    out[(size_t) i] = exact::correct::inverseSqrt (levels[(size_t) i]);
                break;
            case inverseSqrtKnown:
                for (int i = 0; i < kValues; ++i)
                    out[(size_t) i] = exact::correct::inverseSqrt (knownLevels[(size_t) i]);
                break;
            case tanhBaseline: kernels::baseline::table.tanh (tanhIn.data(), out.data(), kValues); break;
            case sineBaseline: kernels::baseline::table.sine (phases.data(), out.data(), kValues); break;
            case restCheck:
            case restCheckFull: out[0] = rest::wetPathAtRest (resting) ? 1.0f : 0.0f; break;
            case oneValueCount: break;
        }
        benchmark::DoNotOptimize (out.data());
    }
    const int values = which == restCheck || which == restCheckFull ? 1 : kValues;
    if (which == restCheckFull)
        state.counters["at_rest"] = out[0];
    state.counters["ns_per_value"] =
        benchmark::Counter ((double) state.iterations() * values * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_WorstCase)->Apply (worstCases);
BENCHMARK (BM_WorstCaseBaseline)->Apply (worstCases);
BENCHMARK (BM_OneValue)->ArgName ("path")->DenseRange (0, oneValueCount - 1);

namespace
{
// The sine's one-value path per block, where the oscillators' phases alone
// decide (the audio cannot steer them): a minute at each rate and mode,
// modes held and modes changed every block (glides), in blocks of 64. The
// counters give the most values any block sent there and how many in all;
// the time is that of the whole minute.
void BM_SineOneValuePerBlock (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const bool gliding = state.range (1) != 0;
    constexpr int block = 64;
    std::uint64_t most = 0, all = 0, values = 0;
    for (auto _ : state)
        for (int mode = 0; mode < 4; ++mode)
        {
            QARVENEngine engine;
            engine.prepare (rate, block);
            KernelCounts counts;
            engine.options.kernelCounts = &counts;
            juce::AudioBuffer<float> buffer (2, block);
            juce::Random random (mode);
            for (int done = 0, k = 0; done < (int) (60.0 * rate); done += block, ++k)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (ch, i, random.nextFloat() - 0.5f);
                const auto before = counts.sine;
                engine.process (buffer, gliding ? (float) ((k / 8) % 4) : (float) mode, 50.0f);
                most = std::max (most, counts.sine - before);
            }
            all += counts.sine;
            values += 4 * counts.samples;
        }
    state.counters["most_in_a_block"] = (double) most;
    state.counters["per_million"] = 1e6 * (double) all / (double) std::max<std::uint64_t> (1, values);
}
} // namespace

BENCHMARK (BM_SineOneValuePerBlock)
    ->ArgsProduct ({ { 44100, 48000, 96000, 192000 }, { 0, 1 } })
    ->ArgNames ({ "rate", "gliding" })
    ->Iterations (1)
    ->Unit (benchmark::kSecond);
