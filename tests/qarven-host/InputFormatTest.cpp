// SPDX-License-Identifier: AGPL-3.0-or-later
// Inputs are told by their signature and read only when whole: bytes that are
// not audio, damaged headers and cut files are refused with a reason instead of
// being decoded into noise or padded with silence.
#include "audio/AudioFiles.h"
#include "audio/InputFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

namespace
{
const juce::File kFixtures (QARVEN_TEST_FIXTURES);

juce::MemoryBlock randomBytes (unsigned seed, size_t size)
{
    std::mt19937 random (seed);
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        block[i] = (char) (random() & 0xff);
    return block;
}

// The bytes of a literal, zeros inside it included.
template <size_t n> juce::MemoryBlock text (const char (&t)[n]) { return juce::MemoryBlock (t, n - 1); }

// An MP3 stream with every frame's bit-rate index set to 0, "free format":
// the frames stay where they are, but their headers no longer say where.
juce::MemoryBlock freeFormat (juce::MemoryBlock mp3)
{
    auto* b = static_cast<std::uint8_t*> (mp3.getData());
    static constexpr int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static constexpr int rates[] = { 44100, 48000, 32000 };
    size_t at = b[0] == 'I' ? 10 + (size_t) ((b[6] & 0x7f) << 21 | (b[7] & 0x7f) << 14 | (b[8] & 0x7f) << 7 | (b[9] & 0x7f)) : 0;
    while (at + 4 <= mp3.getSize() && b[at] == 0xff && (b[at + 2] >> 4) != 0) // MPEG-1 layer III frames
    {
        const auto length = (size_t) (144 * kbps[b[at + 2] >> 4] * 1000 / rates[(b[at + 2] >> 2) & 3] + ((b[at + 2] >> 1) & 1));
        b[at + 2] &= 0x0f;
        at += length;
    }
    return mp3;
}

juce::MemoryBlock cut (const juce::MemoryBlock& b, size_t size) { return juce::MemoryBlock (b.getData(), juce::jmin (size, b.getSize())); }

class StrictInputs : public ::testing::Test
{
protected:
    static inline juce::File dir;
    // A second of stereo noise in each format we write, and the MP3 fixture.
    static inline std::map<juce::String, juce::MemoryBlock> whole;

    static void SetUpTestSuite()
    {
        dir = juce::File::createTempFile ("strict-inputs");
        ASSERT_TRUE (dir.createDirectory());
        juce::AudioBuffer<float> noise (2, 44100);
        juce::Random random (7);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (c, i, random.nextFloat() - 0.5f);
        for (const auto* name : { "whole.wav", "whole.aiff", "whole.flac", "whole.ogg" })
        {
            const auto file = dir.getChildFile (name);
            juce::String error;
            auto writer = audiofiles::FileWriter::create (file, file.getFileExtension(), { 44100.0, 16, 6, 2 }, error);
            ASSERT_NE (writer, nullptr) << error;
            ASSERT_TRUE (writer->write (noise.getArrayOfReadPointers(), noise.getNumSamples()));
            ASSERT_TRUE (writer->close());
            ASSERT_TRUE (file.loadFileAsData (whole[file.getFileExtension()]));
        }
        ASSERT_TRUE (kFixtures.getChildFile ("tone.mp3").loadFileAsData (whole[".mp3"]));
        ASSERT_TRUE (kFixtures.getChildFile ("tone.opus").loadFileAsData (whole[".opus"]));
    }

    static void TearDownTestSuite() { dir.deleteRecursively(); }

