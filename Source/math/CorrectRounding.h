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
// From the engine's multiprecision tier: sure, slower.
float tanh (float x) noexcept;
// By an exact comparison with the rounding midpoint.
float inverseSqrt (float x) noexcept;
// (float) of sin (phase) correctly rounded to double.
float sineOfPhase (double phase) noexcept;
// A double-precision evaluation within 2^-51 where it decides, else the
// multiprecision tier.
float sin (float x) noexcept;
float cos (float x) noexcept;
double exp (double x) noexcept;
} // namespace exact::correct
