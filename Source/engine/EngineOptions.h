// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What tests and benchmarks set on an engine to compare its paths or watch
// its kernels; a shipped engine keeps the defaults.
#include <cstdint>

// How often the math kernels handed a value to their one-value path: per
// oversampled sample, four sines, two powers and two tanh.
struct KernelCounts
{
    std::uint64_t samples = 0, sine = 0, inverseSqrt = 0, tanh = 0;
};

struct EngineOptions
{
    // Silent chunks skip the wet path once it is at rest (RestingPath.h);
    // off, every chunk takes the full computation.
    bool restingPath = true;
    // Off, every tile of the wet path goes sample by sample (WetPath.cpp).
    bool readsAhead = true;
    // Where the kernels' one-value paths are counted, if anywhere.
    KernelCounts* kernelCounts = nullptr;
};
