// SPDX-License-Identifier: AGPL-3.0-or-later
// Headers as other writers leave them: samples in slots wider than their bits,
// sizes a writer on a pipe could not fill in. Each is read as its writer meant
// (every sample checked) or refused with the reason; never read as no audio.
#include "audio/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr int kFrames = 10001;

// The test signal as 24-bit integers, channel c of frame i.
int sample24 (int i, int c) { return (int) std::lround (0.5 * std::sin (0.0576 * i + c) * 8388607.0); }

void put16 (juce::MemoryBlock& b, std::uint16_t v) { b.append (&v, 2); }
void put32 (juce::MemoryBlock& b, std::uint32_t v) { b.append (&v, 4); }

// A stereo 48 kHz WAVE_FORMAT_PCM file: `bits` per sample in slots of
// `slot` bytes, each sample's 32-bit slot value made by slotOf; the RIFF and
// data sizes as given (-1: the true ones).
juce::MemoryBlock wav (int bits, int slot, const std::function<std::uint32_t (int)>& slotOf, std::int64_t riffSize = -1,
                       std::int64_t dataSize = -1, bool extensible = false)
{
    juce::MemoryBlock audio;
    for (int i = 0; i < kFrames; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const auto v = slotOf (sample24 (i, c));
            audio.append (&v, (size_t) slot);
        }
    juce::MemoryBlock b;
    b.append ("RIFF", 4);
    put32 (b, (std::uint32_t) (riffSize >= 0 ? riffSize : 36 + (std::int64_t) audio.getSize()));
    b.append ("WAVEfmt ", 8);
    put32 (b, extensible ? 40 : 16);
    put16 (b, extensible ? 0xfffe : 1);
    put16 (b, 2);
    put32 (b, 48000);
    put32 (b, (std::uint32_t) (48000 * 2 * slot));
    put16 (b, (std::uint16_t) (2 * slot));
    put16 (b, (std::uint16_t) bits);
    if (extensible)
    {
        // cbSize, valid bits, channel mask, then KSDATAFORMAT_SUBTYPE_PCM.
        put16 (b, 22);
        put16 (b, (std::uint16_t) bits);
        put32 (b, 3);
        const std::uint8_t pcm[] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        b.append (pcm, sizeof pcm);
    }
    b.append ("data", 4);
    put32 (b, (std::uint32_t) (dataSize >= 0 ? dataSize : (std::int64_t) audio.getSize()));
    b.append (audio.getData(), audio.getSize());
    return b;
}

std::uint32_t atTop (int v) { return (std::uint32_t) v << 8; }
std::uint32_t atBottom (int v) { return (std::uint32_t) v; }

class WriterQuirks : public ::testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("writer-quirks");
    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    // The reason the file is refused, or "" after checking every sample.
    juce::String read (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = dir.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        juce::String error;
        auto reader = audiofiles::openReader (file, error);
        if (reader == nullptr)
            return error;
        EXPECT_EQ (reader->length(), kFrames) << name;
        EXPECT_EQ (reader->channels(), 2) << name;
        juce::AudioBuffer<float> got (2, kFrames);
        EXPECT_TRUE (reader->read (got, 0, kFrames)) << name;
        for (int i = 0; i < kFrames; ++i)
            for (int c = 0; c < 2; ++c)
                if (got.getSample (c, i) != (float) sample24 (i, c) / 8388608.0f)
                {
                    ADD_FAILURE() << name << ": frame " << i << " channel " << c << " reads " << got.getSample (c, i);
                    return "misread";
                }
        return "";
    }
};

TEST_F (WriterQuirks, TheBlockAlignDecidesTheSlotAndTheSamplesTellWhereTheySit)
{
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* refusal;
    } cases[] = {
        { "packed.wav", wav (24, 3, atBottom), "" },
        { "top-of-slot.wav", wav (24, 4, atTop), "" },
        { "bottom-of-slot.wav", wav (24, 4, atBottom), "" },
        // libsndfile alone read this one as packed 24-bit: a third more frames, all noise.
        { "extensible-top-of-slot.wav", wav (24, 4, atTop, -1, -1, true), "" },
        { "slots-full.wav", wav (24, 4, [] (int v) { return atTop (v) | 0x11u; }),
          "damaged WAV file: its 24-bit samples fill their 4-byte slots beyond 24 bits" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (read (c.name, c.bytes), c.refusal) << c.name;
}

// A writer that cannot seek back leaves its sizes at 0 or at 0xFFFFFFFF: the
// audio runs to the end of the file.
TEST_F (WriterQuirks, SizesLeftOpenByAWriterOnAPipeReadToTheEnd)
{
    const struct
    {
        const char* name;
        std::int64_t riff, data;
    } cases[] = {
        { "zero-sizes.wav", 0, 0 },
        { "zero-data.wav", -1, 0 },
        { "open-sizes.wav", 0xffffffff, 0xffffffff },
    };
    for (const auto& c : cases)
        EXPECT_EQ (read (c.name, wav (24, 3, atBottom, c.riff, c.data)), "") << c.name;
}

// CAF's data chunk announcing no audio with the file going on (sox on a pipe
// writes its header twice around the size it could not fill in): not known
// to be audio, so refused.
TEST_F (WriterQuirks, ACafDataChunkOfNoAudioWithBytesAfterItIsRefused)
{
    juce::MemoryBlock b;
    b.append ("caff\0\1\0\0", 8);
    const std::uint8_t desc[] = { 'd', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 32, 0x40, 0xe7, 0x70, 0, 0, 0, 0, 0, 'l', 'p',
                                  'c', 'm', 0,   0,   0, 0, 0, 0, 0, 4, 0, 0,  0,    1,    0,    0, 0, 2, 0, 0, 0,   16 };
    b.append (desc, sizeof desc);
    const std::uint8_t data[] = { 'd', 'a', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0 };
    b.append (data, sizeof data);
    b.append (juce::MemoryBlock (40000, true).getData(), 40000);
    EXPECT_EQ (read ("piped.caf", b),
               "damaged CAF file: its data chunk announces no audio, yet 40000 bytes follow it (a header its writer could not finish)");
}
} // namespace
