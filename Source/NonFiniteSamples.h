#pragma once

// A NaN or an infinite sample from upstream would stay in the engine's filters,
// detectors and delay lines for ever; the engine takes it as silence instead.
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace samples
{
// Nonzero when any of the n samples is NaN or infinite, that is has every
// exponent bit set: adding one to the exponent field then carries into bit 31.
// Branch-free, so the compiler vectorises the scan and a clean block costs a
// few instructions per four samples.
inline std::uint32_t nonFiniteBits (const float* x, int n) noexcept
{
    constexpr std::uint32_t exponent = 0x7f800000u, exponentOne = 0x00800000u, carry = 0x80000000u;
    std::uint32_t found = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, x + i, sizeof bits);
        found |= (bits & exponent) + exponentOne;
    }
    return found & carry;
}

// Replaces every non-finite sample of every channel by 0.0; finite samples
// keep their bits.
inline void zeroNonFinite (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        if (nonFiniteBits (buffer.getReadPointer (ch), n) == 0)
            continue;
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }
}
} // namespace samples
