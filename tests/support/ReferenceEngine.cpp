// SPDX-License-Identifier: AGPL-3.0-or-later
// The frozen engine (see ReferenceEngine.h): the processor's code as it was,
// its mathematical functions the correctly rounded ones, decided by MPFR.
#include "ReferenceEngine.h"

#include "support/RoundedReference.h"

#include <cmath>

namespace reference
{

namespace
{
// Runs a stereo chorus between a compressor and an expander at four times the sample rate and
// mixes it with a dry signal delayed to match. prepareToPlay must come first, as it sizes the
// buffers and derives the coefficients. Each processBlock call sets new targets, then either only
// delays the input or works through it in chunks: copy the dry signal, upsample, run the wet
// chain, downsample, add the dry part. Filter memories, oscillator phases and gliding values live
// in the engine state and carry over from one chunk to the next.
constexpr double kTwoPi = 6.283185307179586;
constexpr float kQuarterTurn = 1.5707964f; // pi/2 in single precision
constexpr float kOnThreshold = 0.5f;
constexpr float kMixScale = 0.01f;
constexpr double kMsPerSecond = 1000.0;

// The two weights add up to 1, so the modulation stays within plus or minus one depth around the
// base delay.
constexpr float kMainWeight = 0.85f;
constexpr float kSlowWeight = 0.15f;
// Ratios to the left main oscillator's rate: at 1 Hz the right one runs at 1.17 Hz and the slow
// pair at 0.13 and 0.1417 Hz, so the channels drift against each other.
constexpr double kMainRightRatio = 1.17;
constexpr double kSlowLeftRatio = 0.13;
constexpr double kSlowRightRatio = 0.1417;

// Added to the level so that silence gives a small ratio instead of zero, whose inverse root would
// be infinite.
constexpr float kLevelFloor = 0.0001f;
constexpr float kReferenceLevel = 0.15f;
constexpr float kCompressorExponent = -0.5f;
// compressorGain has the power built in as an inverse square root, so changing the constant alone
// would have no effect; this stops the build instead.
static_assert (kCompressorExponent == -0.5f, "the compressor's power is rounded::inverseSqrt");
constexpr float kMinGain = 0.25f;
constexpr float kMaxGain = 4.0f;
constexpr float kSaturatorBias = 0.06f;
constexpr float kSaturatorDrive = 0.45f;
constexpr float kLowLift = 1.2f - 1.0f; // 0.20000005 in single precision, by design
constexpr float kDcPole = 0.999f;

// The share of the remaining distance covered per sample. For 11000 Hz at a rate of 192000 the
// exponent is about -0.36, which gives about 0.302.
float onePoleCoef (double hertz, double rate) { return static_cast<float> (1.0 - rounded::exp (-kTwoPi * hertz / rate)); }
// This is the share of the old value that is kept, while glideCoef returns the complement, the
// share moved toward the target. Swapping them would turn slow into fast.
float timeConstantCoef (double seconds, double rate) { return static_cast<float> (rounded::exp (-1.0 / (seconds * rate))); }
float glideCoef (double seconds, double rate) { return static_cast<float> (1.0 - rounded::exp (-1.0 / (seconds * rate))); }

// Converts milliseconds to samples: 1 ms at a rate of 192000 is 192 samples. The index must lie in
// 0 to 3.
float depthInSamples (int modeIndex, double oversampledRate)
{
    return static_cast<float> (static_cast<double> (kRefModeDepthMs[modeIndex]) * oversampledRate / kMsPerSecond);
}

inline float lowpass (OnePole& f, float in)
{
    f.state += (in - f.state) * f.coef;
    return f.state;
}

inline float followLevel (EnvelopeFollower& d, float in)
{
    const float r = std::abs (in);
    // A rising level uses the quick attack and a falling or equal one the slower release; c is the
    // weight of the old envelope.
    const float c = r > d.envelope ? d.attackCoef : d.releaseCoef;
    d.envelope = c * d.envelope + (1.0f - c) * r;
    return d.envelope;
}

// Four times the reference level gives a gain of 0.5. In silence the ratio is about 0.00067 and
// its inverse root about 38.7, so the limit of 4 applies.
inline float compressorGain (float level)
{
    return juce::jlimit (kMinGain, kMaxGain, rounded::inverseSqrt ((level + kLevelFloor) / kReferenceLevel));
}

// Undoes the compressor within the gain limits: a level L leaves the compressor near sqrt(0.15 L),
// and multiplying that by itself over 0.15 gives L again.
inline float expanderGain (float level) { return juce::jlimit (kMinGain, kMaxGain, (level + kLevelFloor) / kReferenceLevel); }

// Biased so that positive and negative peaks saturate differently; the offset
// makes a zero input come out as exactly zero.
inline float saturate (float x, float offset)
{
    return (rounded::tanh ((x + kSaturatorBias) * kSaturatorDrive) - offset) / kSaturatorDrive;
}

inline float blockDc (DcBlocker& d, float b)
{
    // A constant input adds nothing through the difference, so the output decays by the factor
    // 0.999 per sample.
    const float y = (b - d.prevInput) + kDcPole * d.prevOutput;
    d.prevInput = b;
    d.prevOutput = y;
    return y;
}

// Gathers references to one channel's memories so that a single wetChain serves both sides. The
// engine state must outlive it.
struct ChannelRecords
{
    OnePole& inputLowpass;
    EnvelopeFollower& compressor;
    OnePole& outputLowpass1;
    OnePole& outputLowpass2;
    EnvelopeFollower& expander;
    OnePole& bassLowpass;
    DcBlocker& dcBlocker;
};
} // namespace

void ReferenceEngine::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    auto& e = engine;
    e.sampleRate = sampleRate;
    e.maxBlockSize = juce::jmax (samplesPerBlock, 1);
    // The factor 4 must agree with the oversampler's second argument, an exponent: 2 doubling
    // stages give 4. The chorus delay's block size uses it too.
    e.oversampledRate = sampleRate * 4.0;

