// SPDX-License-Identifier: AGPL-3.0-or-later
// Silence: a zero sample saturates to exactly zero, silence after sound gives
// exact zeros and brings the wet path to rest, and the resting path that then
// skips it leaves the same bits as the full computation.
#include "math/ExactMath.h"
#include "engine/RestingPath.h"
#include "engine/RestingReads.h"
#include "engine/WetPath.h"
#include "engine/WetStages.h"
#include "support/EngineMemories.h"
#include "support/RoundedReference.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <tuple>

using namespace testing_support;

namespace
{
std::uint32_t bitsOf (float f)
{
    std::uint32_t b;
    std::memcpy (&b, &f, sizeof b);
    return b;
}

// Every memory of the two engines, compared by value (zeros of either sign
// alike, since no sign of a zero inside the chain reaches the output), and
// the delay lines wherever a read can reach.
::testing::AssertionResult sameMemories (const QARVENEngine& a, const QARVENEngine& b)
{
    std::vector<float> theirs;
    const auto collect = [&theirs] (const char*, float x) { theirs.push_back (x); };
    forEachChainMemory (b, collect);
    forEachControlAndDelayedSample (b, collect);
    for (int k = 0; k <= b.latencySamples; ++k)
        for (int ch = 0; ch < 2; ++ch)
            theirs.push_back (b.dryDelay.newest (ch)[k]);

    std::string differs;
    size_t index = 0;
    const auto check = [&] (const char* name, float x) {
        const float y = theirs[index++];
        if (differs.empty() && ! juce::exactlyEqual (x, y))
            differs =
                std::string (name) + " (memory " + std::to_string (index - 1) + "): " + std::to_string (x) + " vs " + std::to_string (y);
    };
    forEachChainMemory (a, check);
    forEachControlAndDelayedSample (a, check);
    for (int k = 0; k <= a.latencySamples; ++k)
        for (int ch = 0; ch < 2; ++ch)
            check ("dryDelay", a.dryDelay.newest (ch)[k]);
    if (differs.empty() && std::memcmp (a.wet.lfoPhase, b.wet.lfoPhase, sizeof a.wet.lfoPhase) != 0)
        differs = "lfoPhase";
    if (differs.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differs;
}

void fill (juce::AudioBuffer<float>& b, juce::Random& rng, float level)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, level * (rng.nextFloat() - 0.5f));
}

// Both channels' reads of a line at one delay, as the wet path reads.
std::array<float, 2> readAt (const DelayLines& line, float delay)
{
    const auto terms = wet::lagrangeTerms (wet::all (delay), line.maximumDelayValue());
    int whole[4];
    lanes::store (whole, terms.whole);
    const auto read = wet::readLagrange (line.newest (0) + whole[0], line.newest (1) + whole[1], terms);
    return { wet::left (read), wet::right (read) };
}

bool allZero (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (bitsOf (b.getSample (ch, i)) != 0)
                return false;
    return true;
}
} // namespace

TEST (Silence, AZeroSampleSaturatesToExactlyZero)
{
    const juce::ScopedNoDenormals noDenormals;
    const float offset = wet::saturatorOffset();
    // What the per-sample path computes for a zero sample.
    float drive[8], saturated[8];
    std::fill (drive, drive + 8, wet::saturatorDrive (0.0f));
    exact::tanh (drive, saturated, 8);
    volatile float zero = 0.0f;
    EXPECT_EQ (bitsOf (offset), bitsOf (saturated[0]));
    EXPECT_EQ (bitsOf (offset), bitsOf (rounded::tanh (wet::saturatorDrive (zero))));

    for (float gain : { 0.1f, 0.25f, 1.0f, 4.0f, 38.7f })
    {
        float out[4];
        lanes::store (out, wet::compressedInput (wet::all (offset), wet::all (gain), offset));
        EXPECT_EQ (bitsOf (out[0]), 0u) << "gain " << gain;
    }
}

// The bounds the resting path puts on a read of a delay line that holds one
// tiny value, against the engine's own Lagrange read at every fraction a delay
// can have (the fractions of the delays in [1, 2) are all of them), for values
// across the range where the input lowpass stops, both signs.
TEST (Silence, ReadRangeHoldsForEveryFraction)
{
    const juce::ScopedNoDenormals noDenormals;
    std::vector<float> sigmas { FLT_MIN, std::nextafter (15.0f * FLT_MIN, 0.0f) };
    for (int i = 1; i < 24; ++i)
        sigmas.push_back (FLT_MIN * std::pow (15.0f, (float) i / 24.0f));
    for (size_t i = 1; i < sigmas.size(); i += 2)
        sigmas[i] = -sigmas[i];

    DelayLines line;
    line.prepare (8);
    for (size_t pair = 0; pair < sigmas.size(); pair += 2)
    {
        const float sigma[2] = { sigmas[pair], sigmas[pair + 1] };
        double low[2], high[2], seenLow[2] = { 1e9, 1e9 }, seenHigh[2] = { 0, 0 };
        int wrongSign = 0;
        for (int ch = 0; ch < 2; ++ch)
        {
            line.fill (ch, sigma[ch]);
            rest::readRange (sigma[ch], low[ch], high[ch]);
        }
        for (std::uint32_t m = 0; m < (1u << 23); ++m)
        {
            float d;
            const std::uint32_t bits = 0x3f800000u | m;
            std::memcpy (&d, &bits, sizeof d);
            const auto w = readAt (line, d);
            for (int ch = 0; ch < 2; ++ch)
            {
                const double ratio = std::abs ((double) w[ch] / (double) sigma[ch]);
                wrongSign += ! juce::exactlyEqual (w[ch], 0.0f) && std::signbit (w[ch]) != std::signbit (sigma[ch]);
                seenLow[ch] = std::min (seenLow[ch], ratio);
                seenHigh[ch] = std::max (seenHigh[ch], ratio);
            }
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (sigma[ch] / FLT_MIN);
            EXPECT_EQ (wrongSign, 0);
            EXPECT_LE (low[ch], seenLow[ch]);
            EXPECT_GE (high[ch], seenHigh[ch]);
        }
    }
}

