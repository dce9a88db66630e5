// The chorus engine: preparation and the per-block arithmetic.
#include "engine/QARVENEngine.h"

#include "engine/DamagedSamples.h"
#include "math/CorrectRounding.h"
#include "math/Kernels.h"
#include "engine/Modulation.h"
#include "engine/RestingPath.h"
#include "engine/StereoWetChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using modulation::kTwoPi;
constexpr float kQuarterTurn = 1.5707964f; // pi/2 in single precision
constexpr float kOnThreshold = 0.5f;
constexpr float kMixScale = 0.01f;
constexpr double kMsPerSecond = 1000.0;

// The exponentials correctly rounded to double, so that no C library
// decides the coefficients' bits.
float onePoleCoef (double hertz, double rate) { return static_cast<float> (1.0 - exact::correct::exp (-kTwoPi * hertz / rate)); }
float timeConstantCoef (double seconds, double rate) { return static_cast<float> (exact::correct::exp (-1.0 / (seconds * rate))); }
float glideCoef (double seconds, double rate) { return static_cast<float> (1.0 - exact::correct::exp (-1.0 / (seconds * rate))); }

float depthInSamples (int modeIndex, double oversampledRate)
{
    return static_cast<float> (static_cast<double> (kModeDepthMs[modeIndex]) * oversampledRate / kMsPerSecond);
}

// The longest tile whose delay reads all lie before its first write: the
// read of tile sample i reaches back at least the shortest delay (the centre
// less the deepest swing) less one sample, which must exceed i. Tiles longer
// than the delay allows at a very low rate are taken sample by sample.
int tileLengthFor (double oversampledRate)
{
    const double shortest = (5.0 - static_cast<double> (kModeDepthMs[3])) * oversampledRate / kMsPerSecond;
    const int room = (static_cast<int> (shortest) - 4) / 4 * 4;
    return juce::jlimit (4, WetTile::size, room);
}

void processBypassed (QARVENEngine& e, juce::AudioBuffer<float>& buffer) noexcept;
void processChunk (QARVENEngine& e, juce::AudioBuffer<float>& buffer, int start, int length) noexcept;
void mixDry (QARVENEngine& e, juce::AudioBuffer<float>& chunk) noexcept;
} // namespace

const wet::Path& wet::pathFor ([[maybe_unused]] const kernels::Table& table) noexcept
{
#if defined(__x86_64__)
    if (&table == &kernels::avx2::table)
        return paths::avx2::path;
#endif
    return paths::baseline::path;
}

void QARVENEngine::prepare (double hostRate, int samplesPerBlock)
{
    auto& e = *this;
    e.sampleRate = hostRate;
    e.maxBlockSize = juce::jmax (samplesPerBlock, 1);
    e.oversampledRate = hostRate * 4.0;

    // A host that announces no block size still gets buffers for one sample.
    const int capacity = e.maxBlockSize;

    e.kernels = &kernels::active();
    e.wetPath = &wet::pathFor (*e.kernels);
    e.tileLength = tileLengthFor (e.oversampledRate);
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
    e.smoothingCoefBase = glideCoef (0.02, hostRate);

    e.dryBuffer.setSize (2, capacity, false, false, true);
    e.dryGainRamp.assign ((size_t) capacity, 0.0f);

    const int modeIndex = e.mode - 1;
    e.depthTarget = e.depthCurrent = depthInSamples (modeIndex, fo);
    e.rateTarget = e.rateCurrent = kModeRateHz[modeIndex];
    e.wetGainCurrent = e.wetGainTarget;
    e.dryGainCurrent = e.dryGainTarget;

    resetState();
}

void QARVENEngine::resetState()
{
    auto& e = *this;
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

void QARVENEngine::process (juce::AudioBuffer<float>& buffer, float modeValue, float on, float mix, bool hostBypassed) noexcept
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
        const int modeIndex = static_cast<int> (juce::jlimit (0.0f, 3.0f, modeValue));
        e.mode = modeIndex + 1;
        e.depthTarget = depthInSamples (modeIndex, e.oversampledRate);
        e.rateTarget = kModeRateHz[modeIndex];
    }

    if (std::isfinite (on))
        e.isOn = on > kOnThreshold;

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
        e.wetGainTarget = e.wetGainOfMix;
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
        e.processWet (oversampled.getChannelPointer (0), oversampled.getChannelPointer (1), static_cast<int> (oversampled.getNumSamples()));
        e.oversampler->processSamplesDown (block);
    }

    mixDry (e, chunk);
}

} // namespace

