// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The wet chain's stages for both channels at once, in one register of four
// lanes, free of the framework so that the wet path's compilation for each
// instruction set (WetPath.h) can use them.
//
// Layout: lane 0 holds the left channel, lane 1 the right; lanes 2 and 3 are
// carried along and never read, unless a caller puts a second pair there.
// Every lane performs exactly the operations of the one-channel chain, in the
// same order, so each channel's result is the same to the last bit; the
// register only lets the channels share each instruction (most usefully the
// divisions). The saturator's tanh and the compressor's pow come in
// precomputed (ExactMath.h).
#include "engine/WetState.h"
#include "math/Lanes.h"

namespace wet
{
inline constexpr float kLevelFloor = 0.0001f;
inline constexpr float kReferenceLevel = 0.15f;
inline constexpr float kCompressorExponent = -0.5f;
inline constexpr float kMinGain = 0.25f;
inline constexpr float kMaxGain = 4.0f;
inline constexpr float kSaturatorBias = 0.06f;
inline constexpr float kSaturatorDrive = 0.45f;
inline constexpr float kLowLift = 1.2f - 1.0f; // 0.20000005 in single precision, by design
inline constexpr float kDcPole = 0.999f;
inline constexpr float kMainWeight = 0.85f;
inline constexpr float kSlowWeight = 0.15f;

inline namespace QARVEN_KERNELS
{
using Lanes = lanes::Floats;
using lanes::all;

inline Lanes pair (float left, float right) { return lanes::set (left, right, 0.0f, 0.0f); }
inline float left (Lanes v) { return lanes::lane0 (v); }
inline float right (Lanes v) { return lanes::lane1 (v); }

// jlimit (lo, hi, v), NaN included: minimum and maximum return their second
// operand when the comparison fails, as jlimit returns v.
inline Lanes limit (Lanes lo, Lanes hi, Lanes v) { return lanes::maximum (lo, lanes::minimum (hi, v)); }

// The stages of WetState.h over registers, with the operations of each.
// (A register type loses only its may-alias attribute as a template argument;
// the record's bytes come in by memcpy.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
using OnePoles = OnePoleOf<Lanes>;
using Followers = FollowerOf<Lanes>;
using DcBlockers = DcBlockerOf<Lanes>;
using Stages = StagesOf<Lanes>;
#pragma GCC diagnostic pop
static_assert (sizeof (Stages) == sizeof (StagesOf<Stereo>), "the registers take the record's bytes as they are");

// One-pole lowpass: the state moves towards the input by coef.
inline Lanes lowpass (OnePoles& f, Lanes in) { return f.state = f.state + (in - f.state) * f.coef; }

// The level follower's step.
inline Lanes follow (Followers& f, Lanes in)
{
    // c * envelope + (1 - c) * r for both coefficients, then the one the
    // comparison picks: the same value as picking c first, and the
    // comparison no longer delays the arithmetic.
    const Lanes r = lanes::magnitude (in);
    const auto towards = [&] (Lanes c) { return c * f.envelope + (all (1.0f) - c) * r; };
    return f.envelope = lanes::select (lanes::greaterThan (r, f.envelope), towards (f.attackCoef), towards (f.releaseCoef));
}

// A detector's envelope as the level its gain comes from: the compressor's
// gain is this level raised to kCompressorExponent.
inline Lanes level (Lanes envelope) { return (envelope + all (kLevelFloor)) / all (kReferenceLevel); }

// The expander's gain applied to what the output lowpasses give.
inline Lanes expanded (Followers& expander, Lanes u) { return limit (all (kMinGain), all (kMaxGain), level (follow (expander, u))) * u; }

// The bass lift: the signal plus a share of its own lowpass.
inline Lanes bassLifted (OnePoles& bass, Lanes z) { return z + all (kLowLift) * lowpass (bass, z); }

// First-order DC blocker.
inline Lanes blockDc (DcBlockers& d, Lanes b)
{
    const Lanes y = (b - d.prevInput) + all (kDcPole) * d.prevOutput;
    d.prevInput = b;
    d.prevOutput = y;
    return y;
}

// The terms of a third-order Lagrange read for a register of delays (any:
// both channels of one sample, or one channel of four or eight samples): the
// whole samples to step back after the delay line's clamping and its shift of
// one sample into the fraction, the fraction, and the four weights.
struct LagrangeTerms
{
    lanes::Ints whole;
    Lanes frac, c1, c2, c3, c4;
};
#if defined(__AVX2__)
struct WideLagrangeTerms
{
    wide::Ints whole;
    wide::Floats frac, c1, c2, c3, c4;
};
#endif

namespace detail
{
// A register of v, of four lanes or eight.
template <typename F> F splat (float v);
template <> inline lanes::Floats splat<lanes::Floats> (float v) { return lanes::all (v); }
template <typename I> I splatInts (int v);
template <> inline lanes::Ints splatInts<lanes::Ints> (int v) { return lanes::allInts (v); }
#if defined(__AVX2__)
template <> inline wide::Floats splat<wide::Floats> (float v) { return wide::all (v); }
template <> inline wide::Ints splatInts<wide::Ints> (int v) { return wide::allInts (v); }
#endif
} // namespace detail

// For four lanes or, with AVX2, eight: the same operations lane by lane.
template <typename Terms, typename F> inline Terms lagrangeTermsOf (F delays, float maximumDelay)
{
    using namespace lanes;
    using namespace wide;
    using detail::splat;
    const F d = maximum (splat<F> (0.0f), minimum (splat<F> (maximumDelay), delays));
    auto whole = truncate (d); // floor: the delay is never negative
    F frac = d - toFloats (whole);
    const auto shift = both (lessThan (frac, splat<F> (2.0f)), positive (whole));
    frac = select (shift, frac + splat<F> (1.0f), frac);
    whole = decrementWhere (shift, whole);

    const F d1 = frac - splat<F> (1.f);
    const F d2 = frac - splat<F> (2.f);
    const F d3 = frac - splat<F> (3.f);
    return { whole,
             frac,
             negate (d1) * d2 * d3 / splat<F> (6.f),
             d2 * d3 * splat<F> (0.5f),
             negate (d1) * d3 * splat<F> (0.5f),
             d1 * d2 / splat<F> (6.f) };
}

inline LagrangeTerms lagrangeTerms (Lanes delays, float maximumDelay) { return lagrangeTermsOf<LagrangeTerms> (delays, maximumDelay); }

// The Lagrange read of both channels, left in lane 0 and right in lane 1,
// from the four samples each channel's read starts at, the fraction as a
// (left, right) pair and the weights packed as (c1, c1, c2, c2) and
// (c3, c3, c4, c4), left before right: c1 l0 + frac (c2 l1 + c3 l2 + c4 l3),
// two multiplies for the four products of both channels, the sums in that
// order. Lanes 2 and 3 are zero.
inline Lanes readLagrange (const float* fromLeft, const float* fromRight, Lanes frac, Lanes c12, Lanes c34)
{
    const Lanes l = lanes::load (fromLeft);
    const Lanes r = lanes::load (fromRight);
    const Lanes p = lanes::interleaveLow (l, r) * c12;  // l0 c1, r0 c1, l1 c2, r1 c2
    const Lanes q = lanes::interleaveHigh (l, r) * c34; // l2 c3, r2 c3, l3 c4, r3 c4
    const Lanes sum = (lanes::highHalves (p, p) + q) + lanes::highHalves (q, q);
    return lanes::lowHalves (p + frac * sum, all (0.0f));
}

// The same from terms with each weight as a (left, right) pair.
inline Lanes readLagrange (const float* fromLeft, const float* fromRight, const LagrangeTerms& t)
{
    return readLagrange (fromLeft, fromRight, t.frac, lanes::lowHalves (t.c1, t.c2), lanes::lowHalves (t.c3, t.c4));
}

// The same read for four samples of one channel at once: rows[k] is where
// sample k's read starts, and the terms are those four samples'. The same
// products and sums as above, lane by lane.
inline Lanes readLagrange (const float* const rows[4], const LagrangeTerms& t)
{
    Lanes x0 = lanes::load (rows[0]), x1 = lanes::load (rows[1]), x2 = lanes::load (rows[2]), x3 = lanes::load (rows[3]);
    lanes::transpose (x0, x1, x2, x3); // xk: the k-th stored sample of each read
    return x0 * t.c1 + t.frac * ((x1 * t.c2 + x2 * t.c3) + x3 * t.c4);
}

#if defined(__AVX2__)
// The same for eight samples of one channel, in one register.
inline wide::Floats readLagrange (const float* const rows[8], const WideLagrangeTerms& t)
{
    wide::Floats x0 = wide::loadFours (rows[0], rows[4]), x1 = wide::loadFours (rows[1], rows[5]), x2 = wide::loadFours (rows[2], rows[6]),
                 x3 = wide::loadFours (rows[3], rows[7]);
    wide::transposeFours (x0, x1, x2, x3);
    return x0 * t.c1 + t.frac * ((x1 * t.c2 + x2 * t.c3) + x3 * t.c4);
}
#endif

// What enters the chain's input lowpass: the saturated sample, less the offset
// that makes a zero input come out as exactly zero, scaled back by the drive
// and by the compressor's gain (its level raised to kCompressorExponent).
template <typename F> inline F compressedInputOf (F saturated, F powered, float saturatorOffset)
{
    using namespace lanes;
    using namespace wide;
    using detail::splat;
    const F g = maximum (splat<F> (kMinGain), minimum (splat<F> (kMaxGain), powered));
    return (saturated - splat<F> (saturatorOffset)) / splat<F> (kSaturatorDrive) * g;
}
inline Lanes compressedInput (Lanes saturated, Lanes powered, float saturatorOffset)
{
    return compressedInputOf (saturated, powered, saturatorOffset);
}

// The saturator's argument for one channel: biased so that positive and
// negative peaks saturate differently (tanh of it is the saturated sample).
inline float saturatorDrive (float x) { return (x + kSaturatorBias) * kSaturatorDrive; }
} // namespace QARVEN_KERNELS
} // namespace wet
