#pragma once

// The C library's functions the wet chain calls per sample, a register's
// width of values at a time, returning exactly what the C library returns on
// this machine:
// - tanh: the C library's single-precision algorithm (reduction by ln 2, the
//   expm1 polynomial, its reconstructions), the same float operations in the
//   same order, lane by lane;
// - pow (x, -0.5f): 1 / sqrt in double precision, rounded to float, except
//   where that double lies so close to the midpoint between two floats that
//   the two could round apart;
// - (float) sin (phase): a double-precision sine within 2^-37.2 of the true
//   value (relative), rounded to float, except within 2^17 double ulps of a
//   midpoint (our error plus the C library's documented 1 ulp, twice over).
// The exceptions, and inputs outside each kernel's range (infinities, NaN,
// negative or subnormal powers), take the C library's own value. Exhaustive
// runs over every float (tanh, pow) and a high-precision reference (sine) in
// tests/math/ are the proof, for the C library the tests run against (the
// x86-64 one picks some variants by processor at run time). A kernel stands in
// for the C library only where such a run has passed: on x86-64 with glibc
// 2.36 (Debian 12) all three, with glibc 2.41 (Debian 13) pow and the sine,
// since its tanhf is a new, correctly rounded one that the tanh kernel does
// not follow. Elsewhere (AArch64, whose C library rounds differently, and
// C libraries not yet checked) the engine calls the C library itself. A build
// keeps the choice it was made with wherever it runs.
#include "math/Lanes.h"

#include <cmath>

