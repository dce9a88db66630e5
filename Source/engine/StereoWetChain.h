#pragma once

// The wet chain for both channels at once, in one register of four lanes.
//
// Layout: lane 0 holds the left channel, lane 1 the right; lanes 2 and 3 are
// carried along and never read. Every lane performs exactly the operations of
// the one-channel chain, in the same order, so each channel's result is the
// same to the last bit; the register only lets the two channels share each
// instruction (most usefully the divisions). The saturator's tanh and the
// compressor's pow come in precomputed (ExactMath.h), and the delay line is
// written and read per lane.
#include "engine/DelayLines.h"
#include "math/Kernels.h"
#include "math/Lanes.h"
#include "engine/QARVENEngine.h"

#include <algorithm>
#include <cmath>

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

using Lanes = lanes::Floats;
using lanes::all;

inline Lanes pair (float left, float right) { return lanes::set (left, right, 0.0f, 0.0f); }
inline float left (Lanes v) { return lanes::lane0 (v); }
inline float right (Lanes v) { return lanes::lane1 (v); }

// jlimit (lo, hi, v), NaN included: minimum and maximum return their second
// operand when the comparison fails, as jlimit returns v.
inline Lanes limit (Lanes lo, Lanes hi, Lanes v) { return lanes::maximum (lo, lanes::minimum (hi, v)); }

// One-pole lowpass: the state moves towards the input by coef.
struct OnePoles
{
    Lanes coef, state;
    Lanes operator() (Lanes in) { return state = state + (in - state) * coef; }
};

// Level follower with separate memories for rising and falling input.
struct Followers
{
    Lanes attack, release, envelope;
    Lanes operator() (Lanes in)
    {
        // c * envelope + (1 - c) * r for both coefficients, then the one the
        // comparison picks: the same value as picking c first, and the
        // comparison no longer delays the arithmetic.
        const Lanes r = lanes::magnitude (in);
        const auto towards = [&] (Lanes c) { return c * envelope + (all (1.0f) - c) * r; };
        return envelope = lanes::select (lanes::greaterThan (r, envelope), towards (attack), towards (release));
    }
};

// The terms of a third-order Lagrange read for four delays (any four: both
// channels of one sample, or one channel of four samples): the whole samples
// to step back after the delay line's clamping and its shift of one sample
// into the fraction, the fraction, and the four weights.
struct LagrangeTerms
{
    lanes::Ints whole;
    Lanes frac, c1, c2, c3, c4;
};

inline LagrangeTerms lagrangeTerms (Lanes delays, float maximumDelay)
{
    const Lanes d = limit (all (0.0f), all (maximumDelay), delays);
    lanes::Ints whole = lanes::truncate (d); // floor: the delay is never negative
    Lanes frac = d - lanes::toFloats (whole);
    const auto shift = lanes::both (lanes::lessThan (frac, all (2.0f)), lanes::positive (whole));
    frac = lanes::select (shift, frac + all (1.0f), frac);
    whole = lanes::decrementWhere (shift, whole);

    const Lanes d1 = frac - all (1.f);
    const Lanes d2 = frac - all (2.f);
    const Lanes d3 = frac - all (3.f);
    return { whole,
             frac,
             lanes::negate (d1) * d2 * d3 / all (6.f),
             d2 * d3 * all (0.5f),
             lanes::negate (d1) * d3 * all (0.5f),
             d1 * d2 / all (6.f) };
}

// The Lagrange read of both channels, left in lane 0 and right in lane 1,
// from each channel's whole samples, the fraction as a (left, right) pair and
// the weights packed as (c1, c1, c2, c2) and (c3, c3, c4, c4), left before
// right: c1 l0 + frac (c2 l1 + c3 l2 + c4 l3), two multiplies for the four
// products of both channels, the sums in that order. Lanes 2 and 3 are zero.
inline Lanes readLagrange (const DelayLines& delay, int wholeLeft, int wholeRight, Lanes frac, Lanes c12, Lanes c34)
{
    const Lanes l = lanes::load (delay.newest (0) + wholeLeft);
    const Lanes r = lanes::load (delay.newest (1) + wholeRight);
    const Lanes p = lanes::interleaveLow (l, r) * c12;  // l0 c1, r0 c1, l1 c2, r1 c2
    const Lanes q = lanes::interleaveHigh (l, r) * c34; // l2 c3, r2 c3, l3 c4, r3 c4
    const Lanes sum = (lanes::highHalves (p, p) + q) + lanes::highHalves (q, q);
    return lanes::lowHalves (p + frac * sum, all (0.0f));
}

// The same from terms with each weight as a (left, right) pair.
inline Lanes readLagrange (const DelayLines& delay, int wholeLeft, int wholeRight, const LagrangeTerms& t)
{
    return readLagrange (delay, wholeLeft, wholeRight, t.frac, lanes::lowHalves (t.c1, t.c2), lanes::lowHalves (t.c3, t.c4));
}