    static juce::File save (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = dir.getChildFile (name);
        // replaceWithData deletes the file when given nothing.
        EXPECT_TRUE (bytes.isEmpty() ? file.deleteFile() && file.create().wasOk()
                                     : file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // The reason openReader gives, or "" when it opens the file.
    static juce::String refusal (const juce::String& name, const juce::MemoryBlock& bytes, juce::String* format = nullptr)
    {
        juce::String error;
        auto reader = audiofiles::openReader (save (name, bytes), error);
        if (reader != nullptr && format != nullptr)
            *format = reader->formatName();
        EXPECT_EQ (reader == nullptr, error.isNotEmpty());
        return error;
    }
};

// Random bytes hold MPEG frame syncs, which a decoder may take for audio
// (JUCE's MP3 decoder took some of these; libsndfile, tried alone, took none).
// None of them gets past the signature.
TEST_F (StrictInputs, RandomBytesAreRefused)
{
    for (unsigned seed = 0; seed < 400; ++seed)
        ASSERT_EQ (refusal ("broken.wav", randomBytes (seed, 3000)), audiofiles::notAudio) << "seed " << seed;
}

TEST_F (StrictInputs, RefusesWhatIsNotWholeAudioWithItsReason)
{
    auto garbageAfter = [] (juce::MemoryBlock block) {
        block.append (randomBytes (1, 4000).getData(), 4000);
        return block;
    };
    // A frame header that parses, then bytes that are not the next frame.
    auto lonelyFrame = randomBytes (2, 3000);
    const std::uint8_t mpeg1Layer3[] = { 0xff, 0xfb, 0x90, 0x64 };
    lonelyFrame.copyFrom (mpeg1Layer3, 0, 4);

    const struct
    {
        const char* name;
        std::function<juce::MemoryBlock()> bytes;
        const char* reason;
    } cases[] = {
        { "empty.wav", [] { return juce::MemoryBlock(); }, audiofiles::notAudio },
        { "notes.mp3", [] { return text ("a text file with an audio name\n"); }, audiofiles::notAudio },
        { "paper.flac", [] { return text ("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n"); }, audiofiles::notAudio },
        { "one-frame.mp3", [&] { return lonelyFrame; }, audiofiles::notAudio },
        { "opus.ogg", [&] { return garbageAfter (text ("OggS\0\2\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\1\x13OpusHead")); },
          "damaged Ogg Opus file: page 0 (byte 0) fails its checksum" },
        { "video.ogg", [&] { return garbageAfter (text ("OggS\0\2\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\1\x2a\x80theora")); },
          "Ogg file of Theora video with no Vorbis, Opus or FLAC audio for QARVEN to read" },
        { "rifx.wav", [&] { return garbageAfter (text ("RIFX\0\0\x10\0WAVEfmt ")); }, "big-endian WAV (RIFX) file" },
        { "free-format.mp3", [] { return freeFormat (whole[".mp3"]); }, "free-format MP3 file (its frames give no bit rate)" },
        { "header-only.wav", [] { return cut (whole[".wav"], 30); }, "damaged WAV file: its header cannot be read" },
        { "garbage.wav", [&] { return garbageAfter (text ("RIFF\x10\0\0\0WAVEjunk")); }, "damaged WAV file: its header cannot be read" },
        { "header-only.flac", [] { return cut (whole[".flac"], 40); }, "truncated FLAC file: it ends inside its header" },
        { "header-only.ogg", [] { return cut (whole[".ogg"], 40); }, "truncated Ogg Vorbis file: it ends inside a page" },
        { "no-sound.aiff", [] { return cut (whole[".aiff"], 54); },
          "truncated AIFF file: its header announces 176400 bytes of audio, the file holds 0" },
        { "half.wav", [] { return cut (whole[".wav"], whole[".wav"].getSize() / 2); },
          "truncated WAV file: its header announces 176400 bytes" },
        { "short-by-one.wav", [] { return cut (whole[".wav"], whole[".wav"].getSize() - 1); }, "truncated WAV file" },
        { "half.aiff", [] { return cut (whole[".aiff"], whole[".aiff"].getSize() / 2); },
          "truncated AIFF file: its header announces 176400 bytes" },
        { "half.flac", [] { return cut (whole[".flac"], whole[".flac"].getSize() / 2); },
          "truncated FLAC file: it ends inside the frame after sample" },
        { "short-by-one.flac", [] { return cut (whole[".flac"], whole[".flac"].getSize() - 1); },
          "truncated FLAC file: it ends inside the frame after sample 40960" },
        { "half.ogg", [] { return cut (whole[".ogg"], whole[".ogg"].getSize() / 2); }, "truncated Ogg Vorbis file" },
        { "short-by-one.ogg", [] { return cut (whole[".ogg"], whole[".ogg"].getSize() - 1); }, "truncated Ogg Vorbis file" },
        { "head.mp3", [] { return cut (whole[".mp3"], 40); }, audiofiles::notAudio },
        // MP3 has no length of its own, but an encoder's Xing or Info frame does.
        { "half.mp3", [] { return cut (whole[".mp3"], whole[".mp3"].getSize() / 2); },
          "truncated MP3 file: its header announces 44100 samples, the file ends after" },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (refusal (c.name, c.bytes()).startsWith (c.reason)) << c.name << ": " << refusal (c.name, c.bytes());
}

// The signature decides, not the name; tags before and after the audio are
// allowed where the formats allow them.
TEST_F (StrictInputs, ReadsWholeFilesWhateverTheirName)
{
    auto id3v2 = text ("ID3\3\0\0\0\0\0\x14");
    id3v2.append (juce::MemoryBlock (20 + 7, true).getData(), 20 + 7); // the tag, then padding
    auto taggedMp3 = id3v2;
    taggedMp3.append (whole[".mp3"].getData(), whole[".mp3"].getSize());
    auto zerosFirst = juce::MemoryBlock (1000, true);
    zerosFirst.append (whole[".mp3"].getData(), whole[".mp3"].getSize());
    auto twoTags = id3v2;
    twoTags.append (taggedMp3.getData(), taggedMp3.getSize());
    auto flacWithId3v1 = whole[".flac"];
    auto v1 = text ("TAG");
    v1.ensureSize (128, true);
    flacWithId3v1.append (v1.getData(), 128);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* format;
    } cases[] = {
        { "a.wav", whole[".wav"], "WAV" },         { "a.aiff", whole[".aiff"], "AIFF" },
        { "a.flac", whole[".flac"], "FLAC" },      { "a.ogg", whole[".ogg"], "Ogg Vorbis" },
        { "a.mp3", whole[".mp3"], "MP3" },         { "flac-named.wav", whole[".flac"], "FLAC" },
        { "wav-named.mp3", whole[".wav"], "WAV" }, { "ogg-named.aiff", whole[".ogg"], "Ogg Vorbis" },
        { "tagged.mp3", taggedMp3, "MP3" },        { "tag-at-end.flac", flacWithId3v1, "FLAC" },
        { "a.opus", whole[".opus"], "Ogg Opus" },  { "opus-named.ogg", whole[".opus"], "Ogg Opus" },
        { "zeros-first.mp3", zerosFirst, "MP3" },  { "two-tags.mp3", twoTags, "MP3" },
    };
    for (const auto& c : cases)
    {
        juce::String format;
        EXPECT_EQ (refusal (c.name, c.bytes, &format), "") << c.name;
        EXPECT_EQ (format, c.format) << c.name;
    }

    // Files joined end to end are read whole, each as the file it was: two
    // MP3s with their own length headers, two Ogg Vorbis streams.
    for (const auto* extension : { ".mp3", ".ogg" })
    {
        juce::String error;
        auto joined = whole[extension];
        joined.append (whole[extension].getData(), whole[extension].getSize());
        const auto one = audiofiles::openReader (save (juce::String ("one") + extension, whole[extension]), error);
        const auto two = audiofiles::openReader (save (juce::String ("joined") + extension, joined), error);
        ASSERT_NE (one, nullptr) << error;
        ASSERT_NE (two, nullptr) << error;
        EXPECT_EQ (two->length(), 2 * one->length()) << extension;
        juce::AudioBuffer<float> a (2, (int) one->length()), b (2, (int) two->length());
        ASSERT_TRUE (one->read (a, 0, a.getNumSamples()));
        ASSERT_TRUE (two->read (b, 0, b.getNumSamples()));
        for (int half = 0; half < 2; ++half)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c, half * a.getNumSamples()),
                                        sizeof (float) * (size_t) a.getNumSamples()),
                           0)
                    << extension << ": half " << half << ", channel " << c;
    }