// The exact range from 15 x FLT_MIN up, where the input lowpass stops at high
// rates: the smallest and largest read over every delay of a binade (every
// float in [4096, 8192), as at 384 kHz, and in [1024, 2048) for a shortest
// delay there) are the ones it gives, to the bit.
TEST (Silence, ExactReadRangeIsEveryDelaysRange)
{
    const juce::ScopedNoDenormals noDenormals;
    DelayLines line;
    line.prepare (8192);
    for (const auto& [sigmaLeft, sigmaRight, binade] :
         { std::tuple { 15.0f * FLT_MIN, -21.5f * FLT_MIN, 4096.0f }, std::tuple { -44.8f * FLT_MIN, 32.0f * FLT_MIN, 1024.0f } })
    {
        const float sigma[2] = { sigmaLeft, sigmaRight };
        float seenLow[2] = { INFINITY, INFINITY }, seenHigh[2] = { -INFINITY, -INFINITY };
        for (int ch = 0; ch < 2; ++ch)
            line.fill (ch, sigma[ch]);
        std::uint32_t from, to;
        const float end = 2.0f * binade;
        std::memcpy (&from, &binade, sizeof from);
        std::memcpy (&to, &end, sizeof to);
        for (std::uint32_t bits = from; bits < to; ++bits)
        {
            float d;
            std::memcpy (&d, &bits, sizeof d);
            const auto w = readAt (line, d);
            for (int ch = 0; ch < 2; ++ch)
            {
                seenLow[ch] = std::min (seenLow[ch], w[ch]);
                seenHigh[ch] = std::max (seenHigh[ch], w[ch]);
            }
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (sigma[ch] / FLT_MIN);
            float low, high;
            ASSERT_TRUE (rest::exactReadRange (sigma[ch], binade + 0.5, low, high));
            EXPECT_EQ (bitsOf (low), bitsOf (seenLow[ch]));
            EXPECT_EQ (bitsOf (high), bitsOf (seenHigh[ch]));
        }
    }
    float low, high;
    EXPECT_FALSE (rest::exactReadRange (20.0f * FLT_MIN, 1.5, low, high)) << "a binade too fine to go through";
}

// After half a second of noise, silence: exact zeros out and the wet path at
// rest within half a second, every memory still after 5.5 s, and exact zeros
// for a minute more while mode, mix and "on" change. From about 256 kHz the
// input lowpass stops on values from 15 x FLT_MIN up (up to 44 at 768 kHz).
TEST (Silence, ExactZerosAndRestAfterSound)
{
    constexpr double zerosFrom = 0.5, stillFrom = 5.5;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0, 256000.0, 300000.0, 352800.0, 384000.0, 768000.0 })
        for (int mode = 0; mode < 4; ++mode)
        {
            SCOPED_TRACE ("rate " + std::to_string (rate) + ", mode " + std::to_string (mode + 1));
            QARVENAudioProcessor p;
            setRaw (p, "mode", (float) mode);
            setRaw (p, "mix", 50.0f);
            p.prepareToPlay (rate, 512);
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> b (2, 512);
            juce::Random rng (mode);
            for (int done = 0; done < (int) (rate / 2); done += 512)
            {
                fill (b, rng, 1.0f);
                p.processBlock (b, midi);
            }

            std::vector<float> still;
            for (int done = 0; done < (int) (66 * rate); done += 512)
            {
                const double t = done / rate;
                if (t >= 10.0 && t < 10.0 + 512 / rate)
                    setRaw (p, "mode", (float) (3 - mode));
                if (t >= 20.0 && t < 20.0 + 512 / rate)
                    setRaw (p, "mix", 100.0f);
                if (t >= 30.0 && t < 30.0 + 512 / rate)
                    setRaw (p, "on", 0.0f);
                if (t >= 40.0 && t < 40.0 + 512 / rate)
                    setRaw (p, "on", 1.0f), setRaw (p, "mix", 1.0f);
                b.clear();
                p.processBlock (b, midi);
                if (t >= zerosFrom)
                {
                    ASSERT_TRUE (allZero (b)) << "at " << t << " s";
                    ASSERT_TRUE (p.engine.wetAtRest) << "at " << t << " s";
                }
                if (t >= stillFrom)
                {
                    if (still.empty())
                        still = chainMemories (p.engine);
                    ASSERT_EQ (chainMemories (p.engine), still) << "at " << t << " s";
                    ASSERT_EQ (still[0] + still[1] + still[2] + still[3], 0.0f) << "the level detectors are at zero";
                }
            }
        }
}

