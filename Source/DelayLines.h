#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <vector>

// Two-channel delay lines that read exactly what juce::dsp::DelayLine reads
// (the same clamping of the delay, the same third-order Lagrange formula) for
// the way the engine uses them: one write, then one read, per channel and
// sample. Instead of wrapping each index with a modulo, the buffer is a power
// of two long and every sample is stored twice, at p and p + size, so the
// samples one read needs are always contiguous from the newest one at p.
class DelayLines
{
public:
    // Delays from 0 to maxDelay samples; allocates, and clears.
    void prepare (int maxDelay)
    {
        maximumDelay = static_cast<float> (juce::jmax (2, maxDelay + 2) - 2);
        size = juce::nextPowerOfTwo (maxDelay + 4);
        mask = size - 1;
        for (auto& b : buffers)
            b.assign ((size_t) (2 * size), 0.0f);
        reset();
    }

    int getMaximumDelayInSamples() const noexcept { return static_cast<int> (maximumDelay); }

    void reset() noexcept
    {
        for (auto& b : buffers)
            std::fill (b.begin(), b.end(), 0.0f);
        newest = {};
    }

    void push (int channel, float x) noexcept
    {
        auto& p = newest[(size_t) channel];
        p = (p - 1) & mask;
        auto* b = buffers[(size_t) channel].data();
        b[p] = x;
        b[p + size] = x;
    }

    // The sample `delay` whole samples before the newest one.
    float read (int channel, float delay) const noexcept
    {
        const int whole = static_cast<int> (std::floor (clamp (delay)));
        return at (channel)[whole];
    }

    // Third-order Lagrange interpolation between the four samples around `delay`.
    float readLagrange (int channel, float delay) const noexcept
    {
        const float d = clamp (delay);
        int whole = static_cast<int> (std::floor (d));
        float frac = d - static_cast<float> (whole);
        if (frac < 2.0f && whole >= 1)
        {
            frac++;
            whole--;
        }
        const float* v = at (channel) + whole;

        const auto d1 = frac - 1.f;
        const auto d2 = frac - 2.f;
        const auto d3 = frac - 3.f;
        const auto c1 = -d1 * d2 * d3 / 6.f;
        const auto c2 = d2 * d3 * 0.5f;
        const auto c3 = -d1 * d3 * 0.5f;
        const auto c4 = d1 * d2 / 6.f;
        return v[0] * c1 + frac * (v[1] * c2 + v[2] * c3 + v[3] * c4);
    }

private:
    float clamp (float delay) const noexcept { return juce::jlimit (0.0f, maximumDelay, delay); }
    const float* at (int channel) const noexcept { return buffers[(size_t) channel].data() + newest[(size_t) channel]; }

    std::array<std::vector<float>, 2> buffers;
    std::array<int, 2> newest {};
    float maximumDelay = 0.0f;
    int size = 4, mask = 3;
};