    // Opus decodes at 48 kHz, less the encoder's pre-skip and end trimming:
    // the half second the fixture was made from, to the frame.
    juce::String error;
    const auto opus = audiofiles::openReader (save ("tone.opus", whole[".opus"]), error);
    ASSERT_NE (opus, nullptr) << error;
    EXPECT_EQ (opus->sampleRate(), 48000.0);
    EXPECT_EQ (opus->length(), 24000);
}

} // namespace

// Telling a file reads a bounded prefix, whatever its size: a 20 GB file of
// zeros (as `truncate -s 20G` makes one) is no audio after at most a few MB,
// counted as the bytes asked of it, and so is the reason given for it.
TEST (InputIdentification, ReadsABoundedPrefixOfAnyFile)
{
    struct Zeros : juce::InputStream
    {
        juce::int64 size = (juce::int64) 20 << 30, position = 0, bytesRead = 0;
        juce::int64 getTotalLength() override { return size; }
        bool isExhausted() override { return position >= size; }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 p) override
        {
            position = juce::jlimit ((juce::int64) 0, size, p);
            return true;
        }
        int read (void* destination, int bytes) override
        {
            const auto n = (int) juce::jmin ((juce::int64) bytes, size - position);
            std::memset (destination, 0, (size_t) juce::jmax (0, n));
            position += n;
            bytesRead += n;
            return n;
        }
    } zeros;
    EXPECT_EQ (audiofiles::identify (zeros), audiofiles::InputFormat::unknown);
    EXPECT_LE (zeros.bytesRead, 2 * audiofiles::kIdentifyBytes);
    zeros.bytesRead = 0;
    EXPECT_FALSE (audiofiles::unknownFormatReason (zeros).isEmpty());
    EXPECT_LE (zeros.bytesRead, 2 * audiofiles::kIdentifyBytes);
}
