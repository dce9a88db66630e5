// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The engine's mathematical functions, one value at a time, each defined as
// its correctly rounded value (round to nearest, ties to even) and computed by
// this code alone, so that no C library, processor or build decides a bit:
// - tanh and pow (x, -0.5) in single precision: what the kernels' lanes fall
//   back to where their fast paths cannot decide the rounding;
// - the oscillators' sine: the double-precision sine correctly rounded, then
//   converted to float (the engine's order of operations);
// - sin and cos in single precision, for the mix angle;
// - exp in double precision, for the preparation's coefficients.
// Each states how it decides. The checks in tests/math/ compare them with
// MPFR: every float for tanh, pow and the mix angles, phases by the hundred
// million for the sine, every sample rate a host asks for the exponentials.
namespace exact::correct
{
// The few floats the kernels cannot decide from a table (KnownValues.h),
// anything else from the engine's multiprecision tier: sure, slower.
float tanh (float x) noexcept;
// By an exact comparison with the rounding midpoint.
float inverseSqrt (float x) noexcept;
// (float) of sin (phase) correctly rounded to double: from two doubles
// (SineInTwoDoubles.h) where they decide, else the multiprecision tier.
float sineOfPhase (double phase) noexcept;
// A double-precision evaluation within 2^-51 where it decides, else the
// mix angle's table (KnownValues.h), else the multiprecision tier.
float sin (float x) noexcept;
float cos (float x) noexcept;
double exp (double x) noexcept;

namespace detail
{
// The double polynomial alone: false where it leaves the rounding undecided
// (or cannot take x), for the check that builds the tables.
bool sinByPolynomial (float x, float& out) noexcept;
bool cosByPolynomial (float x, float& out) noexcept;
} // namespace detail
} // namespace exact::correct
