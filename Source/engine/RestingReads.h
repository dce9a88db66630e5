// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The resting path's bound on what a delay line holding one tiny value gives
// back (RestingPath.cpp), apart so that the silence tests can check it over
// every fraction.
namespace rest
{
// The range of |read| / |sigma| for the Lagrange read of a delay line that holds
// only sigma, a normal value below 15 x FLT_MIN, over every fraction.
void readRange (float sigma, double& low, double& high) noexcept;
} // namespace rest
