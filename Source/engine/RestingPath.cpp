// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine/RestingPath.h"
#include "engine/RestingReads.h"

#include "engine/EngineConstants.h"
#include "engine/Modulation.h"
#include "engine/WetStages.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace rest
{
namespace
{
// One channel of a stage's left/right value.
float of (const wet::Stereo& v, int ch) noexcept { return ch == 0 ? v.left : v.right; }

// One channel's one-pole lowpass, as the chain steps it.
struct OnePole
{
    float coef, state;
};
OnePole channelOf (const wet::OnePoleOf<wet::Stereo>& f, int ch) noexcept { return { of (f.coef, ch), of (f.state, ch) }; }
float step (const OnePole& f, float in) noexcept { return f.state + (in - f.state) * f.coef; }

// Whether the first output lowpass keeps its state for every value the
// delay line can give it. Its step (in - state) x coef grows with its input,
// so a step that flushes to zero at both ends of the reads' range flushes
// everywhere between. From 15 x FLT_MIN on (the input lowpass stops there at
// high rates) the read's outer weights keep their products too, and the
// reads are worked out exactly, once for each value.
bool firstOutputStageHolds (float sigma, const OnePole& f, ReadRange& kept, double shortestDelay) noexcept
{
    float low = 0.0f, high = 0.0f;
    if (! juce::exactlyEqual (sigma, 0.0f))
    {
        if (std::abs (sigma) >= 15.0f * FLT_MIN)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &sigma, sizeof bits);
            if (bits != kept.sigmaBits || ! juce::exactlyEqual (shortestDelay, kept.shortestDelay))
            {
                kept.sigmaBits = bits;
                kept.shortestDelay = shortestDelay;
                kept.exists = exactReadRange (sigma, shortestDelay, kept.low, kept.high);
            }
            const auto flushes = [&f] (float in) { return juce::exactlyEqual ((in - f.state) * f.coef, 0.0f); };
            return kept.exists && flushes (kept.low) && flushes (kept.high);
        }
        double lowRatio = 0.0, highRatio = 0.0;
        readRange (sigma, lowRatio, highRatio);
        const double magnitude = std::abs ((double) sigma);
        // Widened so that rounding to float cannot narrow the range.
        low = static_cast<float> (magnitude * lowRatio * (1.0 - 1e-6));
        high = static_cast<float> (magnitude * highRatio * (1.0 + 1e-6));
        if (sigma < 0.0f)
        {
            const float magnitudeLow = low;
            low = -high;
            high = -magnitudeLow;
        }
    }
    const auto flushes = [&f] (float in) { return juce::exactlyEqual ((in - f.state) * f.coef, 0.0f); };
    return flushes (low) && flushes (high);
}

bool channelStatesAtRest (QARVENEngine& e, int ch) noexcept
{
    // A zero sample reaches the input lowpass as +0.0 whatever the compressor's
    // gain (the saturator's offset cancels it exactly), so that detector does
    // not matter here.
    const auto& w = e.wet;
    const OnePole input = channelOf (w.inputLowpass, ch);
    const float sigma = input.state;
    if (! juce::exactlyEqual (step (input, 0.0f), sigma))
        return false;

    const OnePole first = channelOf (w.outputLowpass[0], ch);
    const OnePole second = channelOf (w.outputLowpass[1], ch);
    // The shortest delay the oscillators can give at any depth a mode asks for.
    const double shortestDelay = (double) w.baseDelaySamples - 1.001 * (double) kDeepestDepthMs * e.oversampledRate / kMsPerSecond;
    if (! firstOutputStageHolds (sigma, first, e.restingReads[ch], shortestDelay)
        || ! juce::exactlyEqual (step (second, first.state), second.state))
        return false;

    // The expander's level only falls when the share of u it takes in flushes;
    // its gain then stays where it is, which must be the floor unless u is zero.
    const float u = second.state;
    const float r = std::abs (u);
    if (! juce::exactlyEqual ((1.0f - of (w.expander.attackCoef, ch)) * r, 0.0f)
        || ! juce::exactlyEqual ((1.0f - of (w.expander.releaseCoef, ch)) * r, 0.0f))
        return false;
    const float gain =
        juce::jlimit (wet::kMinGain, wet::kMaxGain, (of (w.expander.envelope, ch) + wet::kLevelFloor) / wet::kReferenceLevel);
    if (! juce::exactlyEqual (u, 0.0f) && ! juce::exactlyEqual (gain, wet::kMinGain))
        return false;
    const float z = gain * u;

    const OnePole bass = channelOf (w.bassLowpass, ch);
    if (! juce::exactlyEqual (step (bass, z), bass.state))
        return false;
    const float b = z + wet::kLowLift * bass.state;
    return juce::exactlyEqual (of (w.dcBlocker.prevInput, ch), b) && juce::exactlyEqual (of (w.dcBlocker.prevOutput, ch), 0.0f);
}

