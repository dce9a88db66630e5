// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A NaN, an infinity or an absurdly large sample from upstream would stay in
// the engine's filters, detectors and delay lines for ever; the engine takes it
// as silence instead.
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace samples
{
// The largest magnitude the engine takes in: 2^20, +120.4 dBFS, far above any
// real signal, and far below what can overflow. Only two places grow a sample
// before the saturator's tanh bounds it: the upsampler, whose stages double
// their input, add pairs of those and sum them with their taps (at most 6.2
// times the input after both stages, from the sums of the taps' magnitudes),
// and the compressor's level, that over 0.15: 41 times the input. So nothing
// overflows below 8.2e36 (+738 dBFS), a margin of 7.8e30 over the bound.
// (Without it, one sample of 2e38 overflowed at the first doubling.) After the
// saturator every value is bounded whatever came in, the downsampler only sees
// the chain's output, and the dry path scales the input by at most 1. The
// test that checks the margin works it out from the filters themselves.
inline constexpr float kLargestSample = 1048576.0f;

// Nonzero when any of the n samples is NaN, infinite or larger in magnitude
// than kLargestSample: for those the magnitude's bits exceed the bound's, and
// the bound's bits less them wraps into bit 31. Branch-free, so the compiler
// vectorises the scan and a clean block costs a few instructions per four samples.
inline std::uint32_t damagedBits (const float* x, int n) noexcept
{
    constexpr std::uint32_t magnitude = 0x7fffffffu, carry = 0x80000000u;
    std::uint32_t bound;
    std::memcpy (&bound, &kLargestSample, sizeof bound);
    std::uint32_t found = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, x + i, sizeof bits);
        found |= bound - (bits & magnitude);
    }
    return found & carry;
}

// Replaces every damaged sample of every channel by 0.0; the others keep their
// bits, and a channel without one is not written.
inline void zeroDamaged (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        if (damagedBits (buffer.getReadPointer (ch), n) == 0)
            continue;
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            if (! (std::abs (x[i]) <= kLargestSample)) // NaN included
                x[i] = 0.0f;
    }
}
} // namespace samples
