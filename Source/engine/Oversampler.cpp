// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine/Oversampler.h"

#include "engine/HalfBandTaps.h"
#include "math/Kernels.h"
#include "math/Lanes.h"

#include <cmath>
#include <cstring>

namespace
{
// Keeps the last `keep` samples of a history that now holds keep + n.
inline void keepLast (std::vector<float>& h, int keep, int n) noexcept
{
    std::memmove (h.data(), h.data() + n, sizeof (float) * (size_t) keep);
}
} // namespace

Oversampler::HalfBand Oversampler::filter (const halfband::Taps& taps)
{
    HalfBand f;
    f.k = taps.k;
    f.evenTaps.assign (taps.evenTaps, taps.evenTaps + taps.k + 1);
    f.centre = taps.centre;
    return f;
}

Oversampler::Oversampler()
{
    // The framework's filters for two stages at maximum quality.
    stages[0].up = filter (halfband::firstUp);
    stages[0].down = filter (halfband::firstDown);
    stages[1].up = filter (halfband::secondUp);
    stages[1].down = filter (halfband::secondDown);

    // Latency as the framework computes it: each stage's filter orders halved,
    // divided by the rate above the input, then a Thiran delay for the rest of a sample.
    float uncompensated = 0.0f;
    float factor = 1.0f;
    for (const auto& s : stages)
    {
        factor *= 2.0f;
        const auto orders = static_cast<float> ((4 * s.up.k + 2) + (4 * s.down.k + 2)) * 0.5f;
        uncompensated += orders / factor;
    }
    float fractional = 1.0f - (uncompensated - std::floor (uncompensated));
    if (juce::approximatelyEqual (fractional, 1.0f))
        fractional = 0.0f;
    else if (fractional < 0.618f)
        fractional += 1.0f;
    latency = uncompensated + fractional;

    // The delay line's Thiran split of 1.5: no whole samples, fraction 1.5.
    int whole = static_cast<int> (std::floor (fractional));
    float fraction = fractional - static_cast<float> (whole);
    if (fraction < 0.618f && whole >= 1)
    {
        fraction += 1.0f;
        --whole;
    }
    jassert (whole == 0); // the recursion below reads x[n] and x[n - 1]
    thiranAlpha = (1 - fraction) / (1 + fraction);
}