void advanceModulation (QARVENEngine& e, int n) noexcept
{
    auto& w = e.wet;
    const float a = w.smoothingCoefOversampled;
    const double phaseStep = w.phaseStep;
    double* phase = w.lfoPhase;
    float depth = w.depthCurrent, wetGain = w.wetGainCurrent, rate = w.rateCurrent;

    int i = 0;
    if (! (modulation::settled (depth, w.depthTarget, a) && modulation::settled (wetGain, w.wetGainTarget, a)
           && modulation::settled (rate, w.rateTarget, a)))
    {
        // A glide is moving: sample by sample, as the full computation goes.
        for (; i < n; ++i)
        {
            modulation::glide (depth, w.depthTarget, a);
            modulation::glide (wetGain, w.wetGainTarget, a);
            modulation::glide (rate, w.rateTarget, a);
            modulation::advance (phase, static_cast<double> (rate) * phaseStep);
        }
    }

    // A settled rate gives each oscillator the same step every sample. Between
    // wraps, the steps are plain additions; two steps short of the nearest
    // wrap leaves far more room than their rounding can take.
    const double step = static_cast<double> (rate) * phaseStep;
    const double steps[4] = { step, step * modulation::kMainRightRatio, step * modulation::kSlowLeftRatio,
                              step * modulation::kSlowRightRatio };
    while (i < n)
    {
        double room = n - i;
        for (size_t k = 0; k < 4; ++k)
            if (steps[k] > 0.0)
                room = std::min (room, std::max (0.0, (modulation::kTwoPi - phase[k]) / steps[k] - 2.0));
        const auto run = static_cast<int> (room);
        for (int j = 0; j < run; ++j)
            for (size_t k = 0; k < 4; ++k)
                phase[k] += steps[k];
        i += run;
        if (i < n)
        {
            modulation::advance (phase, step);
            ++i;
        }
    }

    w.depthCurrent = depth;
    w.wetGainCurrent = wetGain;
    w.rateCurrent = rate;
}

// The four level detectors in one register (compressor left and right,
// expander left and right), each lane doing what the chain's lane does: the
// compressor sees a zero sample, the expander the resting second lowpass.
void advanceDetectors (QARVENEngine& e, int n) noexcept
{
    auto& w = e.wet;
    const auto four = [&w] (wet::Stereo wet::FollowerOf<wet::Stereo>::*field) {
        const wet::Stereo c = w.compressor.*field, x = w.expander.*field;
        return lanes::set (c.left, c.right, x.left, x.right);
    };
    wet::Followers detectors { four (&wet::FollowerOf<wet::Stereo>::attackCoef), four (&wet::FollowerOf<wet::Stereo>::releaseCoef),
                               four (&wet::FollowerOf<wet::Stereo>::envelope) };
    const auto in = lanes::set (0.0f, 0.0f, w.outputLowpass[1].state.left, w.outputLowpass[1].state.right);

    // A step that leaves all four levels as they are leaves them there; they
    // reach that (zero, under flushing) some seconds after the sound stops.
    float before[4], after[4];
    for (int i = 0; i < n;)
    {
        lanes::store (before, detectors.envelope);
        wet::follow (detectors, in);
        lanes::store (after, detectors.envelope);
        if (std::memcmp (before, after, sizeof before) == 0)
            break;
        for (const int end = std::min (n, i + 16); ++i < end;)
            wet::follow (detectors, in);
    }

    float levels[4];
    lanes::store (levels, detectors.envelope);
    w.compressor.envelope.left = levels[0];
    w.compressor.envelope.right = levels[1];
    w.expander.envelope.left = levels[2];
    w.expander.envelope.right = levels[3];
}
} // namespace

bool isSilent (const float* left, const float* right, int n) noexcept
{
    std::uint32_t bits = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t l, r;
        std::memcpy (&l, left + i, sizeof l);
        std::memcpy (&r, right + i, sizeof r);
        bits |= (l | r) << 1; // the sign bit shifted out: zeros of either sign
    }
    return bits == 0;
}

