#pragma once

// The engine's functions as the tests know them: correctly rounded values
// (round to nearest, ties to even) decided by MPFR. A first value in long
// double precision from the C library stands for MPFR wherever it lies far
// from every rounding boundary; within 2^-59 of one (its own error is a few
// 2^-63), MPFR decides. Nothing here shares code with the engine's kernels or
// their one-value and multiprecision paths.
namespace rounded
{
float tanh (float x);
float inverseSqrt (float x);     // pow (x, -0.5)
float sineOfPhase (double phase); // (float) of sin (phase) rounded to double
float sin (float x);
float cos (float x);
double exp (double x);

// How many values MPFR decided since the program started.
long long mpfrCalls();
} // namespace rounded
