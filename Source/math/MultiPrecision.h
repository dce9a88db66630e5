// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The last tier of the engine's functions: values worked out in fixed point to
// 256 bits, and where that cannot decide the rounding, 512, then 1024
// (Ziv's strategy). Each evaluation's error is bounded by its operation
// count (every multiplication and division truncates by at most one unit of
// the last place): far below the distance to a rounding boundary that the
// narrower tiers leave it, so it decides what they could not. None of these
// values (sine, exponential and tanh of a nonzero float or double, cosine of
// a float) can lie exactly on a rounding boundary, the quantities being
// transcendental; only their distance to one decides how many bits it takes.
// No allocation and no lock: the audio thread may call them.
namespace exact::mp
{
// sin (phase) correctly rounded to double, for |phase| < 2^20; NaN beyond
// that range and for infinities and NaN.
double sine (double phase) noexcept;
// sin (x) and cos (x) correctly rounded to float, for |x| <= 4.
float sine (float x) noexcept;
float cosine (float x) noexcept;
// tanh (x) correctly rounded to float, for every float.
float tanh (float x) noexcept;
// exp (x) correctly rounded to double, for every double (0 and infinity at
// the ends of the range, subnormal results rounded on their own grid).
double exp (double x) noexcept;

// How many evaluations needed 512 or 1024 bits since the program started:
// for the benchmark's fallback counts and the checks.
long long widerEvaluations() noexcept;
// How many evaluations there were at all: the checks prove that the engine's
// inputs never reach this tier.
long long evaluations() noexcept;
} // namespace exact::mp
