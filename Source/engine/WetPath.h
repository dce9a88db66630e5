#pragma once

// The oversampled wet path over a run of samples: glides, oscillators, the
// compander, saturator, modulated delay and the filters after it. Compiled
// once per instruction set, like the math kernels, and picked with them, so
// this header stays free of the framework: what a run needs comes in as plain
// numbers and pointers (Run), copied from the engine record and back.
#include "math/Kernels.h"

#include <cstdint>

// The per-sample values of one tile of oversampled samples that do not depend
// on the chain's memories (modulation, level detection, saturation, the delay
// read), worked out as arrays ahead of the chain's serial part.
struct WetTile
{
    static constexpr int size = 256;
    // The four oscillators of each sample side by side, as in lfoPhase.
    double phase[4 * size];
    float sine[4 * size];
    float depth[size], wetGain[size];
    float delayLeft[size], delayRight[size];
    float levelLeft[size], levelRight[size], gainLeft[size], gainRight[size];
    float driveLeft[size], driveRight[size], saturatedLeft[size], saturatedRight[size];
    // Per sample, as (left, right) pairs: the chain's input, what the delay
    // line returns, what the input lowpass writes into it, and the chain's result.
    float compressed[2 * size], delayed[2 * size], pushed[2 * size], result[2 * size];
    float compressorEnvelope[2 * size];
};

namespace wet
{
// Two delay lines' memory (DelayLines.h): each sample stored at p and
// p + size, the newest at newest[channel].
struct DelayMemory
{
    float* buffer[2];
    int newest[2];
    int size, mask;
    float maximumDelay;
};

// Everything one run reads and advances, index 0 left and 1 right.
struct Run
{
    float depth, depthTarget, wetGain, wetGainTarget, rate, rateTarget, glideCoef;
    float baseDelay, saturatorOffset;
    double phaseStep;
    double phase[4];

    float inputCoef[2], inputState[2];
    float output1Coef[2], output1State[2], output2Coef[2], output2State[2];
    float bassCoef[2], bassState[2];
    float dcInput[2], dcOutput[2];
    float compressorAttack[2], compressorRelease[2], compressorEnvelope[2];
    float expanderAttack[2], expanderRelease[2], expanderEnvelope[2];

    DelayMemory delay;
    // At most WetTile::size and a multiple of four; short enough at the rate
    // the engine was prepared for that a tile's reads all lie before its writes.
    int tileLength;
    // Tests set this to take every tile through the sample-by-sample order.
    bool serialOnly;

    const kernels::Table* math;
    WetTile* tile;
    // Values the kernels handed to their one-value paths.
    std::uint64_t sineFallbacks, inverseSqrtFallbacks, tanhFallbacks;
};

struct Path
{
    const char* name;
    // Replaces n oversampled samples of each channel (n a multiple of four)
    // by the wet chain's output and advances the run's state.
    void (*process) (Run&, float* left, float* right, int n) noexcept;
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
} // namespace wet