void Oversampler::initProcessing (size_t maxSamples)
{
    symmetricSums = kernels::active().symmetricSums;
    const int n = static_cast<int> (maxSamples);
    int in = n;
    for (auto& s : stages)
    {
        s.buffer.setSize (2, 2 * in, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
        {
            s.upHistory[(size_t) ch].assign ((size_t) (s.up.history() + in), 0.0f);
            s.downEven[(size_t) ch].assign ((size_t) (s.down.history() + in), 0.0f);
            s.downOdd[(size_t) ch].assign ((size_t) (s.down.k + 1 + in), 0.0f);
        }
        in *= 2;
    }
    evenOutputs.assign ((size_t) in / 2, 0.0f);
    reset();
}

void Oversampler::reset() noexcept
{
    for (auto& s : stages)
    {
        s.buffer.clear();
        for (auto* histories : { &s.upHistory, &s.downEven, &s.downOdd })
            for (auto& h : *histories)
                std::fill (h.begin(), h.end(), 0.0f);
    }
    thiranInput = {};
    thiranOutput = {};
}

void Oversampler::upsample (Stage& s, int channel, const float* in, int n) noexcept
{
    auto& h = s.upHistory[(size_t) channel];
    const int keep = s.up.history();
    for (int i = 0; i < n; ++i)
        h[(size_t) (keep + i)] = 2 * in[i];

    auto* out = s.buffer.getWritePointer (channel);
    float* sums = evenOutputs.data();
    symmetricSums (h.data(), n, s.up.evenTaps.data(), s.up.k, sums);
    const float* middle = h.data() + s.up.k + 1;
    // The odd outputs are the centre tap's, then both interleave.
    int i = 0;
    const auto centre = lanes::all (s.up.centre);
    for (; i + 4 <= n; i += 4)
    {
        const auto even = lanes::load (sums + i), odd = lanes::load (middle + i) * centre;
        lanes::store (out + 2 * i, lanes::interleaveLow (even, odd));
        lanes::store (out + 2 * i + 4, lanes::interleaveHigh (even, odd));
    }
    for (; i < n; ++i)
    {
        out[2 * i] = sums[i];
        out[2 * i + 1] = middle[i] * s.up.centre;
    }
    keepLast (h, keep, n);
}

void Oversampler::downsample (Stage& s, int channel, const float* in, float* out, int n) noexcept
{
    auto& even = s.downEven[(size_t) channel];
    auto& odd = s.downOdd[(size_t) channel];
    const int keepEven = s.down.history(), keepOdd = s.down.k + 1;
    for (int i = 0; i < n; ++i)
    {
        even[(size_t) (keepEven + i)] = in[2 * i];
        odd[(size_t) (keepOdd + i)] = in[2 * i + 1];
    }

    symmetricSums (even.data(), n, s.down.evenTaps.data(), s.down.k, out);
    // The centre tap meets the odd input from k + 1 samples before, after the sum.
    for (int i = 0; i < n; ++i)
        out[i] += odd[(size_t) i] * s.down.centre;

    keepLast (even, keepEven, n);
    keepLast (odd, keepOdd, n);
}

juce::dsp::AudioBlock<float> Oversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const int n = static_cast<int> (input.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
    {
        upsample (stages[0], ch, input.getChannelPointer ((size_t) ch), n);
        upsample (stages[1], ch, stages[0].buffer.getReadPointer (ch), 2 * n);
    }
    return juce::dsp::AudioBlock<float> (stages[1].buffer).getSubBlock (0, (size_t) (4 * n));
}

void Oversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const int n = static_cast<int> (output.getNumSamples());
    float* out[2] = { output.getChannelPointer (0), output.getChannelPointer (1) };
    for (int ch = 0; ch < 2; ++ch)
    {
        downsample (stages[1], ch, stages[1].buffer.getReadPointer (ch), stages[0].buffer.getWritePointer (ch), 2 * n);
        downsample (stages[0], ch, stages[0].buffer.getReadPointer (ch), out[ch], n);
    }

    // y[n] = x[n - 1] + alpha * (x[n] - y[n - 1]), in the delay line's order,
    // both channels side by side: a recurrence, so two lanes of one register
    // take the time of one channel.
    const auto alpha = lanes::all (thiranAlpha);
    auto previousInput = lanes::set (thiranInput[0], thiranInput[1], 0.0f, 0.0f);
    auto previousOutput = lanes::set (thiranOutput[0], thiranOutput[1], 0.0f, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        const auto x = lanes::set (out[0][i], out[1][i], 0.0f, 0.0f);
        previousOutput = previousInput + alpha * (x - previousOutput);
        previousInput = x;
        out[0][i] = lanes::lane0 (previousOutput);
        out[1][i] = lanes::lane1 (previousOutput);
    }
    thiranInput = { lanes::lane0 (previousInput), lanes::lane1 (previousInput) };
    thiranOutput = { lanes::lane0 (previousOutput), lanes::lane1 (previousOutput) };
}

bool Oversampler::atRest() const noexcept
{
    bool zero = true;
    const auto allZero = [&zero] (const std::vector<float>& h, int keep) {
        for (int i = 0; i < keep; ++i)
            zero &= juce::exactlyEqual (h[(size_t) i], 0.0f);
    };
    for (const auto& s : stages)
        for (size_t ch = 0; ch < 2; ++ch)
        {
            allZero (s.upHistory[ch], s.up.history());
            allZero (s.downEven[ch], s.down.history());
            allZero (s.downOdd[ch], s.down.k + 1);
        }
    // The fractional delay's first output is its previous input plus a
    // negative multiple of zero, so that input must be +0.0 (it always is: a
    // zero from the filters' sums, which start at +0.0).
    for (size_t ch = 0; ch < 2; ++ch)
        zero &=
            juce::exactlyEqual (thiranInput[ch], 0.0f) && ! std::signbit (thiranInput[ch]) && juce::exactlyEqual (thiranOutput[ch], 0.0f);
    return zero;
}