void readRange (float sigma, double& low, double& high) noexcept
{
    // With |sigma| below 15 x FLT_MIN the read's outer weights (at most 0.065
    // in magnitude) give products that flush, and the read is
    // frac x (sigma c2 + sigma c3) with frac in [1, 2), c2 = (2 - frac)(3 - frac) / 2
    // falling from 1 to 0 and c3 = (frac - 1)(3 - frac) / 2 rising from 0 to 1/2,
    // each product flushed below FLT_MIN. A weight keeps its product for
    // certain from one threshold up and may keep it from a slightly lower one
    // (rounding): c2 up to frac f2 (threshold), c3 from frac f3 (threshold).
    const double ratio = FLT_MIN / std::abs ((double) sigma);
    const auto f2 = [] (double t) { return t >= 1.0 ? 1.0 : 2.0 - (std::sqrt (1.0 + 8.0 * t) - 1.0) / 2.0; };
    const auto f3 = [] (double t) { return t >= 0.5 ? 2.0 : 2.0 - std::sqrt (1.0 - 2.0 * t); };
    const auto c2Alone = [] (double f) { return f * (2.0 - f) * (3.0 - f) / 2.0; }; // falls
    const auto c3Alone = [] (double f) { return f * (f - 1.0) * (3.0 - f) / 2.0; }; // rises
    const auto both = [] (double f) { return f * (3.0 - f) / 2.0; };                // >= 1, peak 1.125 at 1.5

    // Smallest: where both may flush (f3 beyond f2) the read can be zero;
    // otherwise c2's share alone just before f3, c3's alone just after f2, or both.
    const double sure = ratio * (1.0 + 1e-5);
    const double f2Sure = f2 (sure), f3Sure = f3 (sure);
    const double smallest = f3Sure <= f2Sure ? std::min ({ 1.0, c2Alone (f3Sure), c3Alone (f2Sure) }) : 0.0;

    // Largest: 1 with one share alone (at the ends), more only where both may
    // be kept, up to the peak of both shares within that stretch.
    const double may = ratio * (1.0 - 1e-5);
    const double f2May = f2 (may), f3May = f3 (may);
    const double largest = f3May <= f2May ? std::max (1.0, both (juce::jlimit (f3May, f2May, 1.5))) : 1.0;

    // The margins cover the rounding of the weights, the products and the sums.
    low = smallest * (1.0 - 1e-5);
    high = largest * (1.0 + 1e-5);
}

bool exactReadRange (float sigma, double shortestDelay, float& low, float& high) noexcept
{
    if (! (shortestDelay >= 2.0))
        return false;
    // The last place of the shortest delay's binade.
    const float step = std::ldexp (1.0f, std::ilogb (shortestDelay) - 23);
    if (step < 0x1p-16f)
        return false;
    // A line of sigma, and delays of 16 plus each fraction: the weights come
    // from the fraction alone (a delay's whole part only says where the read
    // starts), so these give every read a delay of the binade gives.
    const float line[4] = { sigma, sigma, sigma, sigma };
    const float* rows[4] = { line, line, line, line };
    lanes::Floats smallest = lanes::all (INFINITY), largest = lanes::all (-INFINITY);
    const auto lowest = lanes::all (16.0f), steps = lanes::set (0.0f, step, 2.0f * step, 3.0f * step);
    for (float from = 0.0f; from < 1.0f; from += 4.0f * step)
    {
        const auto reads = wet::readLagrange (rows, wet::lagrangeTerms (lowest + (lanes::all (from) + steps), 32.0f));
        smallest = lanes::minimum (smallest, reads);
        largest = lanes::maximum (largest, reads);
    }
    float lows[4], highs[4];
    lanes::store (lows, smallest);
    lanes::store (highs, largest);
    low = std::min ({ lows[0], lows[1], lows[2], lows[3] });
    high = std::max ({ highs[0], highs[1], highs[2], highs[3] });
    return true;
}

bool wetPathAtRest (QARVENEngine& e) noexcept
{
    // Cheapest first: the chain's states, then the oversampler's histories
    // (a hundred samples), then the delay line (what was pushed since it was
    // last known to hold one value, up to 20 ms of it).
    return e.oversampler != nullptr && channelStatesAtRest (e, 0) && channelStatesAtRest (e, 1) && e.oversampler->atRest()
           && e.chorusDelay.readsOnly (0, e.wet.inputLowpass.state.left) && e.chorusDelay.readsOnly (1, e.wet.inputLowpass.state.right);
}

void enter (QARVENEngine& e) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        e.chorusDelay.fill (ch, of (e.wet.inputLowpass.state, ch));
}

void advance (QARVENEngine& e, int length) noexcept
{
    const int n = kOversampling * length;
    advanceModulation (e, n);
    advanceDetectors (e, n);
    e.chorusDelay.skip (0, n);
    e.chorusDelay.skip (1, n);
}
} // namespace rest
