// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The oscillators' sine, (float) of sin (phase) correctly rounded to double,
// from sin (phase) in two doubles (to about 2^-73): what the kernels' lanes
// near a float midpoint take before the multiprecision tier, in tens of
// nanoseconds instead of microseconds.
//
// Double-double arithmetic: a value as the unevaluated sum of two doubles,
// the second at most half an ulp of the first. Sums and products of doubles
// are split exactly (Knuth's two-sum; Dekker's product by Veltkamp's split,
// or a fused multiply-add where the instruction set has one: both exact, so
// every instruction set gives the same bits); the operations on pairs lose
// about 2^-104 each. Inline in a namespace of each instruction set, as the
// kernels are (Lanes.h), so that each compilation keeps its own copy.
#include "math/Lanes.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace exact::twofold
{
inline namespace QARVEN_KERNELS
{
namespace detail
{
struct Two
{
    double high, low;
};

inline Two twoSum (double a, double b) noexcept
{
    const double s = a + b;
    const double v = s - a;
    return { s, (a - (s - v)) + (b - v) };
}

// For |a| >= |b| (or a == 0).
inline Two fastSum (double a, double b) noexcept
{
    const double s = a + b;
    return { s, b - (s - a) };
}

inline void split (double a, double& high, double& low) noexcept
{
    const double c = 134217729.0 * a; // 2^27 + 1
    high = c - (c - a);
    low = a - high;
}

// Exact while nothing overflows or falls below the normal range, which
// values of a sine series do not: by a fused multiply-add where the
// instruction set has one, else by Dekker's product. Both give the exact
// error, so the bits are the same either way.
inline Two twoProduct (double a, double b) noexcept
{
    const double p = a * b;
#if defined(__FMA__) || defined(__aarch64__)
    return { p, __builtin_fma (a, b, -p) };
#else
    double ah, al, bh, bl;
    split (a, ah, al);
    split (b, bh, bl);
    return { p, ((ah * bh - p) + ah * bl + al * bh) + al * bl };
#endif
}

// The pairs between the steps are left unnormalised (the second part may
// exceed half an ulp of the first by a few units), which costs nothing in
// precision and saves a dependent sum per operation; the result is
// normalised once at the end.
inline Two times (Two a, Two b) noexcept
{
    const Two p = twoProduct (a.high, b.high);
    return { p.high, p.low + (a.high * b.low + a.low * b.high) };
}

// Where the sum does not cancel (each Horner step below adds a smaller term
// to a larger one of either sign, never near its negative).
inline Two plus (Two a, Two b) noexcept
{
    const Two s = twoSum (a.high, b.high);
    return { s.high, s.low + (a.low + b.low) };
}

// Horner's step t = c + z t, the coefficient in two doubles.
inline Two step (Two c, Two z, Two t) noexcept { return plus (c, times (z, t)); }

// pi/2 in three parts: 33 bits, so that n times it is exact for n < 2^20,
// then two doubles; what is left is below 2^-141.
constexpr double kHalfPi1 = 0x1.921fb544p+0, kHalfPi2 = 0x1.0b4611a626331p-34, kHalfPi3 = 0x1.1701b839a252p-88;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

// sin r and cos r for |r| <= pi/4 (and a little more), r in two doubles, by
// their Taylor series: the terms from about 2^-21 of the result down in
// plain doubles (their roundings leave under 2^-73), the larger ones in two.
// The series stop where the next term is below 2^-90 of the result.
inline Two sineSeries (Two r, Two z) noexcept
{
    double tail = -0x1.761b41316381ap-75; // -1/23!
    for (double c : { 0x1.71b8ef6dcf572p-66, -0x1.2f49b46814157p-57, 0x1.952c77030ad4ap-49, -0x1.ae7f3e733b81fp-41, 0x1.6124613a86d09p-33,
                      -0x1.ae64567f544e4p-26, 0x1.71de3a556c734p-19 })
        tail = c + z.high * tail;
    Two t = { tail, 0.0 };
    t = step ({ -0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73 }, z, t); // -1/7!
    t = step ({ 0x1.1111111111111p-7, 0x1.1111111111111p-63 }, z, t);    // 1/5!
    t = step ({ -0x1.5555555555555p-3, -0x1.5555555555555p-57 }, z, t);  // -1/3!
    return plus (r, times (times (r, z), t));
}

inline Two cosineSeries (Two z) noexcept
{
    double tail = 0x1.f2cf01972f578p-80; // 1/24!
    for (double c : { -0x1.0ce396db7f853p-70, 0x1.e542ba4020225p-62, -0x1.6827863b97d97p-53, 0x1.ae7f3e733b81fp-45, -0x1.93974a8c07c9dp-37,
                      0x1.1eed8eff8d898p-29, -0x1.27e4fb7789f5cp-22 })
        tail = c + z.high * tail;
    Two t = { tail, 0.0 };
    t = step ({ 0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76 }, z, t);  // 1/8!
    t = step ({ -0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65 }, z, t); // -1/6!
    t = step ({ 0x1.5555555555555p-5, 0x1.5555555555555p-59 }, z, t);   // 1/4!
    t = step ({ -0.5, 0.0 }, z, t);
    return plus ({ 1.0, 0.0 }, times (z, t));
}

inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

inline double fromBits (std::uint64_t b) noexcept
{
    double x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

inline bool sameFloat (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof a) == 0; }

// sin (phase) for a phase in [2^-26, 8), normalised: the second part at
// most half an ulp of the first.
inline Two sineInTwo (double phase) noexcept
{
    // r = phase - n pi/2. phase - n kHalfPi1 is exact: for n >= 1 the two lie
    // within a factor of two of each other. The rest of n pi/2 follows in
    // two doubles. |r| is at least 2^-53 where the sine of r is taken (the
    // doubles nearest pi and 2 pi), so pi/2's last part leaves under 2^-86
    // of it; where the cosine is taken, r's error counts only times r.
    const int n = (int) (phase * kTwoOverPi + 0.5);
    const double dn = (double) n;
    const double a = phase - dn * kHalfPi1;
    const Two p = twoProduct (dn, kHalfPi2);
    const Two s = twoSum (a, -p.high);
    const Two r = fastSum (s.high, s.low - p.low - dn * kHalfPi3);
    const Two z = times (r, r);

    const Two series = (n & 1) == 0 ? sineSeries (r, z) : cosineSeries (z);
    const Two y = fastSum (series.high, series.low);
    return (n & 2) != 0 ? Two { -y.high, -y.low } : y;
}
} // namespace detail

// False, and `out` untouched, for a phase outside [0, 8) and where even these
// bits cannot tell which float the sine rounds to: its double rounding would
// need to know on which side of a double midpoint that lies next to a float
// midpoint the sine falls, to within 2^-70 of it. That asks for a phase whose
// sine lies that close to one of those points; no phase reached it in the
// checks (tests/math/SineCheck.cpp).
inline bool sineOfPhase (double phase, float& out) noexcept
{
    using namespace detail;
    if (! (phase >= 0.0 && phase < 8.0))
        return false;
    // Below 2^-26, x^3 / 6 is under a quarter ulp of x: sin x rounds to x.
    if (phase < 0x1p-26)
    {
        out = (float) phase;
        return true;
    }

    const Two y = sineInTwo (phase);

    // y.high is the double nearest y. The true sine is within 2^-73 of y,
    // relative (the plain doubles' roundings: 2^-21.3 of the result, the
    // first of them at most, times 1.5 ulps; tests/math/SineCheck.cpp
    // measures it), taken as 2^-70, and it rounds to y.high unless it may lie
    // beyond the midpoint between y.high and the next double on y.low's
    // side. Where it may, the float is still decided when both doubles round
    // to the same float.
    const double high = y.high;
    const double margin = (high < 0 ? -high : high) * 0x1p-70;
    if ((bitsOf (y.low) << 1) != 0) // not a zero of either sign
    {
        const bool awayFromZero = (y.low > 0) == (high > 0);
        const double next = fromBits (bitsOf (high) + (awayFromZero ? 1 : std::uint64_t (-1)));
        const double halfGap = (next - high) * 0.5;
        const double fromMidpoint = (y.low - halfGap) * (halfGap > 0 ? 1.0 : -1.0); // negative: on high's side
        if (fromMidpoint > -margin)
        {
            if (! sameFloat ((float) high, (float) next))
                return false;
        }
    }
    out = (float) high;
    return true;
}
} // namespace QARVEN_KERNELS
} // namespace exact::twofold
