// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The wet path's state in its one form: the chain's stages, the oscillators and
// the glides, in the shape the path's registers use. The engine record holds
// one; its preparation, the wet path, the resting path and the tests all read
// and write that one.
//
// Plain data and nothing inline: the wet path is compiled once per instruction
// set (WetPath.h), and an inline function shared by those compilations could
// reach a processor through the wrong one.

#include <array>

namespace wet
{
// Left and right of one quantity, laid out as a register of four lanes: lane
// 0 left, lane 1 right; lanes 2 and 3 are carried along as zeros, never read.
struct alignas (16) Stereo
{
    float left, right;
    float unused[2];
};

// The stages with a memory, over one value type: Stereo in the record,
// a register in the wet path (WetStages.h), whose copy of the record is its
// bytes as they are.
template <typename V> struct OnePoleOf // state moves towards the input by coef each sample
{
    V coef, state;
};
template <typename V> struct FollowerOf // level detector with separate memories for rising and falling input
{
    V attackCoef, releaseCoef, envelope;
};
template <typename V> struct DcBlockerOf
{
    V prevInput, prevOutput;
};

// In the order a sample passes them.
template <typename V> struct StagesOf
{
    FollowerOf<V> compressor;
    OnePoleOf<V> inputLowpass;     // ahead of the chorus delay
    OnePoleOf<V> outputLowpass[2]; // after it: the first stage, then the second
    FollowerOf<V> expander;
    OnePoleOf<V> bassLowpass; // its output is added back for a low lift
    DcBlockerOf<V> dcBlocker;
};

inline constexpr int kOscillators = 4;

struct State : StagesOf<Stereo>
{
    // The values of an engine never prepared: every lowpass passes its
    // input, the mix at 50 %. Out of line (ChorusProcessing.cpp), for the
    // reason above.
    State() noexcept;

    // Main left, main right, slow left, slow right, in radians
    // (kOscillatorStarts after a reset).
    double lfoPhase[kOscillators];

    // Smoothed values and what they glide to: the modulation's depth (in
    // oversampled samples), the wet gain and the oscillators' rate (in hertz).
    float depthCurrent, depthTarget;
    float wetGainCurrent, wetGainTarget;
    float rateCurrent, rateTarget;

    // Set by the preparation for the rate.
    float smoothingCoefOversampled; // one glide step per oversampled sample
    float baseDelaySamples;         // the delay's centre, oversampled samples
    float saturatorOffset;          // what the saturator gives a zero sample
    double phaseStep;               // radians per oversampled sample at 1 Hz
    int tileLength;                 // samples per tile at this rate (WetPath.cpp)
};

// The one-pole lowpasses of the chain, in the order a sample passes them: the
// lists that pass every one (construction, reset, the tests) take them here.
// (Declared here, defined once in the baseline compilation: WetPathSetup.cpp.)
std::array<OnePoleOf<Stereo>*, 4> onePolesOf (State&) noexcept;
std::array<const OnePoleOf<Stereo>*, 4> onePolesOf (const State&) noexcept;

// Every stage's memory cleared, its coefficients kept.
void clearMemories (State&) noexcept;
} // namespace wet
