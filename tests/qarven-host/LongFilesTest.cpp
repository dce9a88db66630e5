// SPDX-License-Identifier: AGPL-3.0-or-later
// Renders of any length: WAV past 4 GiB is RF64 and reads back whole, AIFF
// past its 32-bit sizes is refused from the length alone, before anything is
// written, and a WAV whose length is not known beforehand stays plain WAV
// when it ends up short.
#include "audio/AudioFiles.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>

namespace
{
class LongFiles : public ::testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("long-files");

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }
};

juce::String firstBytes (const juce::File& file, int n)
{
    juce::FileInputStream in (file);
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, n);
    return bytes.toString();
}

// What `sox --i -s` says of a file: its length in samples per channel.
juce::String soxLength (const juce::File& file)
{
    // Its warnings (libsndfile's float fmt chunk has no extension size) go to
    // standard error.
    const auto command = "sox --i -s '" + file.getFullPathName() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*) (FILE*)> pipe (popen (command.toRawUTF8(), "r"), pclose);
    if (pipe == nullptr)
        return "cannot run sox";
    juce::String out;
    char line[256];
    while (std::fgets (line, sizeof (line), pipe.get()) != nullptr)
        out << line;
    return out.trim();
}

// A little over 4 GiB of stereo float: a ramp whose value says where it is,
// so the last frame read back shows the samples are where they belong.
TEST_F (LongFiles, WavPast4GiBIsRf64ThatLibsndfileAndSoxReadWhole)
{
    constexpr juce::int64 kFrames = ((juce::int64) 1 << 29) + 65536; // 4 GiB + 512 KiB of audio
    constexpr int kBlock = 1 << 16;
    const auto file = dir.getChildFile ("long.wav");
    juce::String error;
    auto writer = audiofiles::FileWriter::create (file, ".wav", { 48000.0, 32, 6, 2, kFrames }, error);
    ASSERT_NE (writer, nullptr) << error;
    EXPECT_EQ (writer->describe(), "RF64 WAV, 32-bit float");
    juce::AudioBuffer<float> block (2, kBlock);
    for (juce::int64 done = 0; done < kFrames; done += kBlock)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            block.setSample (0, i, (float) ((done + i) % 1000003) / 1000003.0f);
            block.setSample (1, i, -(float) ((done + i) % 999983) / 999983.0f);
        }
        const int n = (int) juce::jmin ((juce::int64) kBlock, kFrames - done);
        ASSERT_TRUE (writer->write (block.getArrayOfReadPointers(), n)) << writer->error();
    }
    ASSERT_TRUE (writer->close()) << writer->error();
    writer.reset();

    EXPECT_GT (file.getSize(), (juce::int64) 0xffffffffu);
    EXPECT_EQ (firstBytes (file, 4), "RF64");
    EXPECT_EQ (soxLength (file), juce::String (kFrames));

    auto reader = audiofiles::openReader (file, error);
    ASSERT_NE (reader, nullptr) << error;
    EXPECT_EQ (reader->length(), kFrames);

    SF_INFO info {};
    auto* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (sf, nullptr);
    EXPECT_EQ (info.frames, kFrames);
    float last[2] = {};
    EXPECT_EQ (sf_seek (sf, kFrames - 1, SEEK_SET), kFrames - 1);
    EXPECT_EQ (sf_readf_float (sf, last, 1), 1);
    sf_close (sf);
    EXPECT_EQ (last[0], (float) ((kFrames - 1) % 1000003) / 1000003.0f);
    EXPECT_EQ (last[1], -(float) ((kFrames - 1) % 999983) / 999983.0f);
}

// AIFF's limit, by the length alone: nothing is created. The other formats
// take the same length.
TEST_F (LongFiles, ContainersRefuseOnlyWhatTheyCannotHold)
{
    constexpr juce::int64 kAiffMostFloatFrames = (0xffffffffll - 4096) / 8;
    constexpr juce::int64 kAiffMost16BitFrames = (0xffffffffll - 4096) / 4;
    const struct
    {
        const char* extension;
        int bits;
        juce::int64 frames;
        bool refused;
    } cases[] = {
        { ".aiff", 32, kAiffMostFloatFrames, false },  { ".aiff", 32, kAiffMostFloatFrames + 1, true },
        { ".aif", 16, kAiffMost16BitFrames, false },   { ".aif", 16, kAiffMost16BitFrames + 1, true },
        { ".aiff", 24, (juce::int64) 1 << 40, true },  { ".wav", 32, (juce::int64) 1 << 40, false },
        { ".w64", 32, (juce::int64) 1 << 40, false },  { ".caf", 32, (juce::int64) 1 << 40, false },
        { ".flac", 24, (juce::int64) 1 << 33, false }, { ".ogg", 24, (juce::int64) 1 << 40, false },
    };
    for (const auto& c : cases)
    {
        const auto reason = audiofiles::checkLength (c.extension, "out", c.bits, 2, c.frames);
        EXPECT_EQ (reason.isNotEmpty(), c.refused) << c.extension << " " << c.frames << ": " << reason;
    }

    const auto file = dir.getChildFile ("long.aiff");
    juce::String error;
    // 52 minutes at 192 kHz.
    EXPECT_EQ (audiofiles::FileWriter::create (file, ".aiff", { 192000.0, 32, 6, 2, 600000000 }, error), nullptr);
    EXPECT_EQ (error, "AIFF holds at most 4 GiB and long.aiff would need 4.47 GiB (600000000 frames at 32 bits); write .wav (RF64 "
                      "beyond 4 GiB), .w64 or .caf");
    EXPECT_FALSE (file.exists());
}

// A recording's length is not known as it starts: written as RF64, which
// becomes a plain WAV file when it closes below 4 GiB.
TEST_F (LongFiles, WavOfUnknownLengthClosesAsPlainWavWhenShort)
{
    const auto file = dir.getChildFile ("recorded.wav");
    juce::String error;
    auto writer = audiofiles::FileWriter::create (file, ".wav", { 44100.0, 24, 6, 2 }, error);
    ASSERT_NE (writer, nullptr) << error;
    juce::AudioBuffer<float> audio (2, 1000);
    for (int i = 0; i < 1000; ++i)
    {
        audio.setSample (0, i, (float) i / 1024.0f);
        audio.setSample (1, i, -(float) i / 2048.0f);
    }
    ASSERT_TRUE (writer->write (audio.getArrayOfReadPointers(), 1000));
    ASSERT_TRUE (writer->close());

    EXPECT_EQ (firstBytes (file, 4), "RIFF");
    EXPECT_EQ (soxLength (file), "1000");
    auto reader = audiofiles::openReader (file, error);
    ASSERT_NE (reader, nullptr) << error;
    juce::AudioBuffer<float> back (2, 1000);
    ASSERT_TRUE (reader->read (back, 0, 1000));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (back.getSample (c, i), audio.getSample (c, i)) << c << " " << i;
}
} // namespace