// The engine's record in, the wet path over the oversampled samples, the
// record out again.
void QARVENEngine::processWet (float* left, float* right, int numSamples) noexcept
{
    auto& e = *this;
    // Four oversampled samples per host sample.
    jassert (numSamples % 4 == 0);
    wet::Run r {};
    r.depth = e.depthCurrent, r.depthTarget = e.depthTarget;
    r.wetGain = e.wetGainCurrent, r.wetGainTarget = e.wetGainTarget;
    r.rate = e.rateCurrent, r.rateTarget = e.rateTarget;
    r.glideCoef = e.smoothingCoefOversampled;
    r.baseDelay = e.baseDelaySamples;
    r.saturatorOffset = e.saturatorOffset;
    r.phaseStep = kTwoPi / e.oversampledRate;
    std::copy (e.lfoPhase.begin(), e.lfoPhase.end(), r.phase);

    // Per channel, as the chain's registers hold them: output stage 1 of
    // both channels, then stage 2.
    const auto onePoles = [] (const OnePole& l, const OnePole& rt, float* coef, float* state) {
        coef[0] = l.coef, coef[1] = rt.coef;
        state[0] = l.state, state[1] = rt.state;
    };
    onePoles (e.inputLowpass[0], e.inputLowpass[1], r.inputCoef, r.inputState);
    onePoles (e.outputLowpass[0], e.outputLowpass[2], r.output1Coef, r.output1State);
    onePoles (e.outputLowpass[1], e.outputLowpass[3], r.output2Coef, r.output2State);
    onePoles (e.bassLowpass[0], e.bassLowpass[1], r.bassCoef, r.bassState);
    const auto followers = [] (const std::array<EnvelopeFollower, 2>& f, float* attack, float* release, float* envelope) {
        for (size_t ch = 0; ch < 2; ++ch)
            attack[ch] = f[ch].attackCoef, release[ch] = f[ch].releaseCoef, envelope[ch] = f[ch].envelope;
    };
    followers (e.compressor, r.compressorAttack, r.compressorRelease, r.compressorEnvelope);
    followers (e.expander, r.expanderAttack, r.expanderRelease, r.expanderEnvelope);
    for (size_t ch = 0; ch < 2; ++ch)
        r.dcInput[ch] = e.dcBlocker[ch].prevInput, r.dcOutput[ch] = e.dcBlocker[ch].prevOutput;

    r.delay = e.chorusDelay.memory();
    r.tileLength = e.tileLength;
    r.serialOnly = ! e.readsAhead;
    r.math = e.kernels;
    r.tile = &e.tile;

    e.wetPath->process (r, left, right, numSamples);

    e.depthCurrent = r.depth;
    e.wetGainCurrent = r.wetGain;
    e.rateCurrent = r.rate;
    std::copy (r.phase, r.phase + 4, e.lfoPhase.begin());
    const auto storeStates = [] (const float* state, OnePole& l, OnePole& rt) { l.state = state[0], rt.state = state[1]; };
    storeStates (r.inputState, e.inputLowpass[0], e.inputLowpass[1]);
    storeStates (r.output1State, e.outputLowpass[0], e.outputLowpass[2]);
    storeStates (r.output2State, e.outputLowpass[1], e.outputLowpass[3]);
    storeStates (r.bassState, e.bassLowpass[0], e.bassLowpass[1]);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        e.compressor[ch].envelope = r.compressorEnvelope[ch];
        e.expander[ch].envelope = r.expanderEnvelope[ch];
        e.dcBlocker[ch] = { r.dcInput[ch], r.dcOutput[ch] };
    }
    e.chorusDelay.setMemory (r.delay, numSamples);
    e.kernelCounts.samples += (std::uint64_t) numSamples;
    e.kernelCounts.sine += r.sineFallbacks;
    e.kernelCounts.inverseSqrt += r.inverseSqrtFallbacks;
    e.kernelCounts.tanh += r.tanhFallbacks;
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
