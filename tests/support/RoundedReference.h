// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The engine's functions as the tests know them: correctly rounded values
// (round to nearest, ties to even) decided by MPFR. For the single-precision
// results, and for the float that the oscillators' sine ends in, a first value
// in double precision from the C library (documented within an ulp or two,
// 29 bits finer than a float) stands for MPFR wherever it lies more than eight
// of its ulps from the midpoint between two floats; nearer one, MPFR decides.
// The exponentials, few, always come from MPFR. Nothing here shares code with
// the engine's kernels or their one-value and multiprecision paths.
namespace rounded
{
float tanh (float x);
double tanhInDouble (float x);    // tanh (x) rounded to double, always by MPFR
float inverseSqrt (float x);      // pow (x, -0.5)
float sineOfPhase (double phase); // (float) of sin (phase) rounded to double
float sin (float x);
float cos (float x);
double exp (double x);

// How many values MPFR decided since the program started.
long long mpfrCalls();
} // namespace rounded
