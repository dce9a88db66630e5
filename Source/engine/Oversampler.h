// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace halfband
{
struct Taps;
}

// Four-times oversampling of two channels with two half-band FIR stages, giving
// exactly the samples of juce::dsp::Oversampling<float> (2 channels, 2 stages,
// filterHalfBandFIREquiripple, maximum quality, integer latency), including its
// 1.5-sample Thiran delay. The filters are JUCE's own designs, kept as
// constants (HalfBandTaps.h).
//
// Where JUCE shifts a history buffer for every input sample and sums one output
// at a time, each stage here keeps a linear history (the previous samples, then
// the block) and computes runs of consecutive outputs side by side
// (kernels::Table::symmetricSums). Every output is still its own sum of the
// same terms in the same order, starting from zero.
class Oversampler
{
public:
    Oversampler();

    // Sizes the buffers for blocks of up to maxSamples input samples and resets.
    void initProcessing (size_t maxSamples);
    void reset() noexcept;

    // 61 samples: the stages' 59.5 plus the fractional delay that rounds it.
    float getLatencyInSamples() const noexcept { return latency; }

    // Upsamples both channels into the internal buffer and returns a view of it.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;
    // Downsamples the internal buffer (as processed in place) into output.
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

    // Whether every memory of both directions holds zero (of either sign): a
    // zero input then comes out as +0.0 and leaves them at zero.
    bool atRest() const noexcept;

private:
    // The even taps of a half-band filter of length 4K + 3, and its centre tap.
    struct HalfBand
    {
        std::vector<float> evenTaps; // fir[0], fir[2], ..., fir[2K]
        float centre = 0.0f;         // fir[2K + 1]
        int k = 0;
        int history() const noexcept { return 2 * k + 1; }
    };

    struct Stage
    {
        HalfBand up, down;
        juce::AudioBuffer<float> buffer; // this stage's output going up
        // Per channel: inputs going up (times two), and the even and odd
        // inputs going down, each after its history.
        std::array<std::vector<float>, 2> upHistory, downEven, downOdd;
    };

    // The even outputs of an upsampling stage before they are interleaved
    // with the odd ones (as long as the last stage's input).
    std::array<std::vector<float>, 2> evenOutputs;

    static HalfBand filter (const halfband::Taps&);
    // One stage for both channels: the sums of both side by side.
    void upsample (Stage&, const float* const in[2], int n) noexcept;
    void downsample (Stage&, const float* const in[2], float* const out[2], int n) noexcept;

    std::array<Stage, 2> stages;
    void (*symmetricSums) (const float* const[2], int, const float*, int, float* const[2]) noexcept = nullptr;
    float latency = 0.0f;
    float thiranAlpha = 0.0f;
    std::array<float, 2> thiranInput {}, thiranOutput {};
};