namespace exact
{
inline namespace QARVEN_KERNELS
{
#if defined(__SSE2__) && defined(__GLIBC__) && __GLIBC__ == 2 && (__GLIBC_MINOR__ == 36 || __GLIBC_MINOR__ == 41)
inline constexpr bool powAndSineVerified = true;
inline constexpr bool tanhVerified = __GLIBC_MINOR__ == 36;
#else
inline constexpr bool powAndSineVerified = false;
inline constexpr bool tanhVerified = false;
#endif

namespace detail
{
using wide::Floats;
using wide::Ints;
constexpr int kAllLanes = (1 << wide::floats) - 1;

// tanh of a register of floats; `fallback` gets a bit per lane that needs the C library
// (infinities, NaN). With `belowOne`, every lane is known to lie in
// 2^-55 <= |x| < 1, where expm1's argument is in (-2, 0) and only three of its
// reconstructions can occur: the saturator's usual case, and a cheaper one.
template <bool belowOne>
inline Floats tanhLanes (Floats x, int& fallback) noexcept
{
    using namespace wide;
    const Ints jx = bitsOf (x);
    const Ints ix = bitAnd (jx, allInts (0x7fffffff));
    fallback = laneBits (greaterThan (ix, allInts (0x7f7fffff)));
    const Floats ax = fromBits (ix);

    // |x| >= 1 works from expm1 (2|x|), smaller ones from expm1 (-2|x|).
    const Mask big = greaterThan (ix, allInts (0x3f7fffff));
    const Floats a = belowOne ? all (-2.0f) * ax : select (big, all (2.0f) * ax, all (-2.0f) * ax);
    const Ints ha = bitAnd (bitsOf (a), allInts (0x7fffffff));
    const Mask negative = lessThan (bitsOf (a), allInts (0));

    // expm1 (a): argument reduction by ln 2.
    constexpr float ln2Hi = 6.9313812256e-01f, ln2Lo = 9.0580006145e-06f, invLn2 = 1.4426950216e+00f;
    const Ints kGeneral = truncate (all (invLn2) * a + select (negative, all (-0.5f), all (0.5f)));
    const Floats tGeneral = toFloats (kGeneral);
    const Mask nearOne = lessThan (ha, allInts (0x3f851592));
    const Floats hi = select (nearOne, select (negative, a + all (ln2Hi), a - all (ln2Hi)), a - tGeneral * all (ln2Hi));
    const Floats lo = select (nearOne, select (negative, all (-ln2Lo), all (ln2Lo)), tGeneral * all (ln2Lo));
    const Ints kReduced = select (nearOne, select (negative, allInts (-1), allInts (1)), kGeneral);
    const Floats xReduced = hi - lo;
    const Floats cReduced = (hi - xReduced) - lo;

    const Mask reduced = greaterThan (ha, allInts (0x3eb17218));
    const Floats r = select (reduced, xReduced, a);
    const Floats c = select (reduced, cReduced, all (0.0f));
    const Ints k = select (reduced, kReduced, allInts (0));

    // The polynomial on the primary range.
    constexpr float q1 = -3.3333335072e-02f, q2 = 1.5873016091e-03f, q3 = -7.9365076090e-05f, q4 = 4.0082177293e-06f,
                    q5 = -2.0109921195e-07f;
    const Floats hfx = all (0.5f) * r;
    const Floats hxs = r * hfx;
    const Floats r1 = all (1.0f) + hxs * (all (q1) + hxs * (all (q2) + hxs * (all (q3) + hxs * (all (q4) + hxs * all (q5)))));
    const Floats t = all (3.0f) - r1 * hfx;
    const Floats e = hxs * ((r1 - t) / (all (6.0f) - r * t));

    // The reconstructions, by k.
    const Floats whenZero = r - (r * e - hxs);
    const Floats e2 = (r * (e - c) - c) - hxs;
    const Floats whenMinusOne = all (0.5f) * (r - e2) - all (0.5f);
    const Ints exponent = shiftLeft<23> (k);
    const Floats whenFar = fromBits (plus (bitsOf (all (1.0f) - (e2 - r)), exponent)) - all (1.0f);
    Floats m = whenFar; // k <= -2 (or k > 56)
    if constexpr (! belowOne)
    {
        const Floats whenOne = select (lessThan (r, all (-0.25f)), all (-2.0f) * (e2 - (r + all (0.5f))), all (1.0f) + all (2.0f) * (r - e2));
        const Floats twoToMinusK = fromBits (shiftLeft<23> (minus (allInts (0x7f), k)));
        const Floats whenBelow23 = fromBits (plus (bitsOf ((all (1.0f) - twoToMinusK) - (e2 - r)), exponent));
        const Floats whenAbove22 = fromBits (plus (bitsOf ((r - (e2 + twoToMinusK)) + all (1.0f)), exponent));
        const Mask far = either (lessThan (k, allInts (-1)), greaterThan (k, allInts (56)));
        m = select (far, whenFar, select (lessThan (k, allInts (23)), whenBelow23, whenAbove22));
        m = select (equal (k, allInts (1)), whenOne, m);
    }
    m = select (equal (k, allInts (-1)), whenMinusOne, m);
    m = select (equal (k, allInts (0)), whenZero, m);
    m = select (lessThan (ha, allInts (0x33000000)), a, m); // |a| < 2^-25: expm1 (a) is a

    if constexpr (belowOne)
    {
        const Floats z = negate (m) / (m + all (2.0f));
        return select (lessThan (jx, allInts (0)), negate (z), z);
    }
    Floats z = select (big, all (1.0f) - all (2.0f) / (m + all (2.0f)), negate (m) / (m + all (2.0f)));
    z = select (greaterThan (ix, allInts (0x41afffff)), all (1.0f - 1.0e-30f), z); // |x| >= 22
    z = select (lessThan (jx, allInts (0)), negate (z), z);
    z = select (lessThan (ix, allInts (0x24000000)), x * (all (1.0f) + x), z); // |x| < 2^-55
    return select (equal (ix, allInts (0)), x, z);
}

inline Floats tanhLanes (Floats x, int& fallback) noexcept
{
    using namespace wide;
    const Ints ix = bitAnd (bitsOf (x), allInts (0x7fffffff));
    const Mask usual = both (lessThan (ix, allInts (0x3f800000)), greaterThan (ix, allInts (0x23ffffff)));
    return laneBits (usual) == kAllLanes ? tanhLanes<true> (x, fallback) : tanhLanes<false> (x, fallback);
}

// pow (x, -0.5f) of a register of floats; fallback bits for lanes outside the
// positive normal floats and lanes near a rounding midpoint.
inline Floats inverseSqrtLanes (Floats x, int& fallback) noexcept
{
    using namespace wide;
    const Ints ix = bitsOf (x);
    const Mask outside = either (lessThan (ix, allInts (0x00800000)), greaterThan (ix, allInts (0x7f7fffff)));
    const auto inverse = [] (Doubles d) { return allDoubles (1.0) / squareRoot (d); };
    const Doubles low = inverse (lowHalf (x)), high = inverse (highHalf (x));

    // The 29 bits of the double below float precision; the midpoint is 2^28.
    // 0.002 float ulp holds every input where the two routes differ.
    constexpr int band = 1073742; // 0.002 * 2^29
    const Ints offset = minus (bitAnd (lowWords (low, high), allInts (0x1fffffff)), allInts (0x10000000));
    const Mask nearMidpoint = both (greaterThan (offset, allInts (-band - 1)), lessThan (offset, allInts (band + 1)));
    fallback = laneBits (either (outside, nearMidpoint));
    return toFloats (low, high);
}

struct SinesInDouble
{
    wide::Doubles low, high; // the first and second half of the phases
};

// sin (phase) of a register's width of phases in [0, 8) in double precision, within 2^-37.2 of
// the true value, relative. One reduction by pi, r = phase - q pi with
// |r| <= pi/2 (q pi's high part is exact, and so is the subtraction from the
// phase, which lies within a factor of two of it), then the Taylor series to
// r^15: the terms alternate and fall, so what is left out is below
// |r|^17 / 17!, and relative to |sin r| >= 2|r| / pi below
// (pi/2)^17 / 17! = 2^-37.26 over the whole range. Rounding in the double
// evaluation adds a few 2^-53, fused (AVX2) or not.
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
        constexpr double s1 = -0x1.5555555555555p-3, s2 = 0x1.1111111111111p-7, s3 = -0x1.a01a01a01a01ap-13,
                         s4 = 0x1.71de3a556c734p-19, s5 = -0x1.ae64567f544e4p-26, s6 = 0x1.6124613a86d09p-33,
                         s7 = -0x1.ae7f3e733b81fp-41;
        // Horner's rule, fused where the processor can: fewer roundings only
        // tighten the bound.
        const auto step = [&z] (Doubles t, double s) { return multiplyAdd (z, t, allDoubles (s)); };
        const Doubles tail = step (step (step (step (step (step (allDoubles (s7), s6), s5), s4), s3), s2), s1);
        return multiplyAdd (z * r, tail, r);
    };

    const Doubles pLow = loadDoubles (phases), pHigh = loadDoubles (phases + doubles);
    Doubles shiftedLow, shiftedHigh;
    const Doubles low = evaluate (pLow, shiftedLow), high = evaluate (pHigh, shiftedHigh);

    // Odd multiples of pi change the sign.
    const Mask odd = equal (bitAnd (lowWords (shiftedLow, shiftedHigh), allInts (1)), allInts (1));
    return { select (lowMask (odd), negate (low), low), select (highMask (odd), negate (high), high) };
}

// (float) sin (phase) of a register's width of phases in [0, 8); fallback bits
// for lanes near a rounding midpoint, with a result too small to judge, or
// outside that range.
inline Floats sineLanes (const double* phases, int& fallback) noexcept
{
    using namespace wide;
    const auto [sLow, sHigh] = sinesInDouble (phases);
    const Doubles pLow = loadDoubles (phases), pHigh = loadDoubles (phases + doubles);

    // Double ulps either side of the midpoint (2^28 in the low 29 bits): the
    // kernel's 2^-37.26 is at most 2^15.74 ulps of the result, the C
    // library's documented 1 ulp adds to it, and the band is twice that.
    constexpr int band = 1 << 17;
    const Ints offset = minus (bitAnd (lowWords (sLow, sHigh), allInts (0x1fffffff)), allInts (0x10000000));
    const Mask nearMidpoint = both (greaterThan (offset, allInts (-band - 1)), lessThan (offset, allInts (band + 1)));
    // |sine| below 2^-30, where the reduction's absolute error (2^-85) would
    // start to count.
    const Mask tiny = lessThan (bitAnd (highWords (sLow, sHigh), allInts (0x7ff00000)), allInts ((1023 - 30) << 20));
    // Phases outside [0, 8), NaN and infinities included.
    const Ints phaseHigh = highWords (pLow, pHigh);
    const Mask outside = either (lessThan (phaseHigh, allInts (0)), greaterThan (phaseHigh, allInts (0x401fffff)));
    fallback = laneBits (either (either (nearMidpoint, tiny), outside));
    return toFloats (sLow, sHigh);
}
} // namespace detail
} // namespace QARVEN_KERNELS
} // namespace exact
