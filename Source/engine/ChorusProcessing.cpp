// The chorus engine: preparation and the per-block arithmetic.
#include "plugin/PluginProcessor.h"

#include "engine/DamagedSamples.h"
#include "math/CorrectRounding.h"
#include "math/Kernels.h"
#include "engine/Modulation.h"
#include "plugin/Parameters.h"
#include "engine/RestingPath.h"
#include "engine/StereoWetChain.h"

#include <algorithm>
#include <cmath>

namespace
{
using modulation::kTwoPi;
constexpr float kQuarterTurn = 1.5707964f; // pi/2 in single precision
constexpr float kOnThreshold = 0.5f;
constexpr float kMixScale = 0.01f;
constexpr double kMsPerSecond = 1000.0;

constexpr float kMainWeight = 0.85f;
constexpr float kSlowWeight = 0.15f;

// The exponentials correctly rounded to double, so that no C library
// decides the coefficients' bits.
float onePoleCoef (double hertz, double rate) { return static_cast<float> (1.0 - exact::correct::exp (-kTwoPi * hertz / rate)); }
float timeConstantCoef (double seconds, double rate) { return static_cast<float> (exact::correct::exp (-1.0 / (seconds * rate))); }
float glideCoef (double seconds, double rate) { return static_cast<float> (1.0 - exact::correct::exp (-1.0 / (seconds * rate))); }

float depthInSamples (int modeIndex, double oversampledRate)
{
    return static_cast<float> (static_cast<double> (kModeDepthMs[modeIndex]) * oversampledRate / kMsPerSecond);
}
} // namespace

void QARVENAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    auto& e = engine;
    e.sampleRate = sampleRate;
    e.maxBlockSize = juce::jmax (samplesPerBlock, 1);
    e.oversampledRate = sampleRate * 4.0;

    // A host that announces no block size still gets buffers for one sample.
    const int capacity = e.maxBlockSize;

    e.kernels = &kernels::active();
    {
        // In the floating-point mode processBlock runs in.
        const juce::ScopedNoDenormals noDenormals;
        e.saturatorOffset = wet::saturatorOffset();
    }
    e.oversampler = std::make_unique<Oversampler>();
    e.oversampler->initProcessing (static_cast<size_t> (capacity));
    e.latencySamples = juce::roundToInt (e.oversampler->getLatencyInSamples());

    const double fo = e.oversampledRate;
    e.chorusDelay.prepare (static_cast<int> (fo * 0.02));
    e.dryDelay.prepare (juce::jmax (e.latencySamples + 4, 1));

    for (auto& f : e.inputLowpass)
        f.coef = onePoleCoef (11000.0, fo);
    for (auto& f : e.outputLowpass)
        f.coef = onePoleCoef (9000.0, fo);
    for (auto& f : e.bassLowpass)
        f.coef = onePoleCoef (250.0, fo);
    for (auto* detectors : { &e.compressor, &e.expander })
        for (auto& d : *detectors)
        {
            d.attackCoef = timeConstantCoef (0.001, fo);
            d.releaseCoef = timeConstantCoef (0.06, fo);
        }
    e.baseDelaySamples = static_cast<float> (5.0 * fo / 1000.0);
    e.smoothingCoefOversampled = glideCoef (0.02, fo);
    e.smoothingCoefBase = glideCoef (0.02, sampleRate);

    e.dryBuffer.setSize (2, capacity, false, false, true);
    e.dryGainRamp.assign ((size_t) capacity, 0.0f);

    const int modeIndex = e.mode - 1;
    e.depthTarget = e.depthCurrent = depthInSamples (modeIndex, fo);
    e.rateTarget = e.rateCurrent = kModeRateHz[modeIndex];
    e.wetGainCurrent = e.wetGainTarget;
    e.dryGainCurrent = e.dryGainTarget;

    resetState();
    setLatencySamples (e.latencySamples);
}

void QARVENAudioProcessor::releaseResources()
{
    resetState();
}

void QARVENAudioProcessor::resetState()
{
    auto& e = engine;
    if (e.oversampler != nullptr)
        e.oversampler->reset();
    e.chorusDelay.reset();
    e.dryDelay.reset();

    // Memories only: the coefficients stay.
    auto clearStates = [] (auto& filters) {
        for (auto& f : filters)
            f.state = 0.0f;
    };
    clearStates (e.inputLowpass);
    clearStates (e.outputLowpass);
    clearStates (e.bassLowpass);
    for (auto& d : e.dcBlocker)
        d = {};
    for (auto* detectors : { &e.compressor, &e.expander })
        for (auto& d : *detectors)
            d.envelope = 0.0f;

    e.lfoPhase = { 0.0, juce::MathConstants<double>::halfPi, 0.0, juce::MathConstants<double>::halfPi };
    e.wetAtRest = false;

    // A reset never glides.
    e.depthCurrent = e.depthTarget;
    e.wetGainCurrent = e.wetGainTarget;
    e.dryGainCurrent = e.dryGainTarget;
    e.rateCurrent = e.rateTarget;
}

void QARVENAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    auto& e = engine;

    const float mode = modeValue.load();
    const float on = onValue.load();
    const float mix = mixValue.load();

    // The targets follow the parameters on every call, even when nothing is
    // processed, so the next preparation starts from the current settings.
    // A host can write NaN or infinity into a parameter (a broken automation
    // lane, a script); such a value is ignored and the targets stay, because a
    // NaN target would poison its glide for good.
    if (std::isfinite (mode))
    {
        const int modeIndex = static_cast<int> (juce::jlimit (0.0f, 3.0f, mode));
        e.mode = modeIndex + 1;
        e.depthTarget = depthInSamples (modeIndex, e.oversampledRate);
        e.rateTarget = kModeRateHz[modeIndex];
    }

    if (std::isfinite (on))
        e.isOn = on > kOnThreshold;

    if (std::isfinite (mix))
    {
        const float fraction = juce::jlimit (0.0f, 1.0f, mix * kMixScale);
        const float angle = fraction * kQuarterTurn;
        e.wetGainTarget = exact::correct::sin (angle);
        e.dryGainTarget = exact::correct::cos (angle);
    }

    samples::zeroDamaged (buffer);

    if (buffer.getNumChannels() < 2 || e.oversampler == nullptr || buffer.getNumSamples() == 0)
        return;

    if (! e.isOn)
    {
        processBypassed (buffer);
        return;
    }

    const int numSamples = buffer.getNumSamples();
    for (int start = 0; start < numSamples; start += e.maxBlockSize)
        processChunk (buffer, start, juce::jmin (numSamples - start, e.maxBlockSize));
}

void QARVENAudioProcessor::processBypassed (juce::AudioBuffer<float>& buffer)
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

void QARVENAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int length)
{
    auto& e = engine;
    // A view into the host's memory; no allocation.
    juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), 2, start, length);

    e.dryBuffer.setSize (2, length, false, false, true);
    for (int ch = 0; ch < 2; ++ch)
        e.dryBuffer.copyFrom (ch, 0, chunk, ch, 0, length);

    if (e.restingPathEnabled && rest::isSilent (chunk.getReadPointer (0), chunk.getReadPointer (1), length)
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
        processOversampled (oversampled);
        e.oversampler->processSamplesDown (block);
    }

    mixDry (chunk);
}

