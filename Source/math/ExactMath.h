// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The engine's functions of a whole register of values at a time: the fast
// paths of the correctly rounded functions (CorrectRounding.h). Each works in
// double precision with a stated error bound, and flags the lanes whose
// result lies so close to a rounding midpoint that the bound cannot decide
// it, and the lanes outside its range; those take the one-value functions.
// So every lane gets the correctly rounded value, whatever the register's
// width, the processor's fused multiply-add or the C library:
// - tanh: e^2|x| - 1 = 2^k (1 + p) - 1 with p = expm1 (r) by its Taylor
//   series, then (e^2|x| - 1) / (e^2|x| + 1): within 2^-49 relative;
// - pow (x, -0.5f): 1 / sqrt in double, two correctly rounded operations:
//   within 2^-52 relative;
// - (float) sin (phase), the double sine rounded to float: one reduction by
//   pi and the Taylor series to r^21, within 2^-51 relative.
// The midpoint tests read a double's 29 bits below float precision, whose
// midpoint is 2^28: a bound of 2^-49 is 16 units there, 2^-51 four.
#include "math/KnownValues.h"
#include "math/Lanes.h"

#include <initializer_list>

namespace exact
{
inline namespace QARVEN_KERNELS
{
namespace detail
{
using wide::Doubles;
using wide::Floats;
using wide::Ints;
using wide::Mask;

// Lanes whose double result lies within `band` units (of its last place) of
// the midpoint between two floats.
inline Mask nearFloatMidpoint (Doubles low, Doubles high, int band) noexcept
{
    using namespace wide;
    const Ints offset = minus (bitAnd (lowWords (low, high), allInts (0x1fffffff)), allInts (0x10000000));
    return both (greaterThan (offset, allInts (-band - 1)), lessThan (offset, allInts (band + 1)));
}

// A register's width of values in double precision: its first and second half.
struct InDouble
{
    Doubles low, high;
};

// tanh of a register of floats in two steps: the doubles, then their
// rounding with the lanes the doubles do not cover. Kernels over arrays run
// the first step over a stretch of registers before the second, so that the
// processor overlaps more of the first step's long chain of operations.
inline InDouble tanhInDouble (Floats x) noexcept
{
    using namespace wide;
    const Floats ax = fromBits (bitAnd (bitsOf (x), allInts (0x7fffffff)));

    constexpr double ln2High = 0x1.62e42feep-1; // 32 bits: k ln2High is exact for k < 2^21
    constexpr double ln2Low = 0x1.a39ef35793c76p-33;
    constexpr double invLn2 = 0x1.71547652b82fep+0;
    constexpr double roundingShift = 0x1.8p52; // leaves the nearest whole number in the low word
    // Below 10 (past which the lanes are replaced), 2|x| < 20 and k <= 29.
    const auto half = [&] (Doubles a, Doubles& shifted) {
        const Doubles y = a + a;
        shifted = y * allDoubles (invLn2) + allDoubles (roundingShift);
        const Doubles k = shifted - allDoubles (roundingShift);
        const Doubles r = (y - k * allDoubles (ln2High)) - k * allDoubles (ln2Low);
        // expm1 (r) for |r| <= ln2 / 2: the series to r^13 leaves 2^-56 of
        // it: r + r^2 t (r), t's even and odd powers of r as two chains in
        // r^2 side by side, then joined: half of Horner's dependent steps.
        const Doubles w = r * r;
        Doubles even = allDoubles (0x1.1eed8eff8d898p-29); // 1/12!
        for (double c : { 0x1.27e4fb7789f5cp-22, 0x1.a01a01a01a01ap-16, 0x1.6c16c16c16c17p-10, 0x1.5555555555555p-5, 0x1.0p-1 })
            even = multiplyAdd (even, w, allDoubles (c));
        Doubles odd = allDoubles (0x1.6124613a86d09p-33); // 1/13!
        for (double c : { 0x1.ae64567f544e4p-26, 0x1.71de3a556c734p-19, 0x1.a01a01a01a01ap-13, 0x1.1111111111111p-7, 0x1.5555555555555p-3 })
            odd = multiplyAdd (odd, w, allDoubles (c));
        return multiplyAdd (w, multiplyAdd (odd, r, even), r);
    };
    Doubles shiftedLow, shiftedHigh;
    const Doubles pLow = half (lowHalf (ax), shiftedLow), pHigh = half (highHalf (ax), shiftedHigh);
    // 2^k, exactly, as a float's bits and then widened (lanes past 10 give
    // garbage here and are replaced below).
    const Floats twoK = fromBits (shiftLeft<23> (plus (bitAnd (lowWords (shiftedLow, shiftedHigh), allInts (31)), allInts (127))));
    const auto tanhOf = [] (Doubles p, Doubles power) {
        const Doubles em = power * p + (power - allDoubles (1.0)); // e^y - 1, exact terms, one rounding
        return em / (em + allDoubles (2.0));
    };
    return { tanhOf (pLow, lowHalf (twoK)), tanhOf (pHigh, highHalf (twoK)) };
}

// `fallback` gets a bit per lane that needs the one-value function. Below
// 2^-12, x^3 / 3 is under a quarter ulp of x, so tanh x rounds to x (signed
// zeros and subnormals included); from 10 on, 1 - tanh x is below 2^-27 and
// it rounds to 1. NaN stays itself.
inline Floats tanhRounded (Floats x, InDouble t, int& fallback) noexcept
{
    using namespace wide;
    const Ints ix = bitAnd (bitsOf (x), allInts (0x7fffffff));
    const Floats ax = fromBits (ix);
    const Mask small = lessThan (ix, allInts (0x39800000));    // |x| < 2^-12
    const Mask large = greaterThan (ix, allInts (0x411fffff)); // |x| >= 10, infinities and NaN
    // Within 2^-49: 16 units; the band is four times that.
    fallback = laneBits (nearFloatMidpoint (t.low, t.high, 64)) & ~laneBits (either (small, large));
    Floats z = toFloats (t.low, t.high);
    z = select (large, select (lessThan (ix, allInts (0x7f800001)), all (1.0f), ax), z);
    z = select (lessThan (bitsOf (x), allInts (0)), negate (z), z);
    return select (small, x, z);
}

inline Floats tanhLanes (Floats x, int& fallback) noexcept { return tanhRounded (x, tanhInDouble (x), fallback); }

// pow (x, -0.5f) of a register of floats; fallback bits for lanes outside the
// positive normal floats and lanes near a rounding midpoint. Two correctly
// rounded operations (or, with AVX-512, an estimate and two Newton steps)
// leave the double within 2^-52 of 1 / sqrt x: two units; the band is twice
// that. The compressor's levels near a midpoint
// (known::inverseSqrt) are answered in the lanes: each is the first of them
// times 4^j, whose result is the first's divided by 2^j.
inline Floats inverseSqrtLanes (Floats x, int& fallback) noexcept
{
    using namespace wide;
    const Ints ix = bitsOf (x);
    const Mask outside = either (lessThan (ix, allInts (0x00800000)), greaterThan (ix, allInts (0x7f7fffff)));
#if defined(__AVX512F__) && defined(QARVEN_WIDE_512)
    // AVX-512's estimate (within 2^-14) and two Newton steps, fused: the
    // steps leave 1.5 x (1.5 x 2^-28)^2 < 2^-54, the rounding of d y a
    // quarter unit more, the last step's own half a unit: within 2^-52 as
    // well, and the divider and square root stay free.
    const auto inverse = [] (Doubles d) {
        Doubles y = _mm512_rsqrt14_pd (d);
        for (int k = 0; k < 2; ++k)
        {
            const Doubles e = _mm512_fnmadd_pd (d * y, y, allDoubles (1.0));
            y = _mm512_fmadd_pd (y * allDoubles (0.5), e, y);
        }
        return y;
    };
#else
    const auto inverse = [] (Doubles d) { return allDoubles (1.0) / squareRoot (d); };
#endif
    const Doubles low = inverse (lowHalf (x)), high = inverse (highHalf (x));
    // The same significand, and exponents an even number apart: 2j of them
    // are j times 2^24 in the bits, and j exponents of the result 2^23 each.
    const Ints fromFirst = minus (ix, allInts ((int) known::kInverseSqrtFirst.input));
    const Mask family = butNot (equal (bitAnd (fromFirst, allInts (0x00ffffff)), allInts (0)), outside);
    fallback = laneBits (butNot (either (outside, nearFloatMidpoint (low, high, known::kInverseSqrtBand)), family));
    const Floats scaled = fromBits (minus (allInts ((int) known::kInverseSqrtFirst.output), shiftRight<1> (fromFirst)));
    return select (family, scaled, toFloats (low, high));
}

struct SinesInDouble
{
    Doubles low, high; // the first and second half of the phases
};

// sin (phase) of a register's width of phases in [0, 8) in double precision,
// within 2^-51 of the true value, relative, where |sin| >= 2^-30. One
// reduction by pi, r = phase - q pi with |r| <= pi/2 (q pi's high part is
// exact, and so is the subtraction from the phase, which lies within a factor
// of two of it; pi's low part leaves 2^-84), then the Taylor series to r^21:
// the terms alternate and fall, so what is left out is below |r|^23 / 23!,
// relative to |sin r| >= 2|r| / pi below 2^-59.4; the coefficients' and
// Horner's roundings, fused (AVX2) or not, stay below 3 x 2^-53.
inline SinesInDouble sinesInDouble (const double* phases) noexcept
{
    using namespace wide;
    constexpr double piHigh = 0x1.921fb544p+1; // 33 bits: q * piHigh is exact for q < 2^20
    constexpr double piLow = 0x1.0b4611a626331p-33;
    constexpr double oneOverPi = 0x1.45f306dc9c883p-2;
    constexpr double roundingShift = 0x1.8p52; // leaves the nearest whole number in the low word

    const auto evaluate = [] (Doubles p, Doubles& shifted) {
        shifted = p * allDoubles (oneOverPi) + allDoubles (roundingShift);
        const Doubles q = shifted - allDoubles (roundingShift);
        const Doubles r = (p - q * allDoubles (piHigh)) - q * allDoubles (piLow);
        const Doubles z = r * r;
        Doubles t = allDoubles (0x1.71b8ef6dcf572p-66); // 1/21!
        for (double c :
             { -0x1.2f49b46814157p-57, 0x1.952c77030ad4ap-49, -0x1.ae7f3e733b81fp-41, 0x1.6124613a86d09p-33, -0x1.ae64567f544e4p-26,
               0x1.71de3a556c734p-19, -0x1.a01a01a01a01ap-13, 0x1.1111111111111p-7, -0x1.5555555555555p-3 })
            t = multiplyAdd (z, t, allDoubles (c));
        return multiplyAdd (z * r, t, r);
    };

    const Doubles pLow = loadDoubles (phases), pHigh = loadDoubles (phases + doubles);
    Doubles shiftedLow, shiftedHigh;
    const Doubles low = evaluate (pLow, shiftedLow), high = evaluate (pHigh, shiftedHigh);

    // Odd multiples of pi change the sign.
    const Mask odd = equal (bitAnd (lowWords (shiftedLow, shiftedHigh), allInts (1)), allInts (1));
    return { select (lowMask (odd), negate (low), low), select (highMask (odd), negate (high), high) };
}

// (float) of sin (phase) rounded to double, a register's width of phases in
// [0, 8); fallback bits for lanes near a rounding midpoint, with a result too
// small to judge, or outside that range. The double is within 4 units of the
// sine and so within 4.5 of its rounding to double; the band is 8.
inline Floats sineLanes (const double* phases, int& fallback) noexcept
{
    using namespace wide;
    const auto [sLow, sHigh] = sinesInDouble (phases);
    const Doubles pLow = loadDoubles (phases), pHigh = loadDoubles (phases + doubles);
    // |sine| below 2^-30, where pi's low part would start to count.
    const Mask tiny = lessThan (bitAnd (highWords (sLow, sHigh), allInts (0x7ff00000)), allInts ((1023 - 30) << 20));
    // Phases outside [0, 8), NaN and infinities included.
    const Ints phaseHigh = highWords (pLow, pHigh);
    const Mask outside = either (lessThan (phaseHigh, allInts (0)), greaterThan (phaseHigh, allInts (0x401fffff)));
    fallback = laneBits (either (either (nearFloatMidpoint (sLow, sHigh, 8), tiny), outside));
    return toFloats (sLow, sHigh);
}
// The four oscillators' sines, from phases near four base phases: for
// phases grouped in fours (phase 4j + k the k-th oscillator's), as the wet
// path's tiles hold them. With S and C the sine and cosine of the base and d
// the distance from it, sin (base + d) = S + C d - S d^2/2 - C d^3/6 + ...
// to d^6: six steps where the full sine takes its reduction and series.
struct NearBase
{
    // The coefficients of the series in d for the register's lanes.
    Doubles lowTerms[7], highTerms[7], lowBase, highBase;
    // Every base phase lies in [0, 8), where the full sine holds.
    bool usable;
};

// The base phases are the first four in a group; S and C come from the
// full sine, within 2^-51 of the truth (C as the sine a quarter turn on, whose
// argument's rounding adds 2^-50, multiplied by d below).
inline NearBase nearBase (const double* firstFour) noexcept
{
    using namespace wide;
    double base[floats], quarterOn[floats];
    bool usable = true;
    for (int k = 0; k < floats; ++k)
    {
        base[k] = firstFour[k % 4];
        usable = usable && base[k] >= 0.0 && base[k] < 6.4; // so that a quarter turn on stays below 8 too
        quarterOn[k] = base[k] + 0x1.921fb54442d18p+0;      // pi / 2
    }
    const auto s = sinesInDouble (base);
    const auto c = sinesInDouble (quarterOn);
    const auto terms = [] (Doubles sine, Doubles cosine, Doubles* t) {
        t[0] = sine;
        t[1] = cosine;
        t[2] = sine * allDoubles (-0.5);
        t[3] = cosine * allDoubles (-1.0 / 6.0);
        t[4] = sine * allDoubles (1.0 / 24.0);
        t[5] = cosine * allDoubles (1.0 / 120.0);
        t[6] = sine * allDoubles (-1.0 / 720.0);
    };
    NearBase b;
    terms (s.low, c.low, b.lowTerms);
    terms (s.high, c.high, b.highTerms);
    b.lowBase = loadDoubles (base);
    b.highBase = loadDoubles (base + doubles);
    b.usable = usable;
    return b;
}

// sin (phase) in double precision for a register's width of phases in
// groups of four near the base; `far` gets a bit per lane farther than 2^-6
// from its base (a wrap, NaN).
// The error, absolute: S's 2^-51, C's 2^-50 times |d| <= 2^-6, the series'
// remainder |d|^7 / 7! < 2^-54, d's own rounding (exact where the phase is
// within a factor of two of its base, otherwise 2^-53 |d|) times |C|, and
// the steps' roundings, about 2^-53 of the result: in all under 2^-50.5 +
// 2^-53 |result|. From 2^-5 on, where a unit below float precision is at
// least 2^-57, that is within 90 units; the band is 256. (Measured: 8.2
// units at most over 1.6 x 10^7 phases up to 2^-6 from random bases.)
inline InDouble sineNearInDouble (const double* phases, const NearBase& b, int& far) noexcept
{
    using namespace wide;
    const auto series = [] (Doubles p, Doubles base, const Doubles* t, int& farBits) {
        const Doubles d = p - base;
        farBits = laneBits (notWithin (magnitude (d), allDoubles (0x1p-6)));
        Doubles sum = t[6];
        for (int k = 5; k >= 0; --k)
            sum = multiplyAdd (sum, d, t[k]);
        return sum;
    };
    int farLow = 0, farHigh = 0;
    const Doubles low = series (loadDoubles (phases), b.lowBase, b.lowTerms, farLow);
    const Doubles high = series (loadDoubles (phases + doubles), b.highBase, b.highTerms, farHigh);
    far = farLow | farHigh;
    return { low, high };
}

// The float of each, with `fallback` for the lanes near a rounding midpoint;
// `redo` is set where some lane is far or has a sine below 2^-5: those
// registers take sineLanes instead.
inline Floats sineNearRounded (InDouble v, int far, int& fallback, bool& redo) noexcept
{
    using namespace wide;
    const Mask small = lessThan (bitAnd (highWords (v.low, v.high), allInts (0x7ff00000)), allInts ((1023 - 5) << 20));
    redo = (laneBits (small) | far) != 0;
    fallback = laneBits (nearFloatMidpoint (v.low, v.high, 256));
    return toFloats (v.low, v.high);
}
} // namespace detail
} // namespace QARVEN_KERNELS
} // namespace exact