    // A host that announces no block size still gets buffers for one sample.
    const int capacity = e.maxBlockSize;

    e.oversampler =
        std::make_unique<juce::dsp::Oversampling<float>> (2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    e.oversampler->initProcessing (static_cast<size_t> (capacity));
    // Rounded to whole samples, as this number sets the dry delay that keeps dry and wet aligned.
    e.latencySamples = juce::roundToInt (e.oversampler->getLatencyInSamples());

    const double fo = e.oversampledRate;
    e.chorusDelay.prepare ({ fo, static_cast<juce::uint32> (capacity * 4), 2 });
    // Room for 20 ms, 3840 samples at a rate of 192000, while the base delay takes 5 ms; base plus
    // depth has to stay inside it.
    e.chorusDelay.setMaximumDelayInSamples (static_cast<int> (fo * 0.02));

    e.dryDelay.prepare ({ sampleRate, static_cast<juce::uint32> (capacity), 2 });
    e.dryDelay.setMaximumDelayInSamples (juce::jmax (e.latencySamples + 4, 1));
    e.dryDelay.setDelay (static_cast<float> (e.latencySamples));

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

    // Reserves the largest chunk now. The last argument keeps the memory when processChunk later
    // asks for a shorter length, so processing need not allocate.
    e.dryBuffer.setSize (2, capacity, false, false, true);

    // The stored mode counts from 1, the tables from 0.
    const int modeIndex = e.mode - 1;
    e.depthTarget = e.depthCurrent = depthInSamples (modeIndex, fo);
    e.rateTarget = e.rateCurrent = kRefModeRateHz[modeIndex];
    e.wetGainCurrent = e.wetGainTarget;
    e.dryGainCurrent = e.dryGainTarget;

    resetState();
}

void ReferenceEngine::releaseResources() { resetState(); }

void ReferenceEngine::resetState()
{
    auto& e = engine;
    // The oversampler does not exist until the first preparation, and a release may come before
    // that.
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

    // Both right-hand phases, at indices 1 and 3, start a quarter turn ahead of the left ones.
    e.lfoPhase = { 0.0, juce::MathConstants<double>::halfPi, 0.0, juce::MathConstants<double>::halfPi };

    // A reset never glides.
    e.depthCurrent = e.depthTarget;
    e.wetGainCurrent = e.wetGainTarget;
    e.dryGainCurrent = e.dryGainTarget;
    e.rateCurrent = e.rateTarget;
}

void ReferenceEngine::processBlock (juce::AudioBuffer<float>& buffer, float modeValue, float onValue, float mixValue)
{
    const juce::ScopedNoDenormals noDenormals;
    auto& e = engine;

    // The targets follow the parameters on every call, even when nothing is
    // processed, so the next preparation starts from the current settings.
    const int modeIndex = juce::jlimit (0, 3, static_cast<int> (modeValue));
    e.mode = modeIndex + 1;
    e.depthTarget = depthInSamples (modeIndex, e.oversampledRate);
    e.rateTarget = kRefModeRateHz[modeIndex];

    const bool isOn = onValue > kOnThreshold;

    // Sine and cosine of one angle keep the summed power constant: mix 50 gives an angle of pi/4
    // and both gains about 0.707.
    const float fraction = juce::jlimit (0.0f, 1.0f, mixValue * kMixScale);
    const float angle = fraction * kQuarterTurn;
    e.wetGainTarget = rounded::sin (angle);
    e.dryGainTarget = rounded::cos (angle);

    if (buffer.getNumChannels() < 2 || e.oversampler == nullptr || buffer.getNumSamples() == 0)
        return;

    if (! isOn)
    {
        processBypassed (buffer);
        return;
    }

    // A departure from the engine as it was frozen: the offset comes from tanh
    // at run time, as every sample's tanh does, instead of a constant the
    // compiler folded, so that a zero sample saturates to exactly zero.
    const float saturatorOffset = rounded::tanh (*static_cast<const volatile float*> (&kSaturatorBias) * kSaturatorDrive);
    const int numSamples = buffer.getNumSamples();
    // The buffers hold at most maxBlockSize samples, so a larger host block is split: 1000 samples
    // with a maximum of 512 run as 512 and 488.
    for (int start = 0; start < numSamples; start += e.maxBlockSize)
        processChunk (buffer, start, juce::jmin (numSamples - start, e.maxBlockSize), saturatorOffset);
}

void ReferenceEngine::processBypassed (juce::AudioBuffer<float>& buffer)
{
    // Delayed by the wet path's latency so that switching never shifts timing.
    const auto latency = static_cast<float> (engine.latencySamples);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Uses the same delay line as mixDry, so its history continues when the effect is
            // switched on or off.
            engine.dryDelay.pushSample (ch, data[i]);
            data[i] = engine.dryDelay.popSample (ch, latency);
        }
    }
}