// What the saturator gives a zero sample, subtracted from every saturated
// sample. Worked out at run time through the same tanh as every sample, so
// that a zero input saturates to exactly zero (a residue would keep the chain
// from ever coming to rest) whatever a compiler would fold a constant to. The
// volatile zero keeps it from folding this one, also across files.
inline float saturatorOffset() noexcept
{
    const volatile float zero = 0.0f;
    float drive[4], saturated[4];
    std::fill (drive, drive + 4, (zero + kSaturatorBias) * kSaturatorDrive);
    exact::tanh (drive, saturated, 4);
    return saturated[0];
}

// What enters the chain's input lowpass: the saturated sample, less the offset
// that makes a zero input come out as exactly zero, scaled back by the drive
// and by the compressor's gain (its level raised to kCompressorExponent).
inline Lanes compressedInput (Lanes saturated, Lanes powered, float saturatorOffset)
{
    const Lanes g = limit (all (kMinGain), all (kMaxGain), powered);
    return (saturated - all (saturatorOffset)) / all (kSaturatorDrive) * g;
}

// The chain's memories and coefficients, loaded from the engine's per-channel
// records for one run of samples and stored back after it.
struct StereoWetChain
{
    OnePoles input, output1, output2, bass;
    Followers compressor, expander;
    Lanes dcInput, dcOutput;

    explicit StereoWetChain (const QARVENEngine& e)
        : input (onePoles (e.inputLowpass[0], e.inputLowpass[1])),
          output1 (onePoles (e.outputLowpass[0], e.outputLowpass[2])),
          output2 (onePoles (e.outputLowpass[1], e.outputLowpass[3])),
          bass (onePoles (e.bassLowpass[0], e.bassLowpass[1])),
          compressor (followers (e.compressor[0], e.compressor[1])),
          expander (followers (e.expander[0], e.expander[1])),
          dcInput (pair (e.dcBlocker[0].prevInput, e.dcBlocker[1].prevInput)),
          dcOutput (pair (e.dcBlocker[0].prevOutput, e.dcBlocker[1].prevOutput))
    {
    }

    void storeInto (QARVENEngine& e) const
    {
        storeState (input, e.inputLowpass[0], e.inputLowpass[1]);
        storeState (output1, e.outputLowpass[0], e.outputLowpass[2]);
        storeState (output2, e.outputLowpass[1], e.outputLowpass[3]);
        storeState (bass, e.bassLowpass[0], e.bassLowpass[1]);
        e.compressor[0].envelope = left (compressor.envelope);
        e.compressor[1].envelope = right (compressor.envelope);
        e.expander[0].envelope = left (expander.envelope);
        e.expander[1].envelope = right (expander.envelope);
        e.dcBlocker[0] = { left (dcInput), left (dcOutput) };
        e.dcBlocker[1] = { right (dcInput), right (dcOutput) };
    }

    // The compressor's level detector for one sample; the gain is this level
    // raised to kCompressorExponent.
    Lanes compressorLevel (Lanes x) { return (compressor (x) + all (kLevelFloor)) / all (kReferenceLevel); }

    // The saturator's argument for one channel: biased so that positive and
    // negative peaks saturate differently (tanh of it is the saturated sample).
    static float saturatorDrive (float x) { return (x + kSaturatorBias) * kSaturatorDrive; }

    // One oversampled sample of both channels from its compressed input: the
    // lowpassed delay line, output lowpasses, expander, bass lift, DC blocker,
    // wet gain.
    // The read's fraction as a (left, right) pair and its weights packed as
    // readLagrange takes them.
    Lanes process (Lanes compressed, int wholeLeft, int wholeRight, Lanes frac, Lanes c12, Lanes c34, float wetGain, DelayLines& delay)
    {
        const Lanes in = input (compressed);
        delay.push (0, left (in));
        delay.push (1, right (in));
        const Lanes w = readLagrange (delay, wholeLeft, wholeRight, frac, c12, c34);

        const Lanes u = output2 (output1 (w));
        // Expander, bass lift, DC blocker.
        const Lanes z = limit (all (kMinGain), all (kMaxGain), (expander (u) + all (kLevelFloor)) / all (kReferenceLevel)) * u;
        const Lanes b = z + all (kLowLift) * bass (z);
        const Lanes y = (b - dcInput) + all (kDcPole) * dcOutput;
        dcInput = b;
        dcOutput = y;
        return y * all (wetGain);
    }

private:
    static OnePoles onePoles (const OnePole& l, const OnePole& r) { return { pair (l.coef, r.coef), pair (l.state, r.state) }; }
    static Followers followers (const EnvelopeFollower& l, const EnvelopeFollower& r)
    {
        return { pair (l.attackCoef, r.attackCoef), pair (l.releaseCoef, r.releaseCoef), pair (l.envelope, r.envelope) };
    }
    static void storeState (const OnePoles& f, OnePole& l, OnePole& r)
    {
        l.state = left (f.state);
        r.state = right (f.state);
    }
};
} // namespace wet
