// SPDX-License-Identifier: AGPL-3.0-or-later
// Our oversampler against the framework's, which it replaces: the same bits
// going up and coming down, for awkward signals in random block sizes.
#include "engine/HalfBandTaps.h"
#include "engine/Oversampler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
using Fill = std::function<float (juce::Random&, int)>;

// Each generator gets the shared random source and a running sample index, which only the sweep
// reads. Subnormal noise peaks at 0.5 * 1e-38 = 5e-39, below the smallest normal float (about
// 1.18e-38). The sweep multiplies in double, so squaring the index cannot overflow an int.
const std::vector<std::pair<const char*, Fill>> kSignals {
    { "signed zeros", [] (juce::Random& r, int) { return r.nextBool() ? 0.0f : -0.0f; } },
    { "subnormal noise", [] (juce::Random& r, int) { return (r.nextFloat() - 0.5f) * 1e-38f; } },
    { "full-scale noise", [] (juce::Random& r, int) { return r.nextFloat() * 2.0f - 1.0f; } },
    { "sparse impulses", [] (juce::Random& r, int) { return r.nextInt (97) == 0 ? (r.nextBool() ? 1.0f : -1.0f) : 0.0f; } },
    { "huge values", [] (juce::Random& r, int) { return r.nextBool() ? 1e30f : -1e30f; } },
    { "sweep", [] (juce::Random&, int i) { return (float) std::sin (1e-5 * (double) i * i); } },
};

// Compares bytes, not values: 0.0f and -0.0f differ here although == calls them equal, which the
// signed zeros signal relies on. n counts floats.
bool sameBits (const float* a, const float* b, size_t n) { return std::memcmp (a, b, n * sizeof (float)) == 0; }

// The block is a view, so the samples land in the caller's memory. t advances once per frame and
// is handed back, so a signal runs on unbroken from one block to the next; both channels see the
// same t but make their own random draws.
void fill (juce::dsp::AudioBlock<float> block, const Fill& f, juce::Random& rng, int& t)
{
    for (size_t i = 0; i < block.getNumSamples(); ++i, ++t)
        for (size_t ch = 0; ch < 2; ++ch)
            block.getChannelPointer (ch)[i] = f (rng, t);
}
} // namespace

// The filters are constants; the framework's design, which runs on the C
// library's functions, still gives them here, bit for bit: the even taps of
// the first half and the centre, which is what a half-band filter sums (its
// other odd taps are zero, and the second half mirrors the first).
TEST (Oversampler, FiltersAreTheFrameworksDesign)
{
    for (const auto* taps : { &halfband::firstUp, &halfband::firstDown, &halfband::secondUp, &halfband::secondDown })
    {
        const auto designed =
            juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (taps->transitionWidth, taps->stopbandDb);
        const auto* fir = designed->getRawCoefficients();
        ASSERT_EQ ((int) designed->getFilterOrder() + 1, 4 * taps->k + 3) << taps->transitionWidth;
        std::vector<float> even;
        for (int j = 0; j <= taps->k; ++j)
            even.push_back (fir[2 * j]);
        EXPECT_TRUE (sameBits (even.data(), taps->evenTaps, even.size())) << taps->transitionWidth;
        EXPECT_TRUE (sameBits (fir + 2 * taps->k + 1, &taps->centre, 1)) << taps->transitionWidth;
    }
}

TEST (Oversampler, LatencyIsTheFrameworks)
{
    // Two channels, two doubling stages (4x in all), maximum quality and whole-sample latency.
    juce::dsp::Oversampling<float> theirs (2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    theirs.initProcessing (16); // which sets its fractional delay
    EXPECT_EQ (Oversampler().getLatencyInSamples(), theirs.getLatencyInSamples());
    // Pins the number itself, so a change that moved both sides together would still show.
    EXPECT_EQ (Oversampler().getLatencyInSamples(), 61.0f);
}

TEST (Oversampler, MatchesTheFrameworkBitForBitUpAndDown)
{
    for (const auto& [name, signal] : kSignals)
        for (const int prepared : { 1, 37, 512 })
        {
            SCOPED_TRACE (juce::String (name) + ", prepared for " + juce::String (prepared));
            juce::dsp::Oversampling<float> theirs (2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
            Oversampler ours;
            theirs.initProcessing ((size_t) prepared);
            ours.initProcessing ((size_t) prepared);

            // Block sizes have their own generator, so they don't depend on how many random draws
            // a signal makes.
            juce::Random rng (prepared), sizes (7);
            juce::AudioBuffer<float> in (2, prepared), outTheirs (2, prepared), outOurs (2, prepared);
            int t = 0;
            for (int blockIndex = 0; blockIndex < 40; ++blockIndex)
            {
                // Resetting midway, with filters full of signal, checks that both clear the same
                // state; t runs on.
                if (blockIndex == 20)
                {
                    theirs.reset();
                    ours.reset();
                }
                // nextInt (prepared) gives 0 to prepared - 1, so n runs from 1 to prepared: never
                // empty, never beyond what both were prepared for.
                const int n = 1 + sizes.nextInt (prepared);
                juce::dsp::AudioBlock<float> input (in.getArrayOfWritePointers(), 2, (size_t) n);
                fill (input, signal, rng, t);

                auto upTheirs = theirs.processSamplesUp (input);
                auto upOurs = ours.processSamplesUp (input);
                // Checked first because the comparison below reads this many samples from both; n
                // = 37 gives 148.
                ASSERT_EQ (upOurs.getNumSamples(), upTheirs.getNumSamples());
                for (size_t ch = 0; ch < 2; ++ch)
                    ASSERT_TRUE (sameBits (upOurs.getChannelPointer (ch), upTheirs.getChannelPointer (ch), upOurs.getNumSamples()))
                        << "up, block " << blockIndex << ", channel " << ch;

                // Down from the same fresh oversampled signal, as the chorus leaves it.
                int t2 = t;
                // Counts on a copy of t, so the fourfold samples written here don't advance the
                // input's index.
                fill (upTheirs, signal, rng, t2);
                // Both upsampled blocks view their oversampler's own buffer, which the down pass
                // then reads. Copying, rather than filling twice, gives both the same random
                // samples.
                upOurs.copyFrom (upTheirs);
                juce::dsp::AudioBlock<float> downTheirs (outTheirs.getArrayOfWritePointers(), 2, (size_t) n);
                juce::dsp::AudioBlock<float> downOurs (outOurs.getArrayOfWritePointers(), 2, (size_t) n);
                theirs.processSamplesDown (downTheirs);
                ours.processSamplesDown (downOurs);
                for (size_t ch = 0; ch < 2; ++ch)
                    ASSERT_TRUE (sameBits (downOurs.getChannelPointer (ch), downTheirs.getChannelPointer (ch), (size_t) n))
                        << "down, block " << blockIndex << ", channel " << ch;
            }
        }
}