void ReferenceEngine::processChunk (juce::AudioBuffer<float>& buffer, int start, int length, float saturatorOffset)
{
    auto& e = engine;
    // A view into the host's memory; no allocation.
    juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), 2, start, length);

    // The copy has to be taken before processSamplesDown overwrites the chunk with the wet signal.
    e.dryBuffer.setSize (2, length, false, false, true);
    for (int ch = 0; ch < 2; ++ch)
        e.dryBuffer.copyFrom (ch, 0, chunk, ch, 0, length);

    juce::dsp::AudioBlock<float> block (chunk);
    auto oversampled = e.oversampler->processSamplesUp (block);
    processOversampled (oversampled, saturatorOffset);
    e.oversampler->processSamplesDown (block);

    mixDry (chunk);
}

namespace
{
float wetChain (const ChannelRecords& r, decltype (ReferenceEngineState::chorusDelay)& delay, int channel, float x, float delaySamples,
                float wetGain, float saturatorOffset)
{
    // The level is taken from the input before saturation, and the resulting gain is applied after
    // it.
    const float g = compressorGain (followLevel (r.compressor, x));
    const float v = saturate (x, saturatorOffset) * g;

    delay.pushSample (channel, lowpass (r.inputLowpass, v));
    const float w = delay.popSample (channel, delaySamples);

    // The return value is not needed, since the next line reads the same result from the filter's
    // state.
    lowpass (r.outputLowpass1, w);
    const float u = lowpass (r.outputLowpass2, r.outputLowpass1.state);

    const float z = expanderGain (followLevel (r.expander, u)) * u;
    // Adds a fifth of the content below roughly 250 Hz, lifting the bass by about 1.2 and leaving
    // the highs nearly as they are.
    const float b = z + kLowLift * lowpass (r.bassLowpass, z);
    return blockDc (r.dcBlocker, b) * wetGain;
}
} // namespace

