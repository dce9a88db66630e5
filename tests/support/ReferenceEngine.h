// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Today's chorus engine, frozen as it was before the processing path was
// rewritten for speed: the oracle the product's engine must match bit for bit.
// It keeps the framework's oversampler and delay lines. Do not change it;
// its one revision since (the saturator's offset) is marked where it is made.
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace reference
{
// One-pole lowpass: state moves towards the input by coef each sample.
// coef 1.0 passes the input straight through, which is what an unprepared
// engine gets.
struct OnePole
{
    float coef = 1.0f;
    float state = 0.0f;
};

struct DcBlocker
{
    float prevInput = 0.0f;
    float prevOutput = 0.0f;
};

// Level detector with separate memories for rising and falling input.
struct EnvelopeFollower
{
    float envelope = 0.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
};

// Modulation of each mode, indexed by mode number minus one.
inline constexpr float kRefModeDepthMs[4] = { 0.4f, 0.8f, 1.4f, 2.2f };
inline constexpr float kRefModeRateHz[4] = { 0.25f, 0.4f, 0.55f, 0.8f };

// All signal-processing state of the chorus. A plain record: the processor's
// prepareToPlay, releaseResources and processBlock operate on it, and those
// never run at the same time, so nothing here is atomic or locked.
struct ReferenceEngineState
{
    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    double oversampledRate = 176400.0;
    int latencySamples = 0;
    int mode = 2; // one-based

    // Rebuilt on every prepareToPlay; empty means "never prepared".
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> chorusDelay { 65536 };
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> dryDelay { 4096 };

    std::array<OnePole, 2> inputLowpass {};
    std::array<OnePole, 4> outputLowpass {}; // left 1, left 2, right 1, right 2
    std::array<OnePole, 2> bassLowpass {};
    std::array<DcBlocker, 2> dcBlocker {};
    std::array<EnvelopeFollower, 2> compressor {};
    std::array<EnvelopeFollower, 2> expander {};

    // Main left, main right, slow left, slow right: the right oscillators start
    // a quarter turn ahead so the channels never move in lockstep.
    std::array<double, 4> lfoPhase { 0.0, juce::MathConstants<double>::halfPi, 0.0, juce::MathConstants<double>::halfPi };

    float baseDelaySamples = 0.0f;
    float depthCurrent = 0.0f;
    float depthTarget = 0.0f;
    float wetGainCurrent = 0.70710677f; // cos(pi/4) = sin(pi/4): a 50 % mix
    float wetGainTarget = 0.70710677f;
    float dryGainCurrent = 0.70710677f;
    float dryGainTarget = 0.70710677f;
    float rateCurrent = 0.5f;
    float rateTarget = 0.5f;
    float smoothingCoefOversampled = 0.0f;
    float smoothingCoefBase = 0.0f;

    juce::AudioBuffer<float> dryBuffer;
};

// The processor's prepareToPlay, releaseResources and processBlock on the
// raw parameter values the audio thread reads (mode index 0..3, on 0/1, mix 1..100).
class ReferenceEngine
{
public:
    void prepareToPlay (double sampleRate, int samplesPerBlock);
    void releaseResources();
    void processBlock (juce::AudioBuffer<float>& buffer, float modeValue, float onValue, float mixValue);
    int getLatencySamples() const { return engine.latencySamples; }

private:
    void resetState();
    void processBypassed (juce::AudioBuffer<float>& buffer);
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int length, float saturatorOffset);
    void processOversampled (juce::dsp::AudioBlock<float>& block, float saturatorOffset);
    void mixDry (juce::AudioBuffer<float>& chunk);

    ReferenceEngineState engine;
};
} // namespace reference
