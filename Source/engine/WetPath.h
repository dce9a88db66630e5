// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The oversampled wet path over a run of samples: glides, oscillators, the
// compander, saturator, modulated delay and the filters after it. Compiled
// once per instruction set, like the math kernels, and picked with them, so
// this header stays free of the framework: a run works on the engine's own
// state (WetState.h) and delay memory (DelayMemory.h) in place.
#include "engine/DelayMemory.h"
#include "engine/WetState.h"
#include "math/Kernels.h"

#include <cstdint>

namespace wet
{
// The longest tile, in oversampled samples (WetPath.cpp).
inline constexpr int kMaxTileLength = 256;

// Room for one tile's intermediate values; what they are is the path's own
// business. The engine holds it, so that a run allocates nothing.
struct Scratch
{
    alignas (64) unsigned char bytes[64 * 1024];
};

// Values the kernels handed to their one-value paths.
struct Fallbacks
{
    std::uint64_t sine, inverseSqrt, tanh;
};

// What a run works on besides its samples.
struct Run
{
    State& state;
    DelayMemory& delay;
    const kernels::Table& math;
    Scratch& scratch;
    Fallbacks& fallbacks;
    // Every tile through the sample-by-sample order (tests compare the two).
    bool serialOnly;
};

struct Path
{
    const char* name;
    // Replaces n oversampled samples of each channel (n a multiple of four)
    // by the wet chain's output and advances the run's state.
    void (*process) (const Run&, float* left, float* right, int n) noexcept;
};

// Named, like the code they point to, after their instruction set.
namespace paths
{
namespace baseline
{
extern const Path path;
}
#if defined(__x86_64__)
namespace avx2
{
extern const Path path;
}
#endif
} // namespace paths

// The path compiled for the same instruction set as the kernel table.
const Path& pathFor (const kernels::Table&) noexcept;

// The longest tile whose delay reads all lie before its first write, at an
// oversampled rate.
int tileLengthFor (double oversampledRate) noexcept;

// What the saturator gives a zero sample, through the active kernels.
float saturatorOffset() noexcept;
} // namespace wet
