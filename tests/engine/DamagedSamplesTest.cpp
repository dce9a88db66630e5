// SPDX-License-Identifier: AGPL-3.0-or-later
// The guard that keeps NaN, infinity and absurdly large samples out of the
// engine, over every float: a wrong answer either lets a damaged sample in for
// good or touches a good one, which would break the engine's bit-exact output.
#include "engine/DamagedSamples.h"
#include "plugin/PluginProcessor.h"
#include "support/EngineMemories.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>

using namespace testing_support;

namespace
{
float fromBits (std::uint32_t b)
{
    float f;
    std::memcpy (&f, &b, sizeof f);
    return f;
}

std::uint32_t bitsOf (float f)
{
    std::uint32_t b;
    std::memcpy (&b, &f, sizeof b);
    return b;
}

bool aboveBound (std::uint32_t bits) { return (bits & 0x7fffffffu) > bitsOf (samples::kLargestSample); }
} // namespace

TEST (DamagedSamples, ScanClassifiesEveryFloat)
{
    // Runs of 256 consecutive bit patterns (253 through the vector lanes and
    // a scalar tail, then 3 through the tail alone). Within a run the
    // magnitude grows, so a part of it is damaged when its last sample is.
    constexpr int run = 256, split = 253;
    float x[run];
    std::uint64_t wrong = 0;
    for (std::uint32_t high = 0; high < (1u << 24); ++high)
    {
        const std::uint32_t first = high << 8;
        for (std::uint32_t j = 0; j < run; ++j)
            x[j] = fromBits (first | j);
        wrong += (samples::damagedBits (x, split) != 0) != aboveBound (first | (split - 1));
        wrong += (samples::damagedBits (x + split, run - split) != 0) != aboveBound (first | (run - 1));
    }
    EXPECT_EQ (wrong, 0u) << "runs misclassified";

    // Each float alone.
    std::uint32_t bits = 0;
    do
    {
        const float f = fromBits (bits);
        wrong += (samples::damagedBits (&f, 1) != 0) != aboveBound (bits);
    } while (++bits != 0);
    EXPECT_EQ (wrong, 0u) << "single samples misclassified";

    // The edges among clean samples, in every lane.
    const float kept[] = { samples::kLargestSample, -samples::kLargestSample };
    const float found[] = { std::nextafter (samples::kLargestSample, FLT_MAX),
                            -1e38f,
                            FLT_MAX,
                            -FLT_MAX,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            fromBits (0xff800001u) };
    constexpr int lanes = 67;
    for (int lane = 0; lane < lanes; ++lane)
    {
        std::fill (x, x + lanes, 1.0f);
        for (float v : kept)
            x[lane] = v, wrong += samples::damagedBits (x, lanes) != 0;
        for (float v : found)
            x[lane] = v, wrong += samples::damagedBits (x, lanes) == 0;
    }
    EXPECT_EQ (wrong, 0u) << "edges misclassified";
}

TEST (DamagedSamples, ZeroingTouchesOnlyTheDamagedSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float good[] = { -0.0f, 0.0f, FLT_TRUE_MIN, -FLT_MIN, samples::kLargestSample, -samples::kLargestSample, 1000.0f, 0.5f };
    const float damaged[] = { nan,
                              -nan,
                              inf,
                              -inf,
                              fromBits (0x7fc00001u),
                              fromBits (0xff800001u),
                              FLT_MAX,
                              -1e30f,
                              std::nextafter (samples::kLargestSample, FLT_MAX) };

    juce::AudioBuffer<float> buffer (3, 40);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 40; ++i)
            buffer.setSample (ch, i, good[(i + ch) % 8]);
    const juce::AudioBuffer<float> clean (buffer);
    // Channel 0 clean, channel 1 with one damaged sample, channel 2 with many.
    buffer.setSample (1, 39, nan);
    for (int i = 0; i < 40; i += 4)
        buffer.setSample (2, i, damaged[(i / 4) % 9]);

    samples::zeroDamaged (buffer);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 40; ++i)
        {
            const bool hit = (ch == 1 && i == 39) || (ch == 2 && i % 4 == 0);
            EXPECT_EQ (bitsOf (buffer.getSample (ch, i)), hit ? 0u : bitsOf (clean.getSample (ch, i)))
                << "channel " << ch << ", sample " << i;
        }
}

