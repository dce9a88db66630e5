// SPDX-License-Identifier: AGPL-3.0-or-later
// The renderer's file formats, through the built bundle: what goes in through
// the switched-off plug-in (a latency-compensated bypass) must come out of
// each writer as it went in, and each reader must decode what it is given.
#include "audio/AudioFiles.h"
#include "audio/FileRender.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double kRate = 44100.0;
const juce::File kFixtures (QARVEN_TEST_FIXTURES);

struct Audio
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    juce::String format;
};

Audio readAll (const juce::File& file)
{
    juce::String error;
    auto reader = audiofiles::openReader (file, error);
    if (reader == nullptr)
        throw std::runtime_error (error.toStdString());
    Audio a { juce::AudioBuffer<float> (reader->channels(), (int) reader->length()), reader->sampleRate(), reader->formatName() };
    if (! reader->read (a.samples, 0, a.samples.getNumSamples()))
        throw std::runtime_error ("cannot read all of " + file.getFullPathName().toStdString());
    return a;
}

// Our writer, whose rounding the comparisons below rely on; they are
// against the float source.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int bits)
{
    juce::String error;
    auto writer = audiofiles::FileWriter::create (file, ".wav", { kRate, bits, 6, 2 }, error);
    ASSERT_NE (writer, nullptr) << error;
    ASSERT_TRUE (writer->write (audio.getArrayOfReadPointers(), audio.getNumSamples()));
    ASSERT_TRUE (writer->close());
}

// Stereo noise on the grid of the given integer size (any float for 32),
// with both full-scale ends, which catch a scale or clipping fault.
juce::AudioBuffer<float> gridNoise (int bits, int length)
{
    juce::Random random (bits);
    juce::AudioBuffer<float> audio (2, length);
    const double steps = std::ldexp (1.0, bits - 1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double x = random.nextDouble() * 1.6 - 0.8;
            audio.setSample (c, i, (float) (bits == 32 ? x : std::round (x * steps) / steps));
        }
    audio.setSample (0, 10, -1.0f);
    audio.setSample (1, 10, bits == 32 ? 0.999f : (float) ((steps - 1) / steps));
    return audio;
}

double rms (const juce::AudioBuffer<float>& a, int channel, int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += (double) a.getSample (channel, i) * a.getSample (channel, i);
    return std::sqrt (sum / length);
}

class RenderFormats : public ::testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("render-formats");

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    // render IN OUT --off, with the given sample size; returns the exit code.
    int renderOff (const juce::File& in, const juce::File& out, int bits = 24)
    {
        RenderOptions o;
        o.input = in;
        o.output = out;
        o.bundle = juce::File (QARVEN_TEST_BUNDLE);
        o.on = false;
        o.bits = bits;
        o.quiet = true;
        return runRender (o);
    }

    static int tailOf (double rate) { return (int) std::ceil (0.1 * rate); }
};

struct RoundTrip
{
    const char* extension;
    int bits;
    const char* format;
};

class RenderRoundTrip : public RenderFormats, public ::testing::WithParamInterface<RoundTrip>
{
};

TEST_P (RenderRoundTrip, GivesTheInputSamplesBackExactly)
{
    const auto [extension, bits, format] = GetParam();
    const int length = 20000;
    const auto source = gridNoise (bits, length);
    const auto in = dir.getChildFile ("in.wav");
    writeWav (in, source, bits);
    const auto out = dir.getChildFile (juce::String ("out") + extension);

    ASSERT_EQ (renderOff (in, out, bits), 0);
    const auto result = readAll (out);
    EXPECT_EQ (result.format, format);
    EXPECT_EQ (result.rate, kRate);
    ASSERT_EQ (result.samples.getNumChannels(), 2);
    ASSERT_EQ (result.samples.getNumSamples(), length + tailOf (kRate));
    for (int c = 0; c < 2; ++c)
    {
        int firstDifference = -1;
        for (int i = 0; i < result.samples.getNumSamples() && firstDifference < 0; ++i)
        {
            const float expected = i < length ? source.getSample (c, i) : 0.0f;
            const float actual = result.samples.getSample (c, i);
            // Bit for bit for float files; integers have no negative zero.
            if (bits == 32 ? std::memcmp (&expected, &actual, sizeof (float)) != 0 : ! juce::exactlyEqual (expected, actual))
                firstDifference = i;
        }
        EXPECT_EQ (firstDifference, -1) << "channel " << c << ": "
                                        << (firstDifference >= 0 ? source.getSample (c, juce::jmin (firstDifference, length - 1)) * 32768.0f
                                                                 : 0.0f)
                                        << " became "
                                        << (firstDifference >= 0 ? result.samples.getSample (c, firstDifference) * 32768.0f : 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Formats, RenderRoundTrip,
    ::testing::Values (RoundTrip { ".wav", 16, "WAV" }, RoundTrip { ".wav", 24, "WAV" }, RoundTrip { ".wav", 32, "WAV" },
                       RoundTrip { ".aif", 16, "AIFF" }, RoundTrip { ".aiff", 24, "AIFF" }, RoundTrip { ".aif", 32, "AIFF" },
                       RoundTrip { ".w64", 16, "Wave64" }, RoundTrip { ".w64", 24, "Wave64" }, RoundTrip { ".w64", 32, "Wave64" },
                       RoundTrip { ".caf", 16, "CAF" }, RoundTrip { ".caf", 24, "CAF" }, RoundTrip { ".caf", 32, "CAF" },
                       RoundTrip { ".flac", 16, "FLAC" }, RoundTrip { ".flac", 24, "FLAC" }),
    [] (const auto& info) { return juce::String (info.param.extension + 1).toStdString() + std::to_string (info.param.bits); });

// Lossy outputs keep the length, rate, channels and level. The decoder trims
// an MP3's encoder delay and padding by the length the encoder wrote in it.
TEST_F (RenderFormats, LossyOutputsKeepLengthRateChannelsAndLevel)
{
    juce::AudioBuffer<float> tone (2, (int) kRate);
    for (int i = 0; i < tone.getNumSamples(); ++i)
    {
        tone.setSample (0, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / (float) kRate));
        tone.setSample (1, i, 0.25f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / (float) kRate));
    }
    const auto in = dir.getChildFile ("tone.wav");
    writeWav (in, tone, 32);
    for (const auto* format : { "ogg", "mp3" })
    {
        const auto out = dir.getChildFile (juce::String ("tone.") + format);
        ASSERT_EQ (renderOff (in, out), 0) << format;
        const auto result = readAll (out);
        EXPECT_EQ (result.format, juce::String (format) == "ogg" ? "Ogg Vorbis" : "MP3");
        EXPECT_EQ (result.rate, kRate) << format;
        ASSERT_EQ (result.samples.getNumChannels(), 2) << format;
        ASSERT_EQ (result.samples.getNumSamples(), tone.getNumSamples() + tailOf (kRate)) << format;
        for (int c = 0; c < 2; ++c)
        {
            const double db = 20.0 * std::log10 (rms (result.samples, c, tone.getNumSamples()) / rms (tone, c, tone.getNumSamples()));
            EXPECT_LT (std::abs (db), 1.0) << format << " channel " << c;
        }
    }
}

