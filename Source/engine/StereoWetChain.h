#pragma once

// The wet chain's pieces that the framework-side code and the tests use
// beside the wet path: the stages (WetStages.h), the delay read from a
// DelayLines, and the saturator's offset.
#include "engine/DelayLines.h"
#include "engine/WetStages.h"
#include "math/Kernels.h"

#include <algorithm>

namespace wet
{
// The Lagrange read of both channels of a DelayLines (WetStages.h), each
// `whole` samples back from its newest sample.
inline Lanes readLagrange (const DelayLines& delay, int wholeLeft, int wholeRight, const LagrangeTerms& t)
{
    return readLagrange (delay.newest (0) + wholeLeft, delay.newest (1) + wholeRight, t);
}

// What the saturator gives a zero sample, subtracted from every saturated
// sample. Worked out at run time through the same tanh as every sample, so
// that a zero input saturates to exactly zero (a residue would keep the chain
// from ever coming to rest) whatever a compiler would fold a constant to. The
// volatile zero keeps it from folding this one, also across files.
inline float saturatorOffset() noexcept
{
    const volatile float zero = 0.0f;
    float drive[4], saturated[4];
    std::fill (drive, drive + 4, (zero + kSaturatorBias) * kSaturatorDrive);
    exact::tanh (drive, saturated, 4);
    return saturated[0];
}
} // namespace wet
