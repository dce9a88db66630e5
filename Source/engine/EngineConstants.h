// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The chorus's fixed numbers, each named once: the preparation turns them into
// coefficients, the block processing and the resting path use them, and the
// exhaustive checks take their arguments from them. Plain constants only, so
// that the wet path's compilation for each instruction set can include them.

// The wet path runs at the host rate times this, through this many 2x stages.
inline constexpr int kOversamplingStages = 2;
inline constexpr int kOversampling = 1 << kOversamplingStages;

// Modulation of each mode, indexed by mode number minus one.
inline constexpr float kModeDepthMs[] = { 0.4f, 0.8f, 1.4f, 2.2f };
inline constexpr float kModeRateHz[] = { 0.25f, 0.4f, 0.55f, 0.8f };
inline constexpr int kModeCount = static_cast<int> (sizeof kModeDepthMs / sizeof kModeDepthMs[0]);
static_assert (sizeof kModeRateHz == sizeof kModeDepthMs, "one rate per mode");

// The widest swing any mode asks for: the tile length and the delay's
// capacity must hold for it.
inline constexpr float kDeepestDepthMs = [] {
    float deepest = 0.0f;
    for (float depth : kModeDepthMs)
        deepest = depth > deepest ? depth : deepest;
    return deepest;
}();

inline constexpr double kMsPerSecond = 1000.0;
// The chorus delay's centre, and the longest delay its line holds.
inline constexpr double kBaseDelayMs = 5.0;
inline constexpr double kDelayCapacitySeconds = 0.02;
static_assert (kBaseDelayMs + kDeepestDepthMs < kDelayCapacitySeconds * kMsPerSecond,
               "the centre plus the deepest swing fits the chorus delay");

// Cutoffs of the one-pole lowpasses, in hertz.
inline constexpr double kInputLowpassHz = 11000.0;
inline constexpr double kOutputLowpassHz = 9000.0;
inline constexpr double kBassLowpassHz = 250.0;

// Time constants of the level detectors and of every glide, in seconds.
inline constexpr double kAttackSeconds = 0.001;
inline constexpr double kReleaseSeconds = 0.06;
inline constexpr double kGlideSeconds = 0.02;

// The dry delay's room beyond the latency.
inline constexpr int kDryDelaySpare = 4;

// pi/2 in double precision: the right oscillators' start ahead of the left.
inline constexpr double kQuarterTurnRadians = 1.5707963267948966;
// Where the oscillators start (main left, main right, slow left, slow right):
// each right one a quarter turn ahead, so the channels never move in lockstep.
inline constexpr double kOscillatorStarts[] = { 0.0, kQuarterTurnRadians, 0.0, kQuarterTurnRadians };
// pi/2 in single precision: the mix angle of a 100 % mix.
inline constexpr float kQuarterTurn = 1.5707964f;
// The "mix" parameter is a percentage.
inline constexpr float kMixScale = 0.01f;
