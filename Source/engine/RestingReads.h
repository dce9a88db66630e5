// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The resting path's bounds on what a delay line holding one tiny value gives
// back (RestingPath.cpp), apart so that the silence tests can check them over
// every fraction.
#include <cstdint>

namespace rest
{
// The range of |read| / |sigma| for the Lagrange read of a delay line that holds
// only sigma, a normal value below 15 x FLT_MIN, over every fraction.
void readRange (float sigma, double& low, double& high) noexcept;

// The smallest and the largest read of a line that holds only sigma, over
// every fraction a delay of at least `shortestDelay` samples can have (a
// float's fractions are whole multiples of its last place, so those of the
// shortest delay's binade hold all the longer ones' too), each read as the
// wet path reads. False where that binade has more than 65 536 fractions.
bool exactReadRange (float sigma, double shortestDelay, float& low, float& high) noexcept;

// exactReadRange's answer, kept for the value and the delay it was worked
// out for: the chain's input lowpass stops on one value, and the resting
// path asks again at every silent block until the rest of the chain stops.
struct ReadRange
{
    std::uint32_t sigmaBits = 0;
    double shortestDelay = -1.0;
    float low = 0.0f, high = 0.0f;
    bool exists = false;
};
} // namespace rest