// The resting path against the full computation (the same engine with it
// turned off): host blocks of random sizes around the announced one, bursts
// of sound (some of it far below any real signal) between silences of random
// length, sound that returns inside a block, settings changed in silence.
TEST (Silence, RestingPathLeavesWhatTheFullComputationLeaves)
{
    for (double rate : { 44100.0, 96000.0, 384000.0 })
    {
        QARVENAudioProcessor resting, full;
        full.engine.options.restingPath = false;
        for (auto* p : { &resting, &full })
            p->prepareToPlay (rate, 512);
        juce::Random rng (7);
        juce::MidiBuffer midi;
        int rested = 0;
        for (int burst = 0; burst < 24; ++burst)
        {
            const float level = burst % 6 == 5 ? 1e-30f : 1.0f;
            const int soundSamples = 1 + rng.nextInt ((int) (rate / 4));
            const int silentSamples = rng.nextInt ((int) (rate * 1.5));
            if (burst % 4 == 3)
                for (auto* p : { &resting, &full })
                {
                    setRaw (*p, "mode", (float) (burst % 3));
                    setRaw (*p, "mix", 1.0f + 99.0f * (float) burst / 24.0f);
                    setRaw (*p, "on", burst % 8 == 7 ? 0.0f : 1.0f);
                }
            for (int done = 0; done < soundSamples + silentSamples;)
            {
                const int n = 1 + rng.nextInt (1100);
                juce::AudioBuffer<float> a (2, n);
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        a.setSample (ch, i, done + i < soundSamples ? level * (rng.nextFloat() - 0.5f) : 0.0f);
                auto b = a;
                resting.processBlock (a, midi);
                full.processBlock (b, midi);
                done += n;
                rested += resting.engine.wetAtRest;
                ASSERT_TRUE (bitIdentical (a, b)) << "burst " << burst << " at " << done;
                ASSERT_TRUE (sameMemories (resting.engine, full.engine)) << "burst " << burst << " at " << done;
            }
        }
        EXPECT_GT (rested, 100) << "the resting path was taken";
    }
}

// Leaving the rest and coming back over and over: after sound and the silence
// that brings the chain to rest (at 192 kHz on a tiny nonzero value in the
// input lowpass), blocks with one sample of 1e-20, which the saturator turns
// into zero, between silent ones, and every so often one of 1e-3 that does
// reach the delay line. The delay line then is known to hold one value but
// for what was pushed since, and the resting path's check and fill look only
// at that; the full computation must agree at every block.
TEST (Silence, ComingBackToRestLeavesWhatTheFullComputationLeaves)
{
    for (double rate : { 44100.0, 192000.0 })
    {
        QARVENAudioProcessor resting, full;
        full.engine.options.restingPath = false;
        for (auto* p : { &resting, &full })
            p->prepareToPlay (rate, 64);
        juce::Random rng (3);
        juce::MidiBuffer midi;
        int entries = 0;
        bool wasAtRest = false;
        const auto play = [&] (int n, float level, bool oneSample) {
            juce::AudioBuffer<float> a (2, n);
            a.clear();
            for (int i = 0; i < (oneSample ? 1 : n); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    a.setSample (ch, i, level * (rng.nextFloat() - 0.5f));
            auto b = a;
            resting.processBlock (a, midi);
            full.processBlock (b, midi);
            entries += resting.engine.wetAtRest && ! wasAtRest;
            wasAtRest = resting.engine.wetAtRest;
            return bitIdentical (a, b) && sameMemories (resting.engine, full.engine);
        };
        for (int done = 0; done < (int) (rate / 2); done += 64)
            ASSERT_TRUE (play (64, 1.0f, false));
        for (int done = 0; done < (int) rate; done += 64)
            ASSERT_TRUE (play (64, 0.0f, false));
        ASSERT_TRUE (resting.engine.wetAtRest);
        for (int k = 0; k < 3000; ++k)
        {
            // Silences long enough for the oversampler's histories to clear.
            const int n = k % 2 == 1 ? 200 + rng.nextInt (300) : k % 3 == 0 ? 1 : 1 + rng.nextInt (100);
            const float level = k % 2 == 1 ? 0.0f : k % 500 == 0 ? 1e-3f : 2e-20f;
            ASSERT_TRUE (play (n, level, true)) << rate << " Hz, block " << k;
        }
        EXPECT_GT (entries, 100) << rate << " Hz: the rest was left and entered again";
    }
}
