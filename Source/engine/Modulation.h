// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The glides and the four modulation oscillators, one oversampled sample at a
// time: shared by the wet path and the resting path, so that both advance
// them with the same operations. Free of the framework, like WetStages.h.
#include "math/Lanes.h"

#include <functional>

namespace modulation
{
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kMainRightRatio = 1.17;
inline constexpr double kSlowLeftRatio = 0.13;
inline constexpr double kSlowRightRatio = 0.1417;

inline namespace QARVEN_KERNELS
{
// A 20 ms one-pole glide of a current value towards its target.
inline void glide (float& current, float target, float coef) noexcept { current += (target - current) * coef; }

// Whether the glide has stopped: a step that leaves the value as it is
// leaves it there for as long as the target stays.
inline bool settled (float current, float target, float coef) noexcept
{
    float next = current;
    glide (next, target, coef);
    return std::equal_to<float>() (next, current);
}

// Main left, main right, slow left, slow right, each wrapped once into [0, 2 pi).
inline void advance (double* phase, double step) noexcept
{
    phase[0] += step;
    phase[1] += step * kMainRightRatio;
    phase[2] += step * kSlowLeftRatio;
    phase[3] += step * kSlowRightRatio;
    for (int k = 0; k < 4; ++k)
        if (phase[k] >= kTwoPi)
            phase[k] -= kTwoPi;
}
} // namespace QARVEN_KERNELS
} // namespace modulation
