// SPDX-License-Identifier: AGPL-3.0-or-later
// The chorus engine: preparation and the per-block arithmetic.
#include "engine/QARVENEngine.h"

#include "engine/DamagedSamples.h"
#include "engine/Modulation.h"
#include "engine/RestingPath.h"
#include "math/CorrectRounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using modulation::kTwoPi;

// The exponentials correctly rounded to double, so that no C library
// decides the coefficients' bits.
float onePoleCoef (double hertz, double rate) { return static_cast<float> (1.0 - exact::correct::exp (-kTwoPi * hertz / rate)); }
float timeConstantCoef (double seconds, double rate) { return static_cast<float> (exact::correct::exp (-1.0 / (seconds * rate))); }
float glideCoef (double seconds, double rate) { return static_cast<float> (1.0 - exact::correct::exp (-1.0 / (seconds * rate))); }

float depthInSamples (int modeIndex, double oversampledRate)
{
    return static_cast<float> (static_cast<double> (kModeDepthMs[modeIndex]) * oversampledRate / kMsPerSecond);
}

wet::Stereo both (float v) { return { v, v, {} }; }

void processBypassed (QARVENEngine& e, juce::AudioBuffer<float>& buffer) noexcept;
void processChunk (QARVENEngine& e, juce::AudioBuffer<float>& buffer, int start, int length) noexcept;
void mixDry (QARVENEngine& e, juce::AudioBuffer<float>& chunk) noexcept;
} // namespace

void QARVENEngine::prepare (double hostRate, int samplesPerBlock)
{
    auto& e = *this;
    auto& w = e.wet;
    e.sampleRate = hostRate;
    e.maxBlockSize = juce::jmax (samplesPerBlock, 1);
    e.oversampledRate = hostRate * kOversampling;

    // A host that announces no block size still gets buffers for one sample.
    const int capacity = e.maxBlockSize;

    e.kernels = &kernels::active();
    e.wetPath = &wet::pathFor (*e.kernels);
    w.tileLength = wet::tileLengthFor (e.oversampledRate);
    {
        // In the floating-point mode processBlock runs in.
        const juce::ScopedNoDenormals noDenormals;
        w.saturatorOffset = wet::saturatorOffset();
    }
    e.oversampler = std::make_unique<Oversampler>();
    e.oversampler->initProcessing (static_cast<size_t> (capacity));
    e.latencySamples = juce::roundToInt (e.oversampler->getLatencyInSamples());

    const double fo = e.oversampledRate;
    e.chorusDelay.prepare (static_cast<int> (fo * kDelayCapacitySeconds));
    e.dryDelay.prepare (juce::jmax (e.latencySamples + kDryDelaySpare, 1));

    w.inputLowpass.coef = both (onePoleCoef (kInputLowpassHz, fo));
    for (auto& f : w.outputLowpass)
        f.coef = both (onePoleCoef (kOutputLowpassHz, fo));
    w.bassLowpass.coef = both (onePoleCoef (kBassLowpassHz, fo));
    for (auto* d : { &w.compressor, &w.expander })
    {
        d->attackCoef = both (timeConstantCoef (kAttackSeconds, fo));
        d->releaseCoef = both (timeConstantCoef (kReleaseSeconds, fo));
    }
    w.baseDelaySamples = static_cast<float> (kBaseDelayMs * fo / kMsPerSecond);
    w.smoothingCoefOversampled = glideCoef (kGlideSeconds, fo);
    w.phaseStep = kTwoPi / fo;
    e.smoothingCoefBase = glideCoef (kGlideSeconds, hostRate);

    e.dryBuffer.setSize (2, capacity, false, false, true);
    e.dryGainRamp.assign ((size_t) capacity, 0.0f);

    const int modeIndex = e.mode - 1;
    w.depthTarget = w.depthCurrent = depthInSamples (modeIndex, fo);
    w.rateTarget = w.rateCurrent = kModeRateHz[modeIndex];
    w.wetGainCurrent = w.wetGainTarget;
    e.dryGainCurrent = e.dryGainTarget;

    resetState();
}

void QARVENEngine::resetState()
{
    auto& e = *this;
    auto& w = e.wet;
    if (e.oversampler != nullptr)
        e.oversampler->reset();
    e.chorusDelay.reset();
    e.dryDelay.reset();

    // Memories only: the coefficients stay.
    wet::clearMemories (w);

    std::copy (std::begin (kOscillatorStarts), std::end (kOscillatorStarts), w.lfoPhase);
    e.wetAtRest = false;

    // A reset never glides.
    w.depthCurrent = w.depthTarget;
    w.wetGainCurrent = w.wetGainTarget;
    e.dryGainCurrent = e.dryGainTarget;
    w.rateCurrent = w.rateTarget;
}

