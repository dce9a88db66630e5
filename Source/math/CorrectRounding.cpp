// SPDX-License-Identifier: AGPL-3.0-or-later
#include "math/CorrectRounding.h"

#include "math/KnownValues.h"
#include "math/MultiPrecision.h"
#include "math/SineInTwoDoubles.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace exact::correct
{
namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

float fromBits (std::uint32_t b)
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

// The float after a positive finite f, and the one before it.
float nextUp (float f) { return fromBits (bitsOf (f) + 1); }
float nextDown (float f) { return fromBits (bitsOf (f) - 1); }

// Whether the double s, within `band` units of its last place of the value it
// stands for (and of that value's rounding to double), decides the value's
// rounding to float: its distance from the nearest float midpoint, in those
// units (the double's low 29 bits against the midpoint's 2^28), is larger.
// For normal float results.
bool decidesFloat (double s, int band)
{
    std::uint64_t b;
    std::memcpy (&b, &s, sizeof b);
    const auto offset = (std::int64_t) (b & 0x1fffffff) - 0x10000000;
    return offset > band || offset < -band;
}

// sin d for |d| <= pi/2 + 2^-20 by its Taylor series to d^21, in double: the
// series' remainder is below 2^-59.4 of |sin d|, and the coefficients' and
// Horner's roundings below 3 x 2^-53: within 2^-51 of sin d, relative.
double sinePolynomial (double d)
{
    const double z = d * d;
    double t = 0x1.71b8ef6dcf572p-66; // 1/21!
    for (double c : { -0x1.2f49b46814157p-57, 0x1.952c77030ad4ap-49, -0x1.ae7f3e733b81fp-41, 0x1.6124613a86d09p-33, -0x1.ae64567f544e4p-26,
                      0x1.71de3a556c734p-19, -0x1.a01a01a01a01ap-13, 0x1.1111111111111p-7, -0x1.5555555555555p-3 })
        t = t * z + c;
    return d + d * z * t;
}

// cos d for |d| <= pi/4 by its Taylor series to d^22, in double: cos d >=
// 0.707, the remainder is far below 2^-60 and the roundings below 3 x 2^-53.
double cosinePolynomial (double d)
{
    const double z = d * d;
    double t = 0x1.0ce396db7f853p-70; // 1/22!
    for (double c : { -0x1.e542ba4020225p-62, 0x1.6827863b97d97p-53, -0x1.ae7f3e733b81fp-45, 0x1.93974a8c07c9dp-37, -0x1.1eed8eff8d898p-29,
                      0x1.27e4fb7789f5cp-22, -0x1.a01a01a01a01ap-16, 0x1.6c16c16c16c17p-10, -0x1.5555555555555p-5, 0x1.0000000000000p-1 })
        t = t * z + c;
    return 1.0 - z * t;
}

// Both within 2^-51 relative, so 4 units of the double's last place; the
// band takes twice that.
constexpr int kPolynomialBand = 8;
constexpr double kPiHalfHigh = 0x1.921fb54442d18p+0, kPiHalfLow = 0x1.1a62633145c07p-54;
constexpr float kPolynomialRange = 1.5708f; // just above pi/2 and the mix's 1.5707964f
} // namespace

float tanh (float x) noexcept
{
    const auto b = bitsOf (x);
    std::uint32_t magnitude;
    if (known::find (known::tanh, b & 0x7fffffffu, magnitude))
        return fromBits (magnitude | (b & 0x80000000u));
    return mp::tanh (x);
}

float inverseSqrt (float x) noexcept
{
    const auto b = bitsOf (x);
    if ((b & 0x7fffffffu) == 0)
        return std::numeric_limits<float>::infinity(); // either zero
    if (b > 0x7f800000u)
        return std::numeric_limits<float>::quiet_NaN(); // NaN and the negative numbers
    if (b == 0x7f800000u)
        return 0.0f;
    // The values the kernels send here from the compressor's levels, known.
    if (std::uint32_t result; known::find (known::inverseSqrt, b, result))
        return fromBits (result);
    // A subnormal x times 2^24 is normal, and its result then 2^12 times ours.
    const bool subnormal = x < 0x1p-126f;
    const float xs = subnormal ? x * 0x1p24f : x;
    const float f = (float) (1.0 / __builtin_sqrt ((double) xs));

    // 1/sqrt x lies above a midpoint m exactly when m^2 x < 1. m has 25
    // significant bits, so m^2 is exact in double; m^2 x is split exactly
    // (Dekker) into products of at most 51 bits, whose sum's sign is the
    // sign of its rounding. m^2 x lies within 2^-20 of 1, so the first
    // difference is exact too (Sterbenz).
    const auto above = [xs] (double m) {
        const double m2 = m * m;
        const double c = 134217729.0 * m2;
        const double high = c - (c - m2), low = m2 - high;
        return (high * (double) xs - 1.0) + low * (double) xs < 0.0;
    };
    float result = f;
    if (above (((double) f + (double) nextUp (f)) * 0.5))
        result = nextUp (f);
    else if (! above (((double) f + (double) nextDown (f)) * 0.5))
        result = nextDown (f);
    return subnormal ? result * 0x1p12f : result;
}

float sineOfPhase (double phase) noexcept
{
    float s;
    if (twofold::sineOfPhase (phase, s))
        return s;
    return (float) mp::sine (phase);
}

bool detail::sinByPolynomial (float x, float& out) noexcept
{
    const float a = x < 0 ? -x : x;
    if (! (a >= 0x1p-12f && a <= kPolynomialRange))
        return false;
    const double s = sinePolynomial ((double) x);
    if (! decidesFloat (s, kPolynomialBand))
        return false;
    out = (float) s;
    return true;
}

bool detail::cosByPolynomial (float x, float& out) noexcept
{
    const float a = x < 0 ? -x : x;
    if (! (a <= kPolynomialRange))
        return false;
    // Beyond pi/4, cos a = sin (pi/2 - a): the subtraction from pi/2's
    // high part is exact (Sterbenz), its low part adds one rounding.
    const double c = a < 0.78539816f ? cosinePolynomial ((double) a) : sinePolynomial ((kPiHalfHigh - (double) a) + kPiHalfLow);
    if (! decidesFloat (c, kPolynomialBand))
        return false;
    out = (float) c;
    return true;
}

namespace
{
// The mix's angles the polynomial leaves undecided come from the tables; any
// other input it cannot take (none the engine forms) from the multiprecision tier.
float mixGain (float x, bool (*polynomial) (float, float&) noexcept, const known::Table& table, float (*tier) (float) noexcept)
{
    float v;
    if (polynomial (x, v))
        return v;
    std::uint32_t b;
    if (known::find (table, bitsOf (x), b))
        return fromBits (b);
    return tier (x);
}
} // namespace

float sin (float x) noexcept { return mixGain (x, detail::sinByPolynomial, known::sin, mp::sine); }
float cos (float x) noexcept { return mixGain (x, detail::cosByPolynomial, known::cos, mp::cosine); }

double exp (double x) noexcept { return mp::exp (x); }
} // namespace exact::correct
