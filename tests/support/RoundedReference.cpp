#include "support/RoundedReference.h"

#include <mpfr.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace rounded
{
namespace
{
std::atomic<long long> calls { 0 };

using Function = int (*) (mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// f (x) rounded to `precision` bits (24 or 53) by MPFR, with the exponent
// range of binary32 or binary64 so that subnormal results round on their grid.
long double withMpfr (Function f, double x, int precision)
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
    const long double r = single ? (long double) mpfr_get_flt (out, MPFR_RNDN) : (long double) mpfr_get_d (out, MPFR_RNDN);
    mpfr_clear (in);
    mpfr_clear (out);
    mpfr_set_emin (oldMin);
    mpfr_set_emax (oldMax);
    return r;
}

int reciprocalSquareRoot (mpfr_ptr out, mpfr_srcptr in, mpfr_rnd_t rnd) { return mpfr_rec_sqrt (out, in, rnd); }

// Whether v lies within 2^-59 (relative) of a midpoint between two numbers
// of `precision` bits (subnormal ones included), or is too small or too
// large to judge here.
bool nearBoundary (long double v, int precision)
{
    const long double a = std::fabs (v);
    if (! (a > 0x1p-1070L && a < 0x1p127L))
        return true;
    // Below the normal numbers the grid is the smallest subnormal's.
    const long double smallestNormal = precision == 24 ? 0x1p-126L : 0x1p-1022L;
    if (a < smallestNormal)
    {
        const long double scaled = a * (precision == 24 ? 0x1p149L : 0x1p1074L);
        return std::fabs (scaled - std::floor (scaled) - 0.5L) < scaled * 0x1p-59L;
    }
    int e;
    const long double m = std::frexp (a, &e); // a = m 2^e, m in [0.5, 1)
    const long double scaled = std::ldexp (m, precision);
    const long double fraction = scaled - std::floor (scaled); // where a lies between its neighbours
    return std::fabs (fraction - 0.5L) < std::ldexp (1.0L, precision - 59);
}

template <typename Out>
Out decide (long double first, Function f, double x, int precision)
{
    if (std::isnan (first))
        return (Out) first;
    if (nearBoundary (first, precision))
        return (Out) withMpfr (f, x, precision);
    return (Out) first;
}
} // namespace

float tanh (float x)
{
    if (x == 0.0f || std::isnan (x))
        return x;
    return decide<float> (tanhl ((long double) x), mpfr_tanh, x, 24);
}

float inverseSqrt (float x)
{
    if (! (x > 0.0f) || std::isinf (x))
        return std::pow (x, -0.5f); // NaN, the infinity of zero, the zero of infinity
    return decide<float> (1.0L / sqrtl ((long double) x), reciprocalSquareRoot, x, 24);
}

float sineOfPhase (double phase)
{
    if (phase == 0.0 || ! std::isfinite (phase))
        return (float) std::sin (phase);
    return (float) decide<double> (sinl ((long double) phase), mpfr_sin, phase, 53);
}

float sin (float x)
{
    if (x == 0.0f || ! std::isfinite (x))
        return std::sin (x);
    return decide<float> (sinl ((long double) x), mpfr_sin, x, 24);
}

float cos (float x)
{
    if (! std::isfinite (x))
        return std::cos (x);
    return decide<float> (cosl ((long double) x), mpfr_cos, x, 24);
}

double exp (double x)
{
    if (x == 0.0 || ! std::isfinite (x))
        return std::exp (x);
    return decide<double> (expl ((long double) x), mpfr_exp, x, 53);
}

long long mpfrCalls() { return calls.load(); }
} // namespace rounded
