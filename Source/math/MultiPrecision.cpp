// SPDX-License-Identifier: AGPL-3.0-or-later
// Fixed-point numbers of 9, 17 or 33 32-bit limbs: a whole part of 32 bits
// and 256, 512 or 1024 bits of fraction, most significant limb first. Each
// operation truncates, so each adds at most one unit of the last place (an
// "ulp" below) to the error of what it computes; the error bounds below count
// them. Plain integer arithmetic throughout: the results do not depend on the
// processor's floating-point unit, its mode or the C library.
#include "math/MultiPrecision.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace exact::mp
{
namespace
{
constexpr int kLimbs[] = { 9, 17, 33 };
constexpr int kMostLimbs = 33;

// pi and ln 2 to 1024 bits of fraction, truncated (32 limbs after the whole part).
constexpr std::uint32_t kPi[kMostLimbs] = { 0x00000003, 0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344, 0xa4093822, 0x299f31d0,
                                            0x082efa98, 0xec4e6c89, 0x452821e6, 0x38d01377, 0xbe5466cf, 0x34e90c6c, 0xc0ac29b7,
                                            0xc97c50dd, 0x3f84d5b5, 0xb5470917, 0x9216d5d9, 0x8979fb1b, 0xd1310ba6, 0x98dfb5ac,
                                            0x2ffd72db, 0xd01adfb7, 0xb8e1afed, 0x6a267e96, 0xba7c9045, 0xf12c7f99, 0x24a19947,
                                            0xb3916cf7, 0x0801f2e2, 0x858efc16, 0x636920d8, 0x71574e69 };
constexpr std::uint32_t kLn2[kMostLimbs] = { 0x00000000, 0xb17217f7, 0xd1cf79ab, 0xc9e3b398, 0x03f2f6af, 0x40f34326, 0x7298b62d,
                                             0x8a0d175b, 0x8baafa2b, 0xe7b87620, 0x6debac98, 0x559552fb, 0x4afa1b10, 0xed2eae35,
                                             0xc1382144, 0x27573b29, 0x1169b825, 0x3e96ca16, 0x224ae8c5, 0x1acbda11, 0x317c387e,
                                             0xb9ea9bc3, 0xb136603b, 0x256fa0ec, 0x7657f74b, 0x72ce87b1, 0x9d6548ca, 0xf5dfa6bd,
                                             0x38303248, 0x655fa187, 0x2f20e3a2, 0xda2d97c5, 0x0f3fd5c6 };

std::atomic<long long> widerCount { 0 }, evaluationCount { 0 };

template <int L> struct Fixed
{
    std::uint32_t limb[(size_t) L] {};
    bool negative = false;

    static constexpr int fractionBits = 32 * (L - 1);

    bool isZero() const noexcept
    {
        for (auto l : limb)
            if (l != 0)
                return false;
        return true;
    }
    // Bit `i` of the magnitude, counted from the least significant.
    int bit (int i) const noexcept { return (int) (limb[L - 1 - i / 32] >> (i % 32)) & 1; }
    int topBit() const noexcept
    {
        for (int i = 0; i < L; ++i)
            if (limb[i] != 0)
                return 32 * (L - 1 - i) + 31 - __builtin_clz (limb[i]);
        return -1;
    }
    // Bits [from, from + count) of the magnitude as a whole number, count <= 64.
    std::uint64_t bits (int from, int count) const noexcept
    {
        std::uint64_t v = 0;
        for (int i = count - 1; i >= 0; --i)
            v = (v << 1) | (std::uint64_t) (from + i >= 0 && from + i < 32 * L ? bit (from + i) : 0);
        return v;
    }
};

template <int L> Fixed<L> constant (const std::uint32_t (&digits)[kMostLimbs])
{
    Fixed<L> c;
    std::memcpy (c.limb, digits, sizeof c.limb);
    return c;
}

// A double's value, exactly where it has no bits below the last limb
// (otherwise truncated: one ulp). |x| < 2^32.
template <int L> Fixed<L> fromDouble (double x)
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    Fixed<L> f;
    f.negative = (b >> 63) != 0;
    const int field = (int) ((b >> 52) & 0x7ff);
    std::uint64_t m = b & ((std::uint64_t (1) << 52) - 1);
    if (field != 0)
        m |= std::uint64_t (1) << 52;
    // x = m 2^e; the ulp is 2^-fractionBits, so m's lowest bit lands at bit shift.
    const int shift = (field == 0 ? -1074 : field - 1075) + Fixed<L>::fractionBits;
    for (int i = 0; i < 53; ++i)
    {
        const int at = shift + i;
        if (((m >> i) & 1) != 0 && at >= 0 && at < 32 * L)
            f.limb[L - 1 - at / 32] |= std::uint32_t (1) << (at % 32);
    }
    return f;
}

template <int L> int compareMagnitudes (const Fixed<L>& a, const Fixed<L>& b) noexcept
{
    for (int i = 0; i < L; ++i)
        if (a.limb[i] != b.limb[i])
            return a.limb[i] < b.limb[i] ? -1 : 1;
    return 0;
}

template <int L> void addMagnitudes (const Fixed<L>& a, const Fixed<L>& b, Fixed<L>& out) noexcept
{
    std::uint64_t carry = 0;
    for (int i = L - 1; i >= 0; --i)
    {
        const std::uint64_t t = (std::uint64_t) a.limb[i] + b.limb[i] + carry;
        out.limb[i] = (std::uint32_t) t;
        carry = t >> 32;
    }
}

// a - b for |a| >= |b|.
template <int L> void subtractMagnitudes (const Fixed<L>& a, const Fixed<L>& b, Fixed<L>& out) noexcept
{
    std::int64_t borrow = 0;
    for (int i = L - 1; i >= 0; --i)
    {
        std::int64_t t = (std::int64_t) a.limb[i] - b.limb[i] - borrow;
        borrow = t < 0 ? 1 : 0;
        out.limb[i] = (std::uint32_t) (t + (borrow << 32));
    }
}

// Exact.
template <int L> Fixed<L> add (const Fixed<L>& a, const Fixed<L>& b) noexcept
{
    Fixed<L> out;
    if (a.negative == b.negative)
    {
        addMagnitudes (a, b, out);
        out.negative = a.negative;
    }
    else if (compareMagnitudes (a, b) >= 0)
    {
        subtractMagnitudes (a, b, out);
        out.negative = a.negative;
    }
    else
    {
        subtractMagnitudes (b, a, out);
        out.negative = b.negative;
    }
    return out;
}

template <int L> Fixed<L> negated (Fixed<L> a) noexcept
{
    a.negative = ! a.negative;
    return a;
}

template <int L> Fixed<L> subtract (const Fixed<L>& a, const Fixed<L>& b) noexcept { return add (a, negated (b)); }

// One ulp at most.
template <int L> Fixed<L> multiply (const Fixed<L>& a, const Fixed<L>& b) noexcept
{
    // The whole product, limb k weighing 2^(-32k); then the first L limbs.
    std::uint32_t product[(size_t) (2 * L)] {};
    for (int i = L - 1; i >= 0; --i)
    {
        std::uint64_t carry = 0;
        for (int j = L - 1; j >= 0; --j)
        {
            const std::uint64_t t = (std::uint64_t) a.limb[i] * b.limb[j] + product[i + j + 1] + carry;
            product[i + j + 1] = (std::uint32_t) t;
            carry = t >> 32;
        }
        product[i] = (std::uint32_t) carry;
    }
    // product[0] is beyond the whole part (values stay below 2^32).
    Fixed<L> out;
    std::memcpy (out.limb, product + 1, sizeof out.limb);
    out.negative = a.negative != b.negative && ! out.isZero();
    return out;
}

// Exact, for results below 2^32.
template <int L> Fixed<L> multiply (Fixed<L> a, std::uint32_t n) noexcept
{
    std::uint64_t carry = 0;
    for (int i = L - 1; i >= 0; --i)
    {
        const std::uint64_t t = (std::uint64_t) a.limb[i] * n + carry;
        a.limb[i] = (std::uint32_t) t;
        carry = t >> 32;
    }
    return a;
}

// One ulp at most.
template <int L> Fixed<L> divide (Fixed<L> a, std::uint32_t n) noexcept
{
    std::uint64_t remainder = 0;
    for (int i = 0; i < L; ++i)
    {
        const std::uint64_t t = (remainder << 32) | a.limb[i];
        a.limb[i] = (std::uint32_t) (t / n);
        remainder = t % n;
    }
    return a;
}

// Exact, for results below 2^32.
template <int L> Fixed<L> shiftedLeft (const Fixed<L>& a, int k) noexcept
{
    Fixed<L> out;
    out.negative = a.negative;
    for (int i = 0; i < 32 * L; ++i)
        if (a.bit (i) != 0 && i + k < 32 * L)
            out.limb[L - 1 - (i + k) / 32] |= std::uint32_t (1) << ((i + k) % 32);
    return out;
}

// The top 53 bits, for a first guess in double precision (values >= 2^-64).
template <int L> double approximate (const Fixed<L>& a) noexcept
{
    const int top = a.topBit();
    if (top < 0)
        return 0.0;
    const auto m = a.bits (top - 52, 53);
    double v = (double) m;
    // Scale by 2^(top - 52 - fractionBits), by exact powers of two.
    for (int e = top - 52 - Fixed<L>::fractionBits; e < 0; e += 32)
        v *= e <= -32 ? 0x1p-32 : 1.0 / (double) (std::uint64_t (1) << -e);
    for (int e = top - 52 - Fixed<L>::fractionBits; e > 0; e -= 32)
        v *= e >= 32 ? 0x1p32 : (double) (std::uint64_t (1) << e);
    return a.negative ? -v : v;
}

//==============================================================================
// Rounding: the value v * 2^scale, where v carries at most `error` ulps of
// error, to `precision` significant bits with exponents from `minExponent`
// (binary64 or binary32). False when v lies too close to a rounding boundary
// to decide.
struct Rounded
{
    std::uint64_t mantissa; // below 2^precision; a whole number of ulps
    int ulpExponent;        // the result is mantissa * 2^ulpExponent
};

template <int L> bool roundTo (const Fixed<L>& v, std::uint64_t error, int scale, int precision, int minExponent, Rounded& out) noexcept
{
    const int top = v.topBit();
    if (top < 0)
    {
        out = { 0, minExponent };
        return error == 0;
    }
    const int exponent = top - Fixed<L>::fractionBits + scale;
    const int ulpExponent = exponent - precision + 1 > minExponent - precision + 1 ? exponent - precision + 1 : minExponent - precision + 1;
    const int position = ulpExponent - scale + Fixed<L>::fractionBits; // the ulp's bit in v
    constexpr int errorBits = 48;
    if (position - 1 <= errorBits || error >= (std::uint64_t (1) << (errorBits - 1)))
        return false; // not enough bits below the rounding position
    const int half = position - 1;
    std::uint64_t mantissa = v.bits (position, 64 - 1 > top - position + 1 ? top - position + 1 : 63);
    const std::uint64_t low = v.bits (0, errorBits);
    bool middleAllOnes = true, middleAnySet = false;
    for (int i = errorBits; i < half; ++i)
    {
        const bool set = v.bit (i) != 0;
        middleAnySet = middleAnySet || set;
        middleAllOnes = middleAllOnes && set;
    }
    if (v.bit (half) != 0)
    {
        // Above the midpoint by (middle, low).
        if (! middleAnySet && low <= error)
            return false;
        ++mantissa;
    }
    else
    {
        // Below the midpoint by 2^half - (middle, low).
        if (middleAllOnes && (std::uint64_t (1) << errorBits) - low <= error)
            return false;
    }
    out = { mantissa, ulpExponent };
    return true;
}

// The bits of a binary64 or binary32 number from a rounded magnitude and sign.
std::uint64_t encode (Rounded r, bool negative, int precision, int exponentBits)
{
    if (r.mantissa >> precision != 0)
    {
        r.mantissa >>= 1;
        ++r.ulpExponent;
    }
    const int fieldBits = precision - 1;
    const int bias = (1 << (exponentBits - 1)) - 1;
    std::uint64_t bits;
    if (r.mantissa == 0)
        bits = 0;
    else if (r.mantissa >> fieldBits == 0)
        bits = r.mantissa; // subnormal: the ulp is the smallest
    else
    {
        const int field = r.ulpExponent + fieldBits + bias;
        if (field >= (1 << exponentBits) - 1)
            bits = (std::uint64_t) ((1 << exponentBits) - 1) << fieldBits; // infinity
        else
            bits = ((std::uint64_t) field << fieldBits) | (r.mantissa & ((std::uint64_t (1) << fieldBits) - 1));
    }
    return bits | ((std::uint64_t) (negative ? 1 : 0) << (fieldBits + exponentBits));
}

double toDouble (Rounded r, bool negative)
{
    const auto bits = encode (r, negative, 53, 11);
    double d;
    std::memcpy (&d, &bits, sizeof d);
    return d;
}

float toFloat (Rounded r, bool negative)
{
    const auto bits = (std::uint32_t) encode (r, negative, 24, 8);
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

//==============================================================================
// sin (x) for |x| < 2^20, with its error in ulps: x reduced by the nearest
// multiple q of pi (q ulps from pi's truncation, exact otherwise), then the
// Taylor series of the remainder r (|r| <= pi/2 + 2^-20), each term from the
// last by one multiplication and two divisions, until the terms vanish.
template <int L> Fixed<L> sineOf (Fixed<L> x, std::uint64_t& error) noexcept
{
    const double approx = approximate (x);
    const auto q = (std::uint32_t) ((approx < 0 ? -approx : approx) * 0.31830988618379067 + 0.5);
    const bool negativeX = x.negative;
    x.negative = false;
    Fixed<L> r = subtract (x, multiply (constant<L> (kPi), q));
    const Fixed<L> r2 = multiply (r, r);
    Fixed<L> sum = r, term = r;
    int terms = 0;
    for (std::uint32_t n = 1; ! term.isZero(); ++n, ++terms)
    {
        term = divide (divide (multiply (term, r2), 2 * n), 2 * n + 1);
        sum = (n % 2 == 1) ? subtract (sum, term) : add (sum, term);
    }
    // sin (x) = (-1)^q sin (r), and sine is odd.
    sum.negative = (sum.negative != ((q & 1) != 0)) != negativeX && ! sum.isZero();
    error = q + 1 + 4 * (std::uint64_t) terms + 4;
    return sum;
}

// exp (x) = 2^k e^r, with r = x - k ln 2 (|k| ulps) and the Taylor series of
// e^r (|r| <= 0.35), each term from the last by a multiplication and a
// division. Returns e^r; k goes to `scale`.
template <int L> Fixed<L> exponentialOf (const Fixed<L>& x, double approx, int& scale, std::uint64_t& error) noexcept
{
    const double kd = approx * 1.4426950408889634 + (approx < 0 ? -0.5 : 0.5);
    const int k = (int) kd;
    scale = k;
    const Fixed<L> kTimesLn2 = multiply (constant<L> (kLn2), (std::uint32_t) (k < 0 ? -k : k));
    const Fixed<L> r = k < 0 ? add (x, kTimesLn2) : subtract (x, kTimesLn2);
    Fixed<L> one;
    one.limb[0] = 1;
    Fixed<L> sum = add (one, r), term = r;
    int terms = 0;
    for (std::uint32_t n = 2; ! term.isZero(); ++n, ++terms)
    {
        term = divide (multiply (term, r), n);
        sum = add (sum, term);
    }
    error = (std::uint64_t) (k < 0 ? -k : k) + 2 * (std::uint64_t) terms + 4;
    return sum;
}

// 1 / d for 2 <= d < 2^32, by Newton's iteration y += y (1 - d y) from
// a double's guess: each step squares the relative error, and once it is
// below an ulp, what is left is the steps' own truncations.
template <int L> Fixed<L> reciprocal (const Fixed<L>& d, std::uint64_t& error) noexcept
{
    Fixed<L> y = fromDouble<L> (1.0 / approximate (d));
    Fixed<L> one;
    one.limb[0] = 1;
    for (int bits = 50; bits < 2 * Fixed<L>::fractionBits; bits *= 2)
        y = add (y, multiply (y, subtract (one, multiply (d, y))));
    error = 8;
    return y;
}

//==============================================================================
// Runs `attempt` at 256 bits, then 512 and 1024 until it decides.
template <typename Attempt> auto decide (Attempt attempt)
{
    Rounded r {};
    evaluationCount.fetch_add (1, std::memory_order_relaxed);
    if (attempt (std::integral_constant<int, kLimbs[0]> {}, r))
        return r;
    widerCount.fetch_add (1, std::memory_order_relaxed);
    if (attempt (std::integral_constant<int, kLimbs[1]> {}, r))
        return r;
    attempt (std::integral_constant<int, kLimbs[2]> {}, r); // decides all the tests have met
    return r;
}

bool isNaN (double x) { return __builtin_isnan (x); }

// sin x rounded to `precision` bits (a double's or a float's), its sign apart.
Rounded roundedSine (double x, int precision, int minExponent, bool& negative) noexcept
{
    return decide ([&] (auto limbs, Rounded& out) {
        constexpr int L = decltype (limbs)::value;
        std::uint64_t error = 0;
        const auto s = sineOf (fromDouble<L> (x), error);
        negative = s.negative;
        return roundTo (s, error, 0, precision, minExponent, out);
    });
}
} // namespace

double sine (double phase) noexcept
{
    const double a = phase < 0 ? -phase : phase;
    if (isNaN (phase) || a >= 0x1p20)
        return std::numeric_limits<double>::quiet_NaN();
    // Below 2^-26, x^3 / 6 is under a quarter ulp of x: sin x rounds to x.
    if (a < 0x1p-26)
        return phase;
    bool negative = false;
    const auto r = roundedSine (phase, 53, -1022, negative);
    return toDouble (r, negative);
}

float sine (float x) noexcept
{
    const float a = x < 0 ? -x : x;
    if (__builtin_isnan (x))
        return x;
    if (a < 0x1p-12f)
        return x; // x^3 / 6 is under a quarter ulp of x
    bool negative = false;
    const auto r = roundedSine ((double) x, 24, -126, negative);
    return toFloat (r, negative);
}

float cosine (float x) noexcept
{
    if (__builtin_isnan (x))
        return x;
    bool negative = false;
    const auto r = decide ([&] (auto limbs, Rounded& out) {
        constexpr int L = decltype (limbs)::value;
        std::uint64_t error = 0;
        // cos x = sin (pi/2 - |x|): halving pi's truncation adds an ulp.
        const float a = x < 0 ? -x : x;
        const auto s = sineOf (subtract (divide (constant<L> (kPi), 2), fromDouble<L> ((double) a)), error);
        negative = s.negative;
        return roundTo (s, error + 2, 0, 24, -126, out);
    });
    return toFloat (r, negative);
}

float tanh (float x) noexcept
{
    const float a = x < 0 ? -x : x;
    if (__builtin_isnan (x))
        return x;
    if (a < 0x1p-12f)
        return x; // x^3 / 3 is under a quarter ulp of x
    if (a >= 10.0f)
        return x < 0 ? -1.0f : 1.0f; // 1 - tanh 10 is below 2^-27
    const auto r = decide ([&] (auto limbs, Rounded& out) {
        constexpr int L = decltype (limbs)::value;
        // tanh a = (e^2a - 1) / (e^2a + 1), with e^2a below 2^29.
        std::uint64_t expError = 0, recipError = 0;
        int k = 0;
        const auto twoA = fromDouble<L> (2.0 * (double) a);
        const auto eToR = exponentialOf (twoA, 2.0 * (double) a, k, expError);
        const auto e = shiftedLeft (eToR, k);
        Fixed<L> one;
        one.limb[0] = 1;
        const auto t = multiply (subtract (e, one), reciprocal (add (e, one), recipError));
        // e's error grows by 2^k as it is shifted, and the quotient's
        // sensitivity to it, 2 / (e + 1)^2, falls by more (e >= 2^k / 2):
        // 8 times e^r's error at most. The reciprocal's error is multiplied
        // by e - 1; the product adds an ulp.
        const auto spread = (std::uint64_t) approximate (e) + 2;
        return roundTo (t, 8 * expError + recipError * spread + 2, 0, 24, -126, out);
    });
    return toFloat (r, x < 0);
}

double exp (double x) noexcept
{
    if (isNaN (x))
        return x;
    if (x > 709.8)
        return std::numeric_limits<double>::infinity(); // beyond DBL_MAX + half an ulp
    if (x < -745.14)
        return 0.0; // below half the smallest subnormal
    // Below 2^-60, e^x is within 2^-59 of 1: it rounds to 1.
    if ((x < 0 ? -x : x) < 0x1p-60)
        return 1.0;
    const auto r = decide ([&] (auto limbs, Rounded& out) {
        constexpr int L = decltype (limbs)::value;
        std::uint64_t error = 0;
        int k = 0;
        const auto e = exponentialOf (fromDouble<L> (x), x, k, error);
        return roundTo (e, error, k, 53, -1022, out);
    });
    return toDouble (r, false);
}

long long widerEvaluations() noexcept { return widerCount.load (std::memory_order_relaxed); }
long long evaluations() noexcept { return evaluationCount.load (std::memory_order_relaxed); }
} // namespace exact::mp
