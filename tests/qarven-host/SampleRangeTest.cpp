// SPDX-License-Identifier: AGPL-3.0-or-later
// Samples the plug-in would take as damage: beyond its range, the file was
// written at another scale and is refused with its peak; NaN and infinities
// render as the silence the plug-in makes of them, and are counted aloud.
#include "audio/AudioFiles.h"
#include "audio/FileRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
class SampleRange : public ::testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("sample-range");
    juce::File output = dir.getChildFile ("out.wav");

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    // A quiet stereo float file with the given samples set; rendered, with
    // the exit code and what was said on standard error.
    std::pair<int, std::string> render (std::initializer_list<std::tuple<int, int, float>> samples, int length = 20000)
    {
        juce::AudioBuffer<float> audio (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, 0.25f * std::sin (0.01f * (float) (i + 7 * c)));
        for (const auto& [channel, at, value] : samples)
            audio.setSample (channel, at, value);
        const auto input = dir.getChildFile ("in.wav");
        EXPECT_TRUE (audiofiles::writeFloatWav (input, audio, 48000.0));
        output.deleteFile();

        RenderOptions o;
        o.input = input;
        o.output = output;
        o.bundle = juce::File (QARVEN_TEST_BUNDLE);
        o.on = false;
        o.bits = 32;
        ::testing::internal::CaptureStderr();
        const int code = runRender (o);
        return { code, ::testing::internal::GetCapturedStderr() };
    }
};

TEST_F (SampleRange, SamplesBeyondThePlugInsRangeAreRefusedWithTheFilesPeak)
{
    const float largest = audiofiles::kLargestInputSample;
    const float justBeyond = std::nextafter (largest, 2.0f * largest);

    // At the bound itself the plug-in takes the sample: the file renders.
    auto [code, said] = render ({ { 0, 100, largest }, { 1, 200, -largest } });
    EXPECT_EQ (code, 0) << said;
    EXPECT_TRUE (output.existsAsFile());

    // One sample past it, early, and the file's peak later, past the first
    // block: the refusal names both, and nothing is written.
    std::tie (code, said) = render ({ { 1, 1000, -justBeyond }, { 0, 15000, 2147483648.0f } });
    EXPECT_EQ (code, 1);
    EXPECT_FALSE (output.existsAsFile());
    EXPECT_NE (said.find ("its samples reach 2147483648 (+186.6 dBFS), from sample 1000, beyond the range QARVEN takes "
                          "(within 1048576 (+120.4 dBFS))"),
               std::string::npos)
        << said;

    // A peak near the float's largest value is said as the value it is,
    // never as a whole number it does not fit.
    std::tie (code, said) = render ({ { 0, 500, 3.0e38f } });
    EXPECT_EQ (code, 1);
    EXPECT_NE (said.find ("its samples reach 3e+38 (+769.5 dBFS), from sample 500"), std::string::npos) << said;
}

TEST_F (SampleRange, NaNAndInfinitiesRenderAsSilenceWithTheirCountAndFirstPlace)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    auto [code, said] = render ({ { 1, 30, nan }, { 0, 4000, -inf }, { 1, 12000, inf } });
    EXPECT_EQ (code, 0) << said;
    EXPECT_NE (said.find ("in.wav: 3 samples are NaN or infinite, the first at sample 30 of channel 2; the plug-in takes them as silence"),
               std::string::npos)
        << said;

    // A clean file says nothing of the kind.
    std::tie (code, said) = render ({});
    EXPECT_EQ (code, 0);
    EXPECT_EQ (said.find ("NaN"), std::string::npos) << said;
}
} // namespace