void QARVENEngine::process (juce::AudioBuffer<float>& buffer, float modeValue, float mix, bool hostBypassed) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    auto& e = *this;

    // The targets follow the parameters on every call, even when nothing is
    // processed, so the next preparation starts from the current settings.
    // A host can write NaN or infinity into a parameter (a broken automation
    // lane, a script); such a value is ignored and the targets stay, because a
    // NaN target would poison its glide for good.
    if (std::isfinite (modeValue))
    {
        const int modeIndex = static_cast<int> (juce::jlimit (0.0f, static_cast<float> (kModeCount - 1), modeValue));
        e.mode = modeIndex + 1;
        e.wet.depthTarget = depthInSamples (modeIndex, e.oversampledRate);
        e.wet.rateTarget = kModeRateHz[modeIndex];
    }

    if (std::isfinite (mix))
    {
        // Most blocks bring the mix of the block before: its gains are kept.
        // Compared bit for bit, so that -0 and +0 keep gains of their own sign.
        if (std::memcmp (&mix, &e.mixOfGains, sizeof mix) != 0)
        {
            const float fraction = juce::jlimit (0.0f, 1.0f, mix * kMixScale);
            const float angle = fraction * kQuarterTurn;
            e.mixOfGains = mix;
            e.wetGainOfMix = exact::correct::sin (angle);
            e.dryGainOfMix = exact::correct::cos (angle);
        }
        e.wet.wetGainTarget = e.wetGainOfMix;
        e.dryGainTarget = e.dryGainOfMix;
    }

    samples::zeroDamaged (buffer);

    if (buffer.getNumChannels() < 2 || e.oversampler == nullptr || buffer.getNumSamples() == 0)
        return;

    if (! e.isOn || hostBypassed)
    {
        processBypassed (e, buffer);
        return;
    }

    const int numSamples = buffer.getNumSamples();
    for (int start = 0; start < numSamples; start += e.maxBlockSize)
        processChunk (e, buffer, start, juce::jmin (numSamples - start, e.maxBlockSize));
}

namespace
{
void processBypassed (QARVENEngine& engine, juce::AudioBuffer<float>& buffer) noexcept
{
    // Delayed by the wet path's latency so that switching never shifts timing.
    const auto latency = static_cast<float> (engine.latencySamples);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            engine.dryDelay.push (ch, data[i]);
            data[i] = engine.dryDelay.read (ch, latency);
        }
    }
}

void processChunk (QARVENEngine& e, juce::AudioBuffer<float>& buffer, int start, int length) noexcept
{
    // A view into the host's memory; no allocation.
    juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), 2, start, length);

    e.dryBuffer.setSize (2, length, false, false, true);
    for (int ch = 0; ch < 2; ++ch)
        e.dryBuffer.copyFrom (ch, 0, chunk, ch, 0, length);

    if (e.options.restingPath && rest::isSilent (chunk.getReadPointer (0), chunk.getReadPointer (1), length)
        && (e.wetAtRest || rest::wetPathAtRest (e)))
    {
        if (! e.wetAtRest)
            rest::enter (e);
        e.wetAtRest = true;
        rest::advance (e, length);
        // What the downsampler gives for a resting chain: +0.0.
        for (int ch = 0; ch < 2; ++ch)
            std::fill_n (chunk.getWritePointer (ch), length, 0.0f);
    }
    else
    {
        e.wetAtRest = false;
        juce::dsp::AudioBlock<float> block (chunk);
        auto oversampled = e.oversampler->processSamplesUp (block);
        e.processWet (oversampled.getChannelPointer (0), oversampled.getChannelPointer (1), static_cast<int> (oversampled.getNumSamples()));
        e.oversampler->processSamplesDown (block);
    }

    mixDry (e, chunk);
}

} // namespace

void QARVENEngine::processWet (float* left, float* right, int numSamples) noexcept
{
    auto& e = *this;
    // Whole host samples only.
    jassert (numSamples % kOversampling == 0);
    wet::Fallbacks fallbacks {};
    e.wetPath->process ({ e.wet, e.chorusDelay.memory(), *e.kernels, e.scratch, fallbacks, ! e.options.readsAhead }, left, right,
                        numSamples);
    e.chorusDelay.pushedBoth (numSamples);
    if (auto* counts = e.options.kernelCounts)
    {
        counts->samples += (std::uint64_t) numSamples;
        counts->sine += fallbacks.sine;
        counts->inverseSqrt += fallbacks.inverseSqrt;
        counts->tanh += fallbacks.tanh;
    }
}

namespace
{
void mixDry (QARVENEngine& e, juce::AudioBuffer<float>& chunk) noexcept
{
    const int n = chunk.getNumSamples();
    const auto latency = static_cast<float> (e.latencySamples);
    const float target = e.dryGainTarget, coef = e.smoothingCoefBase;

    // Both channels get the identical gain ramp, worked out once; a settled
    // glide (a step that leaves the gain as it is) is a constant gain.
    float g = e.dryGainCurrent;
    const bool settled = modulation::settled (g, target, coef);
    if (! settled)
        for (int j = 0; j < n; ++j)
        {
            modulation::glide (g, target, coef);
            e.dryGainRamp[(size_t) j] = g;
        }

    // Each output sample is the dry sample `whole` samples before it, as a
    // push and then a read per sample would give it: from the line's history
    // for the first ones, then from this chunk's own input. The pushes follow,
    // leaving the line as they always did.
    const int whole = e.dryDelay.wholeDelay (latency);
    const int fromHistory = juce::jmin (n, whole);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* dry = e.dryBuffer.getReadPointer (ch);
        const float* history = e.dryDelay.newest (ch); // history[k]: k + 1 samples before this chunk
        auto* out = chunk.getWritePointer (ch);
        const auto addDelayed = [&] (auto gain) {
            for (int j = 0; j < fromHistory; ++j)
                out[j] += history[whole - 1 - j] * gain (j);
            for (int j = whole; j < n; ++j)
                out[j] += dry[j - whole] * gain (j);
        };
        if (settled)
            addDelayed ([g] (int) { return g; });
        else
            addDelayed ([&e] (int j) { return e.dryGainRamp[(size_t) j]; });
        e.dryDelay.push (ch, dry, n);
    }
    e.dryGainCurrent = g;
}
} // namespace
