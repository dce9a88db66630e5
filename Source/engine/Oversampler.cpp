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
    for (auto& outputs : evenOutputs)
        outputs.assign ((size_t) in / 2, 0.0f);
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

void Oversampler::upsample (Stage& s, const float* const in[2], int n) noexcept
{
    const int keep = s.up.history();
    for (size_t ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            s.upHistory[ch][(size_t) (keep + i)] = 2 * in[ch][i];

    const float* const h[2] = { s.upHistory[0].data(), s.upHistory[1].data() };
    float* const sums[2] = { evenOutputs[0].data(), evenOutputs[1].data() };
    symmetricSums (h, n, s.up.evenTaps.data(), s.up.k, sums);
    // The odd outputs are the centre tap's, then both interleave.
    const auto centre = lanes::all (s.up.centre);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* out = s.buffer.getWritePointer (ch);
        const float* even = sums[ch];
        const float* middle = h[ch] + s.up.k + 1;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const auto e = lanes::load (even + i), o = lanes::load (middle + i) * centre;
            lanes::store (out + 2 * i, lanes::interleaveLow (e, o));
            lanes::store (out + 2 * i + 4, lanes::interleaveHigh (e, o));
        }
        for (; i < n; ++i)
        {
            out[2 * i] = even[i];
            out[2 * i + 1] = middle[i] * s.up.centre;
        }
        keepLast (s.upHistory[(size_t) ch], keep, n);
    }
}

void Oversampler::downsample (Stage& s, const float* const in[2], float* const out[2], int n) noexcept
{
    const int keepEven = s.down.history(), keepOdd = s.down.k + 1;
    for (size_t ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            s.downEven[ch][(size_t) (keepEven + i)] = in[ch][2 * i];
            s.downOdd[ch][(size_t) (keepOdd + i)] = in[ch][2 * i + 1];
        }

    const float* const even[2] = { s.downEven[0].data(), s.downEven[1].data() };
    symmetricSums (even, n, s.down.evenTaps.data(), s.down.k, out);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        // The centre tap meets the odd input from k + 1 samples before, after the sum.
        const auto& odd = s.downOdd[ch];
        for (int i = 0; i < n; ++i)
            out[ch][i] += odd[(size_t) i] * s.down.centre;
        keepLast (s.downEven[ch], keepEven, n);
        keepLast (s.downOdd[ch], keepOdd, n);
    }
}

juce::dsp::AudioBlock<float> Oversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const int n = static_cast<int> (input.getNumSamples());
    const float* const in[2] = { input.getChannelPointer (0), input.getChannelPointer (1) };
    upsample (stages[0], in, n);
    const float* const doubled[2] = { stages[0].buffer.getReadPointer (0), stages[0].buffer.getReadPointer (1) };
    upsample (stages[1], doubled, 2 * n);
    return juce::dsp::AudioBlock<float> (stages[1].buffer).getSubBlock (0, (size_t) (4 * n));
}

void Oversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const int n = static_cast<int> (output.getNumSamples());
    float* out[2] = { output.getChannelPointer (0), output.getChannelPointer (1) };
    const float* const oversampled[2] = { stages[1].buffer.getReadPointer (0), stages[1].buffer.getReadPointer (1) };
    float* const halved[2] = { stages[0].buffer.getWritePointer (0), stages[0].buffer.getWritePointer (1) };
    downsample (stages[1], oversampled, halved, 2 * n);
    const float* const doubled[2] = { halved[0], halved[1] };
    downsample (stages[0], doubled, out, n);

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