void ReferenceEngine::processOversampled (juce::dsp::AudioBlock<float>& block, float saturatorOffset)
{
    auto& e = engine;
    // The four output filters are two in series per channel: 0 and 1 for the left, 2 and 3 for the
    // right.
    const ChannelRecords left { e.inputLowpass[0], e.compressor[0],  e.outputLowpass[0], e.outputLowpass[1],
                                e.expander[0],     e.bassLowpass[0], e.dcBlocker[0] };
    const ChannelRecords right { e.inputLowpass[1], e.compressor[1],  e.outputLowpass[2], e.outputLowpass[3],
                                 e.expander[1],     e.bassLowpass[1], e.dcBlocker[1] };

    auto* l = block.getChannelPointer (0);
    auto* r = block.getChannelPointer (1);
    const auto numSamples = block.getNumSamples();
    // Radians per oversampled sample for a rate of 1 Hz; the gliding rate scales it inside the
    // loop.
    const double phaseStep = kTwoPi / e.oversampledRate;
    const float a = e.smoothingCoefOversampled;

    // Locals for the per-sample state: writes to the audio through float
    // pointers would otherwise force a reload of every member each sample.
    float depth = e.depthCurrent, wetGain = e.wetGainCurrent, rate = e.rateCurrent;
    const float depthTarget = e.depthTarget, wetGainTarget = e.wetGainTarget, rateTarget = e.rateTarget;
    const float baseDelay = e.baseDelaySamples;
    auto phase = e.lfoPhase;

    for (size_t i = 0; i < numSamples; ++i)
    {
        // Each value covers a fixed share of its remaining distance per sample, so a changed
        // setting fades in without a jump.
        depth += (depthTarget - depth) * a;
        wetGain += (wetGainTarget - wetGain) * a;
        rate += (rateTarget - rate) * a;

        const float leftSum = kMainWeight * rounded::sineOfPhase (phase[0]) + kSlowWeight * rounded::sineOfPhase (phase[2]);
        const float rightSum = kMainWeight * rounded::sineOfPhase (phase[1]) + kSlowWeight * rounded::sineOfPhase (phase[3]);

        l[i] = wetChain (left, e.chorusDelay, 0, l[i], leftSum * depth + baseDelay, wetGain, saturatorOffset);
        r[i] = wetChain (right, e.chorusDelay, 1, r[i], rightSum * depth + baseDelay, wetGain, saturatorOffset);

        const double step = static_cast<double> (rate) * phaseStep;
        phase[0] += step;
        phase[1] += step * kMainRightRatio;
        phase[2] += step * kSlowLeftRatio;
        phase[3] += step * kSlowRightRatio;
        // Keeps phases within one turn so that precision does not fade over time. One subtraction
        // is enough while a step is shorter than a turn.
        for (auto& p : phase)
            if (p >= kTwoPi)
                p -= kTwoPi;
    }

    // Without this write-back the next chunk would start again from the old glides and phases.
    e.depthCurrent = depth;
    e.wetGainCurrent = wetGain;
    e.rateCurrent = rate;
    e.lfoPhase = phase;
}

void ReferenceEngine::mixDry (juce::AudioBuffer<float>& chunk)
{
    auto& e = engine;
    const float g0 = e.dryGainCurrent;
    const auto latency = static_cast<float> (e.latencySamples);
    float g = g0;

    // Both channels get the identical gain ramp.
    for (int ch = 0; ch < 2; ++ch)
    {
        g = g0;
        const auto* dry = e.dryBuffer.getReadPointer (ch);
        auto* out = chunk.getWritePointer (ch);
        for (int j = 0; j < chunk.getNumSamples(); ++j)
        {
            // Uses the base-rate coefficient because this loop runs after downsampling, so the dry
            // glide lasts as long as the oversampled wet one.
            g += (e.dryGainTarget - g) * e.smoothingCoefBase;
            e.dryDelay.pushSample (ch, dry[j]);
            out[j] += e.dryDelay.popSample (ch, latency) * g;
        }
    }
    // Both channels end on the same value, so storing the last one serves for both.
    e.dryGainCurrent = g;
}
} // namespace reference
