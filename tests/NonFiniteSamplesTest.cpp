// The guard that keeps NaN and infinity out of the engine, over every float:
// a wrong answer either lets a damaged sample in for good or touches a finite
// sample, which would break the engine's bit-exact output.
#include "NonFiniteSamples.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>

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
} // namespace

// Every float through the scan: runs of 253 samples (the vector lanes and a
// scalar tail) and of 3 (the tail alone).
TEST (NonFiniteSamples, ScanClassifiesEveryFloat)
{
    constexpr int run = 256, split = 253;
    float x[run];
    std::uint64_t wrong = 0;

    // Every finite float is clean: 256 consecutive bit patterns share their exponent.
    for (std::uint32_t high = 0; high < (1u << 24); ++high)
    {
        const std::uint32_t first = high << 8;
        if ((first & 0x7f800000u) == 0x7f800000u)
            continue;
        for (std::uint32_t j = 0; j < run; ++j)
            x[j] = fromBits (first | j);
        wrong += samples::nonFiniteBits (x, split) != 0;
        wrong += samples::nonFiniteBits (x + split, run - split) != 0;
    }
    EXPECT_EQ (wrong, 0u) << "finite runs taken for damaged ones";

    // Every NaN and infinity (both signs, every payload) is found in any lane.
    constexpr int lanes = 67;
    for (int i = 0; i < lanes; ++i)
        x[i] = 1.0f;
    for (std::uint32_t low = 0; low < (1u << 24); ++low)
    {
        const auto bits = 0x7f800000u | (low & 0x007fffffu) | ((low >> 23) << 31);
        const int lane = static_cast<int> (low % lanes);
        x[lane] = fromBits (bits);
        wrong += samples::nonFiniteBits (x, lanes) == 0;
        x[lane] = 1.0f;
    }
    EXPECT_EQ (wrong, 0u) << "damaged samples missed";
}

TEST (NonFiniteSamples, ZeroingTouchesOnlyTheDamagedSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float finite[] = { -0.0f, 0.0f, FLT_TRUE_MIN, -FLT_MIN, 1e30f, -FLT_MAX, FLT_MAX, 0.5f };
    const float damaged[] = { nan, -nan, inf, -inf, fromBits (0x7fc00001u), fromBits (0xff800001u) };

    juce::AudioBuffer<float> buffer (3, 40);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 40; ++i)
            buffer.setSample (ch, i, finite[(i + ch) % 8]);
    const juce::AudioBuffer<float> clean (buffer);
    // Channel 0 clean, channel 1 with one damaged sample, channel 2 with many.
    buffer.setSample (1, 39, nan);
    for (int i = 0; i < 40; i += 7)
        buffer.setSample (2, i, damaged[i % 6]);

    samples::zeroNonFinite (buffer);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 40; ++i)
        {
            const bool hit = (ch == 1 && i == 39) || (ch == 2 && i % 7 == 0);
            EXPECT_EQ (bitsOf (buffer.getSample (ch, i)), hit ? 0u : bitsOf (clean.getSample (ch, i)))
                << "channel " << ch << ", sample " << i;
        }
}
