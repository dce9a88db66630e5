// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/RoundedReference.h"

#include <mpfr.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace rounded
{
namespace
{
std::atomic<long long> calls { 0 };

using Function = int (*) (mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// f (x) rounded to `precision` bits (24 or 53) by MPFR, with the exponent
// range of binary32 or binary64 so that subnormal results round on their grid.
double withMpfr (Function f, double x, int precision)
{
    ++calls;
    const bool single = precision == 24;
    const auto oldMin = mpfr_get_emin(), oldMax = mpfr_get_emax();
    mpfr_set_emin (single ? -148 : -1073);
    mpfr_set_emax (single ? 128 : 1024);
    mpfr_t in, out;
    mpfr_init2 (in, 64);
    mpfr_init2 (out, precision);
    mpfr_set_d (in, x, MPFR_RNDN);
    const int inexact = f (out, in, MPFR_RNDN);
    mpfr_subnormalize (out, inexact, MPFR_RNDN);
    const double r = single ? (double) mpfr_get_flt (out, MPFR_RNDN) : mpfr_get_d (out, MPFR_RNDN);
    mpfr_clear (in);
    mpfr_clear (out);
    mpfr_set_emin (oldMin);
    mpfr_set_emax (oldMax);
    return r;
}

int reciprocalSquareRoot (mpfr_ptr out, mpfr_srcptr in, mpfr_rnd_t rnd) { return mpfr_rec_sqrt (out, in, rnd); }

// Whether the double v lies within eight of its ulps of the midpoint between
// two floats, or where this cannot judge.
bool nearFloatMidpoint (double v)
{
    const double a = std::fabs (v);
    if (! (a < 0x1p127))
        return true;
    if (a < 0x1p-126)
    {
        // The float grid there is 2^-149, far coarser than the double's.
        const double scaled = a * 0x1p149;
        return std::fabs (scaled - std::floor (scaled) - 0.5) < 0x1p-20;
    }
    std::uint64_t bits;
    std::memcpy (&bits, &a, sizeof bits);
    const auto below = (std::int64_t) (bits & ((std::uint64_t (1) << 29) - 1)); // the 29 bits finer than a float
    const auto offset = below - (std::int64_t (1) << 28);
    return offset <= 8 && offset >= -8;
}

// The float nearest f (x), from the double first value or from MPFR.
float decide (double first, Function f, double x)
{
    if (std::isnan (first) || first == 0.0)
        return (float) first;
    return nearFloatMidpoint (first) ? (float) withMpfr (f, x, 24) : (float) first;
}
} // namespace

float tanh (float x) { return decide (std::tanh ((double) x), mpfr_tanh, x); }
double tanhInDouble (float x) { return withMpfr (mpfr_tanh, x, 53); }

float inverseSqrt (float x)
{
    if (! (x > 0.0f) || std::isinf (x))
        return std::pow (x, -0.5f); // NaN, the infinity of zero, the zero of infinity
    return decide (1.0 / std::sqrt ((double) x), reciprocalSquareRoot, x);
}

// sin (phase) rounded to double lies on the same side of every float midpoint
// as the C library's double sine, unless that lies within its error (an ulp)
// and the half ulp of the rounding of such a midpoint; eight ulps cover both.
float sineOfPhase (double phase)
{
    const double first = std::sin (phase);
    if (std::isnan (first) || first == 0.0)
        return (float) first;
    return nearFloatMidpoint (first) ? (float) withMpfr (mpfr_sin, phase, 53) : (float) first;
}

float sin (float x) { return decide (std::sin ((double) x), mpfr_sin, x); }
float cos (float x) { return decide (std::cos ((double) x), mpfr_cos, x); }

double exp (double x)
{
    if (std::isnan (x))
        return x;
    return withMpfr (mpfr_exp, x, 53);
}

long long mpfrCalls() { return calls.load(); }
} // namespace rounded
