#pragma once

// The C library's functions the wet chain calls per sample, four values at a
// time, returning exactly what the C library returns on this machine:
// - tanh: the C library's single-precision algorithm (reduction by ln 2, the
//   expm1 polynomial, its reconstructions), the same float operations in the
//   same order, lane by lane;
// - pow (x, -0.5f): 1 / sqrt in double precision, rounded to float, except
//   where that double lies so close to the midpoint between two floats that
//   the two could round apart;
// - (float) sin (phase): a double-precision sine within 2 ulp of the true
//   value, rounded to float, except within 4 double ulps of a midpoint (our
//   2 ulp plus the C library's documented 1 ulp, and one to spare).
// The exceptions, and inputs outside each kernel's range (infinities, NaN,
// negative or subnormal powers), take the C library's own value. Exhaustive
// runs over every float (tanh, pow) and a high-precision reference (sine) in
// tests/exact/ are the proof, for the C library the tests run against (the
// x86-64 one picks some variants by processor at run time). A kernel stands in
// for the C library only where such a run has passed: on x86-64 with glibc
// 2.36 (Debian 12) all three, with glibc 2.41 (Debian 13) pow and the sine,
// since its tanhf is a new, correctly rounded one that the tanh kernel does
// not follow. Elsewhere (AArch64, whose C library rounds differently, and
// C libraries not yet checked) the engine calls the C library itself. A build
// keeps the choice it was made with wherever it runs.
#include "Lanes.h"

#include <cmath>

namespace exact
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
using lanes::Floats;
using lanes::Ints;

// tanh of four floats; `fallback` gets a bit per lane that needs the C library
// (infinities, NaN). With `belowOne`, every lane is known to lie in
// 2^-55 <= |x| < 1, where expm1's argument is in (-2, 0) and only three of its
// reconstructions can occur: the saturator's usual case, and a cheaper one.
template <bool belowOne>
inline Floats tanh4 (Floats x, int& fallback) noexcept
{
    using namespace lanes;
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

inline Floats tanh4 (Floats x, int& fallback) noexcept
{
    using namespace lanes;
    const Ints ix = bitAnd (bitsOf (x), allInts (0x7fffffff));
    const Mask usual = both (lessThan (ix, allInts (0x3f800000)), greaterThan (ix, allInts (0x23ffffff)));
    return laneBits (usual) == 0xf ? tanh4<true> (x, fallback) : tanh4<false> (x, fallback);
}

// pow (x, -0.5f) of four floats; fallback bits for lanes outside the positive
// normal floats and lanes near a rounding midpoint.
inline Floats inverseSqrt4 (Floats x, int& fallback) noexcept
{
    using namespace lanes;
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
    lanes::Doubles low, high; // phases 0 and 1, 2 and 3
};

// sin (phase) of four phases in double precision, within 2 ulp.
inline SinesInDouble sinesInDouble (const double* phases) noexcept
{
    using namespace lanes;
    constexpr double pio2Part1 = 0x1.921fb544p+0; // 33 bits: q * part is exact for q <= 4
    constexpr double pio2Part2 = 0x1.0b4611a6p-34;
    constexpr double pio2Part3 = 0x1.3198a2e037073p-69;
    constexpr double twoOverPi = 0x1.45f306dc9c883p-1;
    constexpr double roundingShift = 0x1.8p52; // leaves the nearest whole number in the low word

    struct Reduced
    {
        Doubles shifted, sin, cos;
    };
    const auto evaluate = [] (Doubles p) {
        const Doubles shifted = p * allDoubles (twoOverPi) + allDoubles (roundingShift);
        const Doubles q = shifted - allDoubles (roundingShift);
        const Doubles r = ((p - q * allDoubles (pio2Part1)) - q * allDoubles (pio2Part2)) - q * allDoubles (pio2Part3);
        const Doubles z = r * r;

        constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03, s3 = -1.98412698298579493134e-04,
                         s4 = 2.75573137070700676789e-06, s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
        const Doubles sinTail = allDoubles (s2) + z * (allDoubles (s3) + z * (allDoubles (s4) + z * (allDoubles (s5) + z * allDoubles (s6))));
        const Doubles sinR = r + (z * r) * (allDoubles (s1) + z * sinTail);

        constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03, c3 = 2.48015872894767294178e-05,
                         c4 = -2.75573143513906633035e-07, c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
        const Doubles cosTail = z * (allDoubles (c1) + z * (allDoubles (c2) + z * (allDoubles (c3) + z * (allDoubles (c4) + z * (allDoubles (c5) + z * allDoubles (c6))))));
        const Doubles halfZ = allDoubles (0.5) * z;
        const Doubles w = allDoubles (1.0) - halfZ;
        const Doubles cosR = w + (((allDoubles (1.0) - w) - halfZ) + z * cosTail);
        return Reduced { shifted, sinR, cosR };
    };

    const Doubles pLow = loadDoubles (phases), pHigh = loadDoubles (phases + 2);
    const Reduced low = evaluate (pLow), high = evaluate (pHigh);

    // Quadrant: odd ones take the cosine, the third and fourth change sign.
    const Ints quadrant = lowWords (low.shifted, high.shifted);
    const Mask odd = equal (bitAnd (quadrant, allInts (1)), allInts (1));
    const Mask flip = equal (bitAnd (quadrant, allInts (2)), allInts (2));
    const auto pick = [&] (const Reduced& h, DoubleMask isOdd, DoubleMask isFlipped) {
        const Doubles v = select (isOdd, h.cos, h.sin);
        return select (isFlipped, negate (v), v);
    };
    return { pick (low, lowMask (odd), lowMask (flip)), pick (high, highMask (odd), highMask (flip)) };
}

// (float) sin (phase) of four phases in [0, 8); fallback bits for lanes near a
// rounding midpoint, with a result too small to judge, or outside that range.
inline Floats sine4 (const double* phases, int& fallback) noexcept
{
    using namespace lanes;
    const auto [sLow, sHigh] = sinesInDouble (phases);
    const Doubles pLow = loadDoubles (phases), pHigh = loadDoubles (phases + 2);

    constexpr int band = 4; // double ulps either side of the midpoint (2^28 in the low 29 bits)
    const Ints offset = minus (bitAnd (lowWords (sLow, sHigh), allInts (0x1fffffff)), allInts (0x10000000));
    const Mask nearMidpoint = both (greaterThan (offset, allInts (-band - 1)), lessThan (offset, allInts (band + 1)));
    // |sine| below 2^-100, where float rounding nears the subnormals.
    const Mask tiny = lessThan (bitAnd (highWords (sLow, sHigh), allInts (0x7ff00000)), allInts ((1023 - 100) << 20));
    // Phases outside [0, 8), NaN and infinities included.
    const Ints phaseHigh = highWords (pLow, pHigh);
    const Mask outside = either (lessThan (phaseHigh, allInts (0)), greaterThan (phaseHigh, allInts (0x401fffff)));
    fallback = laneBits (either (either (nearMidpoint, tiny), outside));
    return toFloats (sLow, sHigh);
}
} // namespace detail

// out[i] = std::tanh (in[i]); returns how many values took the C library's path.
int tanh (const float* in, float* out, int n) noexcept;
// out[i] = std::pow (in[i], -0.5f); likewise.
int inverseSqrt (const float* in, float* out, int n) noexcept;
// out[i] = (float) std::sin (phases[i]); likewise.
int sine (const double* phases, float* out, int n) noexcept;
} // namespace exact