// The fixture is exactly 44100 frames of a tone at 44.1 kHz; its Info frame
// gives the encoder's delay and padding, which the decoder trims.
TEST_F (RenderFormats, DecodesMp3)
{
    const auto out = dir.getChildFile ("from-mp3.wav");
    ASSERT_EQ (renderOff (kFixtures.getChildFile ("tone.mp3"), out, 32), 0);
    const auto result = readAll (out);
    EXPECT_EQ (result.rate, 44100.0);
    const int decoded = result.samples.getNumSamples() - tailOf (44100.0);
    EXPECT_EQ (decoded, 44100);
    EXPECT_GT (rms (result.samples, 0, decoded), 0.1); // the tone, not silence
}

TEST_F (RenderFormats, InputIsRecognisedByContentNotName)
{
    const auto source = gridNoise (24, 5000);
    const auto in = dir.getChildFile ("in.wav");
    writeWav (in, source, 24);
    const auto flac = dir.getChildFile ("real.flac");
    ASSERT_EQ (renderOff (in, flac), 0);
    const auto disguised = dir.getChildFile ("disguised.wav");
    ASSERT_TRUE (flac.copyFileTo (disguised));

    const auto out = dir.getChildFile ("out.wav");
    ASSERT_EQ (renderOff (disguised, out), 0);
    EXPECT_EQ (readAll (out).samples.getNumSamples(), 5000 + 2 * tailOf (kRate));
}

// 16-bit output is dithered: a constant a quarter of a step above zero, which
// plain rounding would turn into silence, comes out as values of -1, 0 and 1
// steps averaging a quarter step. Digital silence (the tail) stays silent, and
// the same render gives the same file.
TEST_F (RenderFormats, SixteenBitOutputIsTpdfDithered)
{
    const int length = 40000;
    juce::AudioBuffer<float> quiet (2, length);
    quiet.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (quiet.getWritePointer (c), 0.25f / 32768.0f, length);
    const auto in = dir.getChildFile ("quiet.wav");
    writeWav (in, quiet, 32);
    const auto out = dir.getChildFile ("dithered.wav");
    ASSERT_EQ (renderOff (in, out, 16), 0);

    const auto result = readAll (out);
    ASSERT_EQ (result.samples.getNumSamples(), length + tailOf (kRate));
    for (int c = 0; c < 2; ++c)
    {
        double sum = 0.0;
        bool onlyNeighbours = true;
        for (int i = 0; i < length; ++i)
        {
            const float steps = result.samples.getSample (c, i) * 32768.0f;
            onlyNeighbours = onlyNeighbours
                             && (juce::exactlyEqual (steps, -1.0f) || juce::exactlyEqual (steps, 0.0f) || juce::exactlyEqual (steps, 1.0f));
            sum += steps;
        }
        EXPECT_TRUE (onlyNeighbours) << "channel " << c;
        EXPECT_NEAR (sum / length, 0.25, 0.02) << "channel " << c;
        EXPECT_EQ (result.samples.findMinMax (c, length, tailOf (kRate)), juce::Range<float>()) << "channel " << c;
    }

    const auto again = dir.getChildFile ("again.wav");
    ASSERT_EQ (renderOff (in, again, 16), 0);
    juce::MemoryBlock a, b;
    out.loadFileAsData (a);
    again.loadFileAsData (b);
    EXPECT_TRUE (a == b) << "the dither is not repeatable";
}

TEST_F (RenderFormats, RefusesWhatItCannotWriteAndLeavesNothing)
{
    const auto in = dir.getChildFile ("in.wav");
    writeWav (in, gridNoise (24, 1000), 24);
    for (const auto* name : { "out.opus", "out.xyz", "out", "out.flac" })
    {
        const auto out = dir.getChildFile (name);
        EXPECT_NE (renderOff (in, out, juce::String (name).endsWith (".flac") ? 32 : 24), 0) << name;
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 1) << name;
    }
}
} // namespace
