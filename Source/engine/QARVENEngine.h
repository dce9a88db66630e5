#pragma once

// engine/: the chorus itself: the engine record with its preparation and
// block processing, the oversampler, the delay lines, the wet path, the
// resting path for silence and the guard against damaged samples. It sees the
// arithmetic below it, never the processor, the editor or the saved state.

#include "engine/DelayLines.h"
#include "math/Kernels.h"
#include "engine/Oversampler.h"
#include "engine/WetPath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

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
inline constexpr float kModeDepthMs[4] = { 0.4f, 0.8f, 1.4f, 2.2f };
inline constexpr float kModeRateHz[4] = { 0.25f, 0.4f, 0.55f, 0.8f };

// How often the math kernels handed a value to their one-value path, for the
// benchmark: per oversampled sample, four sines, two powers and two tanh.
struct KernelCounts
{
    std::uint64_t samples = 0, sine = 0, inverseSqrt = 0, tanh = 0;
};

// All signal-processing state of the chorus, and the operations on it. The
// processor's prepareToPlay, releaseResources and processBlock call them, and
// those never run at the same time, so nothing here is atomic or locked.
struct QARVENEngine
{
    // Sizes and clears everything for a sample rate and the largest block
    // the host announces; the latency is in latencySamples afterwards.
    void prepare (double sampleRate, int samplesPerBlock);
    // Clears the run-time memories; keeps coefficients, targets and allocations.
    void resetState();
    // One host block in place, from the parameters' raw values: the mode's
    // index, "on" and "mix". Flushes denormals for the call. A block the host
    // bypasses takes the path of "on" off, the input delayed by the latency,
    // so that the host's compensation keeps it in time; the parameters are
    // read all the same.
    void process (juce::AudioBuffer<float>& buffer, float modeValue, float onValue, float mixValue,
                  bool hostBypassed = false) noexcept;
    // The wet path alone over n oversampled samples of each channel (n a
    // multiple of four), in place; the block processing calls it between
    // up- and downsampling, and the benchmark calls it directly.
    void processWet (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    double oversampledRate = 176400.0;
    int latencySamples = 0;
    int mode = 2; // one-based
    bool isOn = true; // the "on" switch as last read; a non-finite value keeps it

    // Rebuilt on every prepareToPlay; empty means "never prepared".
    std::unique_ptr<Oversampler> oversampler;

    DelayLines chorusDelay; // oversampled, read with Lagrange interpolation
    DelayLines dryDelay;    // at the host rate, whole samples

    std::array<OnePole, 2> inputLowpass {};
    std::array<OnePole, 4> outputLowpass {}; // left 1, left 2, right 1, right 2
    std::array<OnePole, 2> bassLowpass {};
    std::array<DcBlocker, 2> dcBlocker {};
    std::array<EnvelopeFollower, 2> compressor {};
    std::array<EnvelopeFollower, 2> expander {};

    // Main left, main right, slow left, slow right: the right oscillators start
    // a quarter turn ahead so the channels never move in lockstep.
    std::array<double, 4> lfoPhase { 0.0, juce::MathConstants<double>::halfPi,
                                     0.0, juce::MathConstants<double>::halfPi };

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
    std::vector<float> dryGainRamp; // the dry gain's glide over a chunk, for both channels

    // The wet path is at rest (RestingPath.h): silent chunks skip it. Cleared
    // by every chunk it processes and by every reset.
    bool wetAtRest = false;
    // Tests turn the resting path off to compare it with the full computation.
    bool restingPathEnabled = true;

    WetTile tile;
    KernelCounts kernelCounts;
    const kernels::Table* kernels = nullptr; // taken at preparation
    const wet::Path* wetPath = nullptr;      // compiled for the same instruction set
    float saturatorOffset = 0.0f;           // what the saturator gives a zero sample (StereoWetChain.h)
    int tileLength = WetTile::size;          // the wet path's tiles at this rate (WetPath.cpp)
    // Tests turn this off to take every tile sample by sample.
    bool readsAhead = true;

    // The "mix" value the gains below were worked out from (none yet: NaN
    // equals nothing), and those gains, the targets' values for it.
    float mixOfGains = std::numeric_limits<float>::quiet_NaN();
    float wetGainOfMix = 0.0f, dryGainOfMix = 0.0f;

};