// The bound's margin, worked out from the oversampler's own filters: the
// largest value any stage before the saturator can hold, per unit of input.
// Each upsampling stage doubles its input, adds pairs of those (up to four
// times its input), and sums them with the even taps; the odd outputs are the
// doubled input times the centre tap. The compressor's level then divides by 0.15.
TEST (DamagedSamples, BoundLeavesAWideMarginBelowOverflow)
{
    using Design = juce::dsp::FilterDesign<float>;
    double stageInput = 1.0, largest = 0.0;
    for (auto [width, attenuation] : { std::pair { 0.05f, -90.0f }, std::pair { 0.10f, -80.0f } })
    {
        const auto fir = Design::designFIRLowpassHalfBandEquirippleMethod (width, attenuation);
        const int length = (int) fir->getFilterOrder() + 1;
        double evenSum = 0.0;
        for (int j = 0; j < length; j += 2)
            evenSum += std::abs ((double) fir->getRawCoefficients()[j]);
        const double centre = std::abs ((double) fir->getRawCoefficients()[length / 2]);
        largest = std::max (largest, 4.0 * stageInput);
        stageInput *= 2.0 * std::max (evenSum, centre);
        largest = std::max (largest, stageInput);
    }
    const double level = (stageInput + 0.0001) / 0.15;
    largest = std::max (largest, level);
    const double overflowsFrom = (double) FLT_MAX / largest;
    std::printf ("upsampler gain bound %.2f, compressor level %.2f x the input; overflow from %.3g (%.0f dBFS); margin %.3g\n", stageInput,
                 level, overflowsFrom, 20.0 * std::log10 (overflowsFrom), overflowsFrom / samples::kLargestSample);
    EXPECT_GE (samples::kLargestSample, 1048576.0f);
    EXPECT_LT (samples::kLargestSample * 1e24, overflowsFrom);
}

// Random 32-bit patterns of every class (normal, subnormal, huge, infinite,
// NaN) through the whole engine: every output sample finite, and every memory
// finite afterwards, so clean audio after them comes out finite too.
TEST (DamagedSamples, RandomBitPatternsLeaveTheEngineFinite)
{
    QARVENAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::Random rng (3);
    juce::MidiBuffer midi;
    const auto finite = [] (const juce::AudioBuffer<float>& b) {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (ch, i)))
                    return false;
        return true;
    };
    for (int k = 0; k < 300; ++k)
    {
        p.apvts.getRawParameterValue ("on")->store (k % 7 == 6 ? 0.0f : 1.0f);
        p.apvts.getRawParameterValue ("mode")->store ((float) (k % 4));
        juce::AudioBuffer<float> b (2, rng.nextInt (1500));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                // Half the samples ordinary audio, half any bit pattern at all.
                const auto bits = (std::uint32_t) rng.nextInt();
                b.setSample (ch, i, rng.nextBool() ? rng.nextFloat() - 0.5f : fromBits (bits));
            }
        p.processBlock (b, midi);
        ASSERT_TRUE (finite (b)) << "block " << k;
    }

    const auto& e = p.engine;
    const auto finiteMemory = [] (const char* name, float x) { ASSERT_TRUE (std::isfinite (x)) << name; };
    forEachChainMemory (e, finiteMemory);
    forEachControlAndDelayedSample (e, finiteMemory);
    for (double phase : e.wet.lfoPhase)
        ASSERT_TRUE (std::isfinite (phase));

    juce::AudioBuffer<float> clean (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < clean.getNumSamples(); ++i)
            clean.setSample (ch, i, rng.nextFloat() - 0.5f);
    p.processBlock (clean, midi);
    EXPECT_TRUE (finite (clean));
}
