// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "engine/DelayMemory.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Two-channel delay lines that hold exactly what juce::dsp::DelayLine holds
// and read what it reads (the same clamping of the delay; the third-order
// Lagrange read is in WetStages.h), for the way the engine uses them:
// writes in order, reads counted back from the newest sample (the wet path
// takes a tile's reads before its writes, WetPath.cpp). Instead of wrapping each
// index with a modulo, the buffer is a power of two long and every sample is
// stored twice, at p and p + size, so the samples one read needs are always
// contiguous from the newest one at p.
class DelayLines
{
public:
    // Delays from 0 to maxDelay samples (at least 2, as the framework's line
    // allows); allocates, and clears.
    void prepare (int maxDelay)
    {
        const int longest = juce::jmax (2, maxDelay);
        m.maximumDelay = static_cast<float> (longest);
        m.size = juce::nextPowerOfTwo (longest + 4);
        m.mask = m.size - 1;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            buffers[ch].assign ((size_t) (2 * m.size), 0.0f);
            m.buffer[ch] = buffers[ch].data();
        }
        reset();
    }

    int getMaximumDelayInSamples() const noexcept { return static_cast<int> (m.maximumDelay); }

    void reset() noexcept
    {
        for (auto& b : buffers)
            std::fill (b.begin(), b.end(), 0.0f);
        m.newest[0] = m.newest[1] = 0;
        known = { Knowledge { true, 0.0f, 0 }, Knowledge { true, 0.0f, 0 } };
    }

    void push (int channel, float x) noexcept
    {
        written (channel, 1);
        int& p = m.newest[channel];
        p = (p - 1) & m.mask;
        float* b = m.buffer[channel];
        b[p] = x;
        b[p + m.size] = x;
    }

    // n pushes in a row, oldest first. Pushes more than a line's length
    // back would only be overwritten by later ones, so they move the
    // position without storing.
    void push (int channel, const float* x, int n) noexcept
    {
        written (channel, n);
        const int wrap = m.mask, s = m.size;
        const int first = std::max (0, n - s);
        int p = (m.newest[channel] - first) & wrap;
        float* b = m.buffer[channel];
        for (int j = first; j < n; ++j)
        {
            p = (p - 1) & wrap;
            b[p] = x[j];
            b[p + s] = x[j];
        }
        m.newest[channel] = p;
    }

    // The sample `delay` whole samples before the newest one.
    float read (int channel, float delay) const noexcept { return newest (channel)[wholeDelay (delay)]; }

    // How many samples back a read of `delay` reaches, after the clamping.
    int wholeDelay (float delay) const noexcept { return static_cast<int> (std::floor (juce::jlimit (0.0f, m.maximumDelay, delay))); }

    // The newest sample of a channel, followed by the older ones in order:
    // newest (ch)[k] is the sample k samples before it, for k up to maxDelay + 3.
    const float* newest (int channel) const noexcept { return m.buffer[channel] + m.newest[channel]; }

    // Delays are clamped to 0 ... this, as the framework's delay line clamps them.
    float maximumDelayValue() const noexcept { return m.maximumDelay; }

    // The lines' memory as plain numbers, for the wet path, which writes and
    // reads it directly and then says how many samples it pushed.
    wet::DelayMemory& memory() noexcept { return m; }
    void pushedBoth (int n) noexcept
    {
        written (0, n);
        written (1, n);
    }

    // Whether every sample a read can reach equals value (zeros of either
    // sign alike). Where the whole line held one value since the last fill
    // or reset, only what was pushed since is looked at: the resting path
    // asks at every silent block until the chain rests, and a line of 20 ms
    // costs microseconds to scan, more than a short block itself.
    bool readsOnly (int channel, float value) const noexcept
    {
        if (std::isnan (value))
            return false;
        const int reach = static_cast<int> (m.maximumDelay) + 4;
        const auto& k = known[(size_t) channel];
        const bool olderHold = k.uniform && juce::exactlyEqual (k.value, value) && k.writtenSince < reach;
        return allEqual (newest (channel), olderHold ? k.writtenSince : reach, value);
    }

    // What n pushes of value do to a line whose reachable samples all equal
    // it: the older samples, which no read reaches before they are
    // overwritten, take the value too, so only the positions need to move.
    // A line that holds the value's bits everywhere already is left as it is.
    void fill (int channel, float value) noexcept
    {
        auto& k = known[(size_t) channel];
        const bool holds = k.uniform && sameBits (k.value, value) && k.writtenSince < m.size
                           && sameBitsEverywhere (newest (channel), k.writtenSince, value);
        if (! holds)
        {
            auto& b = buffers[(size_t) channel];
            std::fill (b.begin(), b.end(), value);
        }
        k = { true, value, 0 };
    }
    void skip (int channel, int n) noexcept
    {
        int& p = m.newest[channel];
        p = (p - n) & m.mask;
        // The positions it moves over held the filled value only if nothing
        // was pushed since the fill.
        auto& k = known[(size_t) channel];
        k.uniform = k.uniform && k.writtenSince == 0;
    }

private:
    std::array<std::vector<float>, 2> buffers;
    wet::DelayMemory m { { nullptr, nullptr }, { 0, 0 }, 4, 3, 0.0f };

    // Every stored sample of a channel held `value`'s bits when the line was
    // last filled or reset (`uniform`), and `writtenSince` samples were
    // pushed after that, counted up to the line's length.
    struct Knowledge
    {
        bool uniform = false;
        float value = 0.0f;
        int writtenSince = 0;
    };
    std::array<Knowledge, 2> known {};

    void written (int channel, int n) noexcept
    {
        auto& w = known[(size_t) channel].writtenSince;
        w = std::min (m.size, w + n);
    }

    static std::uint32_t bitsOf (float x) noexcept
    {
        std::uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }
    static bool sameBits (float a, float b) noexcept { return bitsOf (a) == bitsOf (b); }

    // Branch-free scans over the bits, which the compiler vectorises.
    static bool allEqual (const float* p, int n, float value) noexcept
    {
        const std::uint32_t v = bitsOf (value);
        std::uint32_t differ = 0;
        if ((v << 1) == 0)
            for (int i = 0; i < n; ++i)
                differ |= bitsOf (p[i]) << 1; // zeros of either sign
        else
            for (int i = 0; i < n; ++i)
                differ |= bitsOf (p[i]) ^ v;
        return differ == 0;
    }
    static bool sameBitsEverywhere (const float* p, int n, float value) noexcept
    {
        const std::uint32_t v = bitsOf (value);
        std::uint32_t differ = 0;
        for (int i = 0; i < n; ++i)
            differ |= bitsOf (p[i]) ^ v;
        return differ == 0;
    }
};