void QARVENAudioProcessor::processOversampled (juce::dsp::AudioBlock<float>& block)
{
    auto& e = engine;
    const float saturatorOffset = e.saturatorOffset;
    auto& t = e.tile;
    const auto& math = *e.kernels;
    wet::StereoWetChain chain (e);

    auto* l = block.getChannelPointer (0);
    auto* r = block.getChannelPointer (1);
    const auto numSamples = static_cast<int> (block.getNumSamples());
    const double phaseStep = kTwoPi / e.oversampledRate;
    const float a = e.smoothingCoefOversampled;

    // Locals for the per-sample state: writes to the audio through float
    // pointers would otherwise force a reload of every member each sample.
    float depth = e.depthCurrent, wetGain = e.wetGainCurrent, rate = e.rateCurrent;
    const float depthTarget = e.depthTarget, wetGainTarget = e.wetGainTarget, rateTarget = e.rateTarget;
    const float baseDelay = e.baseDelaySamples;
    auto phase = e.lfoPhase;
    int sineFallbacks = 0, inverseSqrtFallbacks = 0, tanhFallbacks = 0;

    // Each run: first what does not depend on the chain's memories, as arrays
    // (the kernels then work four values at a time), then the serial part.
    // Every value comes from the same operations in the same order as when the
    // chain worked one sample at a time.
    // Four oversampled samples per host sample, so runs come in fours.
    jassert (numSamples % 4 == 0);
    for (int start = 0; start < numSamples; start += WetTile::size)
    {
        const int n = juce::jmin (WetTile::size, numSamples - start);
        float* left = l + start;
        float* right = r + start;

        // Glides, oscillators and the compressor's level detector, which runs
        // on the input alone: independent recurrences, in one loop so that
        // the processor overlaps them.
        for (int i = 0; i < n; ++i)
        {
            modulation::glide (depth, depthTarget, a);
            modulation::glide (wetGain, wetGainTarget, a);
            modulation::glide (rate, rateTarget, a);
            t.depth[(size_t) i] = depth;
            t.wetGain[(size_t) i] = wetGain;
            for (size_t k = 0; k < 4; ++k)
                t.phase[k][(size_t) i] = phase[k];
            modulation::advance (phase, static_cast<double> (rate) * phaseStep);

            const auto level = chain.compressorLevel (wet::pair (left[i], right[i]));
            t.levelLeft[(size_t) i] = wet::left (level);
            t.levelRight[(size_t) i] = wet::right (level);
        }
        for (size_t k = 0; k < 4; ++k)
            sineFallbacks += math.sine (t.phase[k].data(), t.sine[k].data(), n);
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            const float leftSum = kMainWeight * t.sine[0][i] + kSlowWeight * t.sine[2][i];
            const float rightSum = kMainWeight * t.sine[1][i] + kSlowWeight * t.sine[3][i];
            t.delayLeft[i] = leftSum * t.depth[i] + baseDelay;
            t.delayRight[i] = rightSum * t.depth[i] + baseDelay;
        }

        static_assert (juce::exactlyEqual (wet::kCompressorExponent, -0.5f), "the compressor's gain comes from the kernel for pow (x, -0.5f)");
        inverseSqrtFallbacks += math.inverseSqrt (t.levelLeft.data(), t.gainLeft.data(), n);
        inverseSqrtFallbacks += math.inverseSqrt (t.levelRight.data(), t.gainRight.data(), n);

        // The saturator, likewise on the input alone.
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            t.driveLeft[i] = wet::StereoWetChain::saturatorDrive (left[i]);
            t.driveRight[i] = wet::StereoWetChain::saturatorDrive (right[i]);
        }
        tanhFallbacks += math.tanh (t.driveLeft.data(), t.saturatedLeft.data(), n);
        tanhFallbacks += math.tanh (t.driveRight.data(), t.saturatedRight.data(), n);

        // The chain's input and the delay read's terms, four samples of a
        // channel at a time, stored as (left, right) pairs for the serial part.
        const float maximumDelay = e.chorusDelay.maximumDelayValue();
        for (size_t i = 0; i < (size_t) n; i += 4)
        {
            const auto interleave = [i] (std::array<float, 2 * WetTile::size>& out, wet::Lanes l4, wet::Lanes r4) {
                lanes::store (out.data() + 2 * i, lanes::interleaveLow (l4, r4));
                lanes::store (out.data() + 2 * i + 4, lanes::interleaveHigh (l4, r4));
            };
            interleave (t.compressed,
                        wet::compressedInput (lanes::load (&t.saturatedLeft[i]), lanes::load (&t.gainLeft[i]), saturatorOffset),
                        wet::compressedInput (lanes::load (&t.saturatedRight[i]), lanes::load (&t.gainRight[i]), saturatorOffset));
            const auto l4 = wet::lagrangeTerms (lanes::load (&t.delayLeft[i]), maximumDelay);
            const auto r4 = wet::lagrangeTerms (lanes::load (&t.delayRight[i]), maximumDelay);
            lanes::store (&t.wholeLeft[i], l4.whole);
            lanes::store (&t.wholeRight[i], r4.whole);
            interleave (t.frac, l4.frac, r4.frac);
            // Four samples' weights, two at a time, as each sample's pair of registers.
            const auto pack = [] (float* out, wet::Lanes first, wet::Lanes second) {
                lanes::store (out, lanes::lowHalves (first, second));
                lanes::store (out + 4, lanes::highHalves (first, second));
            };
            const auto packFour = [&] (std::array<float, 4 * WetTile::size>& out, wet::Lanes leftA, wet::Lanes rightA, wet::Lanes leftB,
                                       wet::Lanes rightB) {
                pack (out.data() + 4 * i, lanes::interleaveLow (leftA, rightA), lanes::interleaveLow (leftB, rightB));
                pack (out.data() + 4 * i + 8, lanes::interleaveHigh (leftA, rightA), lanes::interleaveHigh (leftB, rightB));
            };
            packFour (t.c12, l4.c1, r4.c1, l4.c2, r4.c2);
            packFour (t.c34, l4.c3, r4.c3, l4.c4, r4.c4);
        }

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            const auto pairAt = [i] (const std::array<float, 2 * WetTile::size>& values) { return lanes::loadPair (values.data() + 2 * i); };
            const auto y = chain.process (pairAt (t.compressed), t.wholeLeft[i], t.wholeRight[i], pairAt (t.frac), lanes::load (&t.c12[4 * i]),
                                          lanes::load (&t.c34[4 * i]), t.wetGain[i], e.chorusDelay);
            left[i] = wet::left (y);
            right[i] = wet::right (y);
        }
    }

    chain.storeInto (e);
    e.depthCurrent = depth;
    e.wetGainCurrent = wetGain;
    e.rateCurrent = rate;
    e.lfoPhase = phase;
    e.kernelCounts.samples += (std::uint64_t) numSamples;
    e.kernelCounts.sine += (std::uint64_t) sineFallbacks;
    e.kernelCounts.inverseSqrt += (std::uint64_t) inverseSqrtFallbacks;
    e.kernelCounts.tanh += (std::uint64_t) tanhFallbacks;
}

void QARVENAudioProcessor::mixDry (juce::AudioBuffer<float>& chunk)
{
    auto& e = engine;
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
