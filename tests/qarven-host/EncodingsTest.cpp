// SPDX-License-Identifier: AGPL-3.0-or-later
// Inputs as real writers make them (tests/fixtures/make_encoding_fixtures.sh):
// files written to a pipe, whose sizes stand open, are read to their end in
// whole frames; the other common WAV encodings decode; a size the file cannot
// hold is still refused, and an encoding nobody decodes is named as such.
#include "audio/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
const juce::File kEncodings = juce::File (QARVEN_TEST_FIXTURES).getChildFile ("encodings");
constexpr int kFrames = 4410;

struct Decoded
{
    juce::String error, note;
    juce::AudioBuffer<float> samples;
};

Decoded decode (const juce::File& file)
{
    Decoded d;
    auto reader = audiofiles::openReader (file, d.error);
    if (reader == nullptr)
        return d;
    EXPECT_EQ (reader->sampleRate(), 44100.0) << file.getFileName();
    EXPECT_EQ (reader->channels(), 2) << file.getFileName();
    d.note = reader->note();
    d.samples.setSize (reader->channels(), (int) reader->length());
    EXPECT_TRUE (reader->read (d.samples, 0, d.samples.getNumSamples())) << file.getFileName();
    return d;
}

// The RMS difference from the 16-bit reference over its frames.
double rmsError (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& reference, int frames)
{
    double sum = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            sum += juce::square ((double) a.getSample (c, i) - reference.getSample (c, i));
    return std::sqrt (sum / (2 * frames));
}

// Offset of the first occurrence of an ASCII chunk name.
size_t find (const juce::MemoryBlock& bytes, const char* name)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, name, 4) == 0)
            return i;
    ADD_FAILURE() << name << " not found";
    return 0;
}

class Encodings : public ::testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("encodings");
    juce::AudioBuffer<float> reference = decode (kEncodings.getChildFile ("ref.wav")).samples;

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File save (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = dir.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    static juce::MemoryBlock load (const juce::String& name)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (kEncodings.getChildFile (name).loadFileAsData (bytes)) << name;
        return bytes;
    }
};

struct Fixture
{
    const char* name;
    const char* whenCut; // how a cut copy is refused; null: written to a pipe, sizes stand open
    double tolerance;    // RMS difference from the reference; 0: the same samples
    int extraFrames;     // frames a block-coded encoding pads at its end
};

constexpr const char* kOpen = nullptr;
constexpr const char* kCutWav = "truncated WAV file: its header announces";

constexpr Fixture kFixtures[] = {
    { "pipe-ffmpeg.wav", kOpen, 0.0, 0 },
    { "pipe-ffmpeg.aiff", kOpen, 0.0, 0 },
    { "pipe-ffmpeg-rf64.wav", kOpen, 0.0, 0 },
    { "pipe-sox.wav", kOpen, 0.0, 0 },
    { "pipe-sox.aiff", kOpen, 0.0, 0 },
    { "pipe-gstreamer.aiff", kOpen, 0.0, 0 },
    { "pipe-ffmpeg.w64", kOpen, 0.0, 0 },
    { "pipe-ffmpeg.caf", kOpen, 0.0, 0 },
    { "file-ffmpeg.w64", "truncated Wave64 file: its header announces", 0.0, 0 },
    { "file-ffmpeg.caf", "truncated CAF file: its header announces", 0.0, 0 },
    { "flac.oga", "truncated Ogg FLAC file: it ends inside a page", 0.0, 0 },
    { "enc-mulaw.wav", kCutWav, 0.01, 0 },
    { "enc-alaw.wav", kCutWav, 0.01, 0 },
    { "enc-ima-adpcm.wav", kCutWav, 0.01, 1017 },
    { "enc-ms-adpcm.wav", kCutWav, 0.01, 1017 },
    { "enc-float64.wav", kCutWav, 1.0 / 65536.0, 0 },
    // Its fact chunk announces more than decodes; the encoder's delay, which
    // nothing in the file gives, leaves it unaligned with the tone.
    { "enc-mp3.wav", kCutWav, 1.0, 1105 + 1152 },
};

TEST_F (Encodings, WholeFilesDecodeToTheTone)
{
    ASSERT_EQ (reference.getNumSamples(), kFrames);
    for (const auto& f : kFixtures)
    {
        const auto d = decode (kEncodings.getChildFile (f.name));
        ASSERT_EQ (d.error, "") << f.name;
        EXPECT_EQ (d.note, "") << f.name;
        EXPECT_GE (d.samples.getNumSamples(), kFrames) << f.name;
        EXPECT_LE (d.samples.getNumSamples(), kFrames + f.extraFrames) << f.name;
        EXPECT_LE (rmsError (d.samples, reference, kFrames), f.tolerance) << f.name;
    }
}

// Cut in the middle of a frame: a file with open sizes reads to its last
// whole frame and says so; a file with definite sizes is refused.
TEST_F (Encodings, CutInsideAFrame)
{
    for (const auto& f : kFixtures)
    {
        auto bytes = load (f.name);
        bytes.setSize (bytes.getSize() - 2);
        const auto d = decode (save (f.name, bytes));
        if (f.whenCut != kOpen)
        {
            EXPECT_TRUE (d.error.startsWith (f.whenCut)) << f.name << ": " << d.error;
            continue;
        }
        ASSERT_EQ (d.error, "") << f.name;
        EXPECT_EQ (d.note, "the file ends 2 bytes into a frame; that partial frame is left out") << f.name;
        ASSERT_EQ (d.samples.getNumSamples(), kFrames - 1) << f.name;
        EXPECT_EQ (rmsError (d.samples, reference, kFrames - 1), 0.0) << f.name;
    }
}

// libsndfile's FLAC written to a pipe: unable to seek back to its header, it
// leaves the header's update after the last frame. That is read as the
// stray bytes it is (ffmpeg reads the file whole); a frame cut short before
// them is still a cut.
TEST_F (Encodings, LibsndfilesFlacOnAPipeReadsWhole)
{
    const auto d = decode (kEncodings.getChildFile ("pipe-libsndfile.flac"));
    ASSERT_EQ (d.error, "");
    EXPECT_EQ (d.note, "27 bytes after the end of the FLAC stream left out");
    ASSERT_EQ (d.samples.getNumSamples(), kFrames);
    EXPECT_EQ (rmsError (d.samples, reference, kFrames), 0.0);

    auto bytes = load ("pipe-libsndfile.flac");
    bytes.setSize (bytes.getSize() - 27 - 10);
    EXPECT_EQ (decode (save ("pipe-libsndfile-cut.flac", bytes)).error.upToFirstOccurrenceOf (" after", false, false),
               "truncated FLAC file: it ends inside the frame");
}

// The open sizes made definite and larger than the file: truncated, as any
// file that announces more than it holds.
TEST_F (Encodings, ADefiniteSizeBeyondTheEndIsRefused)
{
    const struct
    {
        const char* name;
        const char* chunk;
        size_t sizeAt; // from the chunk name
        int sizeBytes; // 4, or 8 for the 64-bit sizes
        bool bigEndian;
        std::uint64_t extra; // what the size counts besides the audio
        const char* reason;
    } cases[] = {
        { "pipe-ffmpeg.wav", "data", 4, 4, false, 0,
          "truncated WAV file: its header announces 18640 bytes of audio, the file holds 17640" },
        { "pipe-sox.wav", "data", 4, 4, false, 0, "truncated WAV file: its header announces 18640 bytes of audio, the file holds 17640" },
        { "pipe-ffmpeg-rf64.wav", "ds64", 16, 4, false, 0,
          "truncated RF64 file: its header announces 18640 bytes of audio, the file holds 17640" },
        // AIFF's SSND size counts its offset and block size fields too.
        { "pipe-ffmpeg.aiff", "SSND", 4, 4, true, 8,
          "truncated AIFF file: its header announces 18640 bytes of audio, the file holds 17640" },
        { "pipe-sox.aiff", "SSND", 4, 4, true, 8, "truncated AIFF file: its header announces 18640 bytes of audio, the file holds 17640" },
        // Wave64's counts the chunk's 24-byte header, CAF's the edit count.
        { "pipe-ffmpeg.w64", "data", 16, 8, false, 24,
          "truncated Wave64 file: its header announces 18640 bytes of audio, the file holds 17640" },
        { "pipe-ffmpeg.caf", "data", 4, 8, true, 4, "truncated CAF file: its header announces 18640 bytes of audio, the file holds 17640" },
    };
    for (const auto& c : cases)
    {
        auto bytes = load (c.name);
        const std::uint64_t size = 18640 + c.extra;
        auto* at = static_cast<std::uint8_t*> (bytes.getData()) + find (bytes, c.chunk) + c.sizeAt;
        for (int i = 0; i < c.sizeBytes; ++i)
            at[i] = (std::uint8_t) (size >> (c.bigEndian ? 8 * (c.sizeBytes - 1 - i) : 8 * i));
        EXPECT_EQ (decode (save (c.name, bytes)).error, c.reason) << c.name;
    }
}

// A fact chunk's count is taken where the blocks agree with it, and said when
// they do not: halved as libsndfile writes it for stereo IMA ADPCM (the
// count per channel), it is read as the whole; below what the blocks hold,
// the blocks' count is taken.
TEST_F (Encodings, AFactCountIsTakenWhereTheBlocksAgree)
{
    const auto withFact = [this] (std::uint32_t frames) {
        auto bytes = load ("enc-ima-adpcm.wav");
        std::memcpy (static_cast<char*> (bytes.getData()) + find (bytes, "fact") + 8, &frames, 4);
        return decode (save ("fact.wav", bytes));
    };
    const auto asWritten = decode (kEncodings.getChildFile ("enc-ima-adpcm.wav"));
    ASSERT_EQ (asWritten.error, "");
    const int frames = asWritten.samples.getNumSamples(); // 5 blocks of 1017

    const auto halved = withFact ((std::uint32_t) frames / 2 - 1); // 2541: 5082 frames end in the last block
    ASSERT_EQ (halved.error, "");
    EXPECT_EQ (halved.samples.getNumSamples(), 2 * (frames / 2 - 1));
    EXPECT_EQ (halved.note, "its fact chunk counts 2541 frames, 1/2 of what its blocks hold (as libsndfile counts IMA ADPCM); "
                            "5082 frames taken");

    const auto tooFew = withFact (100);
    ASSERT_EQ (tooFew.error, "");
    EXPECT_EQ (tooFew.samples.getNumSamples(), frames);
    EXPECT_EQ (tooFew.note, "its fact chunk's 100 frames disagree with the 5085 its blocks hold; the blocks' count taken");

    const auto inLastBlock = withFact ((std::uint32_t) frames - 10);
    EXPECT_EQ (inLastBlock.samples.getNumSamples(), frames - 10);
    EXPECT_EQ (inLastBlock.note, "");
}

// BW64 is RF64 under another signature: the same file with either reads the same.
TEST_F (Encodings, Bw64ReadsAsTheRf64ItIs)
{
    auto bytes = load ("pipe-ffmpeg-rf64.wav");
    std::memcpy (bytes.getData(), "BW64", 4);
    const auto d = decode (save ("bw64.wav", bytes));
    ASSERT_EQ (d.error, "");
    ASSERT_EQ (d.samples.getNumSamples(), kFrames);
    EXPECT_EQ (rmsError (d.samples, reference, kFrames), 0.0);
}

// A rate of 0 in AIFF's header is refused as the 0 Hz it says.
TEST_F (Encodings, AnAiffRateIsTheHeadersOwn)
{
    auto bytes = load ("pipe-sox.aiff");
    std::memset (static_cast<char*> (bytes.getData()) + find (bytes, "COMM") + 16, 0, 10);
    EXPECT_EQ (decode (save ("rate0.aiff", bytes)).error, "AIFF file at 0 Hz: QARVEN renders sample rates from 8 kHz to 768 kHz");
}

TEST_F (Encodings, AnEncodingNoDecoderTakesIsNamed)
{
    EXPECT_EQ (decode (kEncodings.getChildFile ("g726.wav")).error, "WAV file in an unsupported encoding (format tag 0x0045)");

    // Hand-laid stereo 48 kHz headers over a second of bytes: MPEG layer II
    // (as ffmpeg's mp2 in WAV), and 64-bit integers (as scipy writes them).
    const auto wavOf = [] (std::uint16_t formatTag, std::uint16_t blockAlign, std::uint16_t bits) {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (36 + 48000 * blockAlign);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort ((short) formatTag);
        out.writeShort (2);
        out.writeInt (48000);
        out.writeInt (48000 * blockAlign);
        out.writeShort ((short) blockAlign);
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt (48000 * blockAlign);
        for (int i = 0; i < 48000 * blockAlign; ++i)
            out.writeByte ((char) (i * 7));
        return out.getMemoryBlock();
    };
    EXPECT_EQ (decode (save ("mp2.wav", wavOf (0x0050, 1, 0))).error, "WAV file in an unsupported encoding (format tag 0x0050)");
    EXPECT_EQ (decode (save ("int64.wav", wavOf (0x0001, 16, 64))).error,
               "WAV file in an unsupported encoding (format tag 0x0001, 64-bit integers)");
}

// Hand-laid AIFF-C files, stereo 44.1 kHz over a second of bytes: a compression
// no decoder takes is named, in text where it is text and as a number where
// it is not; a COMM chunk too short to hold one is named as the damage it is.
TEST_F (Encodings, AnAiffCompressionIsNamedAsItIs)
{
    const auto aifc = [] (const juce::MemoryBlock& compression) {
        juce::MemoryOutputStream comm;
        comm.writeShortBigEndian (2);
        comm.writeIntBigEndian (44100);
        comm.writeShortBigEndian (16);
        const std::uint8_t rate[10] = { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 };
        comm.write (rate, sizeof rate);
        comm << compression;
        if (compression.getSize() == 4)
            comm.writeShortBigEndian (0); // an empty name
        juce::MemoryOutputStream out;
        const auto commBytes = (int) comm.getDataSize();
        const int soundBytes = 8 + 44100 * 4;
        out.write ("FORM", 4);
        out.writeIntBigEndian (4 + 8 + commBytes + (commBytes & 1) + 8 + soundBytes);
        out.write ("AIFCCOMM", 8);
        out.writeIntBigEndian (commBytes);
        out << comm.getMemoryBlock();
        if ((commBytes & 1) != 0)
            out.writeByte (0);
        out.write ("SSND", 4);
        out.writeIntBigEndian (soundBytes);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
        for (int i = 0; i < 44100 * 4; ++i)
            out.writeByte ((char) (i * 7));
        return out.getMemoryBlock();
    };
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> compression;
        const char* error;
    } cases[] = {
        { "text.aifc", { 'Q', 'D', 'M', 'C' }, "AIFF file in an unsupported encoding (compression 'QDMC')" },
        { "bytes.aifc", { 0xFF, 0xFE, 0x80, 0x01 }, "AIFF file in an unsupported encoding (compression 0xFFFE8001)" },
        { "zeros.aifc", { 0, 0, 0, 0 }, "AIFF file in an unsupported encoding (compression 0x00000000)" },
        { "short.aifc", { 'a', 'b' }, "damaged AIFF-C file: its COMM chunk (20 bytes) is too short to name its compression" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decode (save (c.name, aifc (juce::MemoryBlock (c.compression.data(), c.compression.size())))).error, c.error) << c.name;
    // The same layout with a compression libsndfile decodes reads.
    EXPECT_EQ (decode (save ("sowt.aifc", aifc (juce::MemoryBlock ("sowt", 4)))).error, "");
}

void put (juce::MemoryBlock& b, size_t at, std::uint64_t value, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i)
        b[at + (size_t) i] = (char) (value >> (bigEndian ? 8 * (bytes - 1 - i) : 8 * i));
}

juce::MemoryBlock joined (juce::MemoryBlock a, const juce::MemoryBlock& b)
{
    a.append (b.getData(), b.getSize());
    return a;
}

// Every size a header gives is honoured to the byte, and one that cannot be
// meant is refused: never a frame more or less than the data chunk holds, no
// chunk after the audio rendered as audio, no damaged FLAC or Ogg page
// rendered up to the damage.
TEST_F (Encodings, SizesAreHonouredAndDamageIsRefused)
{
    const auto w64 = load ("file-ffmpeg.w64"), caf = load ("file-ffmpeg.caf"), oga = load ("flac.oga");
    const auto w64Size = find (w64, "data") + 16, cafSize = find (caf, "data") + 4;
    // A 16-byte chunk of Wave64's, and one of CAF's, to come after the audio.
    juce::MemoryBlock w64Chunk (40), cafChunk (20);
    put (w64Chunk, 16, 40, 8, false);
    w64Chunk.copyFrom ("levl", 0, 4);
    put (cafChunk, 4, 8, 8, true);
    cafChunk.copyFrom ("free", 0, 4);

    // FLAC as libsndfile writes it (its length in STREAMINFO), and as a pipe
    // leaves it (none).
    const auto flacFile = dir.getChildFile ("whole.flac");
    {
        juce::String error;
        auto writer = audiofiles::FileWriter::create (flacFile, ".flac", { 44100.0, 16, 6, 2 }, error);
        ASSERT_NE (writer, nullptr) << error;
        ASSERT_TRUE (writer->write (reference.getArrayOfReadPointers(), kFrames));
        ASSERT_TRUE (writer->close());
    }
    juce::MemoryBlock flac;
    ASSERT_TRUE (flacFile.loadFileAsData (flac));
    auto withTotal = [&] (std::uint64_t total) {
        auto b = flac;
        b[8 + 13] = (char) ((b[8 + 13] & 0xf0) | (total >> 32));
        put (b, 8 + 14, total & 0xffffffff, 4, true);
        return b;
    };
    auto flipped = [] (juce::MemoryBlock b, size_t at) {
        b[at] ^= 0x10;
        return b;
    };
    // The Ogg page in the middle of the stream, and the last one.
    std::vector<size_t> pages;
    for (size_t i = 0; i + 4 <= oga.getSize(); ++i)
        if (std::memcmp (oga.begin() + i, "OggS", 4) == 0)
            pages.push_back (i);
    ASSERT_GE (pages.size(), 3u);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        int frames;          // read exactly, or
        const char* refusal; // refused with this reason (its start)
    } cases[] = {
        { "w64-announces-100.w64",
          [&] {
              auto b = w64;
              put (b, w64Size, 24 + 400, 8, false);
              return b;
          }(),
          100, nullptr },
        { "w64-chunk-after.w64", joined (w64, w64Chunk), kFrames, nullptr },
        { "w64-size-23.w64",
          [&] {
              auto b = w64;
              put (b, w64Size, 23, 8, false);
              return b;
          }(),
          0, "damaged Wave64 file: its data chunk's size (23 bytes) is less than the chunk's own 24-byte header" },
        { "w64-inside-a-frame.w64",
          [&] {
              auto b = w64;
              put (b, w64Size, 24 + 402, 8, false);
              return b;
          }(),
          0, "damaged Wave64 file: its data chunk holds 402 bytes, which is not a whole number of 4-byte frames" },
        { "caf-announces-100.caf",
          [&] {
              auto b = caf;
              put (b, cafSize, 4 + 400, 8, true);
              return b;
          }(),
          100, nullptr },
        { "caf-chunk-after.caf", joined (caf, cafChunk), kFrames, nullptr },
        { "caf-two-data-chunks.caf",
          [&] {
              auto b = caf;
              put (b, cafSize, 4 + 400, 8, true);
              auto second = juce::MemoryBlock (b.begin() + cafSize - 4, 12 + 404);
              b.insert (second.getData(), second.getSize(), cafSize + 8 + 404);
              return b;
          }(),
          0, "damaged CAF file: it has a second data chunk" },
        { "caf-size-minus-2.caf",
          [&] {
              auto b = caf;
              put (b, cafSize, (std::uint64_t) -2, 8, true);
              return b;
          }(),
          0, "damaged CAF file: its data chunk's size (-2) leaves no room for its 4-byte edit count" },
        { "flac-whole.flac", flac, kFrames, nullptr },
        { "flac-streamed.flac", withTotal (0), kFrames, nullptr },
        { "flac-total-short.flac", withTotal (2205), 0,
          "damaged FLAC file: its header announces 2205 samples per channel, its frames hold 4410" },
        { "flac-total-1.flac", withTotal (1), 0, "damaged FLAC file: its header announces 1 samples per channel, its frames hold 4410" },
        { "flac-total-long.flac", withTotal (8820), 0,
          "truncated FLAC file: its header announces 8820 samples per channel, the file ends after 4410" },
        { "flac-streamed-bit.flac", flipped (withTotal (0), flac.getSize() / 2), 0, "damaged FLAC file: " },
        { "oga-middle-page.oga", flipped (oga, pages[1] + 40), 0, "damaged Ogg FLAC file: page " },
        { "oga-last-page.oga", flipped (oga, oga.getSize() - 3), 0, "damaged Ogg FLAC file: page " },
    };
    for (const auto& c : cases)
    {
        const auto d = decode (save (c.name, c.bytes));
        if (c.refusal == nullptr)
        {
            EXPECT_EQ (d.error, "") << c.name;
            EXPECT_EQ (d.samples.getNumSamples(), c.frames) << c.name;
            // The frames read are the reference's (16-bit, exact).
            for (int ch = 0; ch < d.samples.getNumChannels(); ++ch)
                for (int i = 0; i < d.samples.getNumSamples(); ++i)
                    ASSERT_EQ (d.samples.getSample (ch, i), reference.getSample (ch, i)) << c.name << " frame " << i;
        }
        else
            EXPECT_TRUE (d.error.startsWith (c.refusal)) << c.name << ": " << d.error;
    }
}
} // namespace

// A placeholder size with chunks after the audio, as GStreamer's wavenc
// writes to a pipe (0x7FFF0000, then a LIST chunk): the audio ends where they
// begin, said in a note; the same with a size of 0. With nothing before the
// chunk, there is no audio to render, and that is what is said.
TEST_F (Encodings, AudioOfOpenSizeEndsWhereTheChunksAfterItBegin)
{
    const auto gst = decode (kEncodings.getChildFile ("pipe-gstreamer.wav"));
    ASSERT_EQ (gst.error, "");
    ASSERT_EQ (gst.samples.getNumSamples(), kFrames);
    EXPECT_EQ (rmsError (gst.samples, reference, kFrames), 0.0);
    EXPECT_EQ (gst.note, "its data chunk's size (2147418112) is a placeholder; the audio ends where the LIST chunk after it begins "
                         "(17640 bytes)");

    auto zero = load ("pipe-gstreamer.wav");
    put (zero, find (zero, "data") + 4, 0, 4, false);
    const auto sizeZero = decode (save ("size-zero.wav", zero));
    ASSERT_EQ (sizeZero.error, "");
    EXPECT_EQ (sizeZero.samples.getNumSamples(), kFrames);

    // The header and the LIST chunk alone.
    juce::MemoryBlock empty (zero.getData(), find (zero, "data") + 8);
    empty.append (static_cast<const char*> (zero.getData()) + zero.getSize() - 12, 12);
    EXPECT_EQ (decode (save ("empty.wav", empty)).error, "WAV file with no audio: its data chunk is empty, and a LIST chunk follows it");
}

// Layouts libsndfile's parser refuses, read as sox and ffmpeg read them: the
// fmt chunk after the data, and a second data chunk (left out).
TEST_F (Encodings, ChunksInAnOddOrderReadAsTheirDecodersReadThem)
{
    const auto ref = load ("ref.wav");
    const auto* b = static_cast<const char*> (ref.getData());
    const auto fmt = find (ref, "fmt "), data = find (ref, "data");
    const juce::MemoryBlock fmtChunk (b + fmt, 8 + 16), dataChunk (b + data, ref.getSize() - data);
    const auto riff = [] (std::initializer_list<const juce::MemoryBlock*> chunks) {
        juce::MemoryBlock body ("WAVE", 4);
        for (const auto* c : chunks)
            body.append (c->getData(), c->getSize());
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt ((int) body.getSize());
        out << body;
        return out.getMemoryBlock();
    };

    const auto after = decode (save ("fmt-after.wav", riff ({ &dataChunk, &fmtChunk })));
    ASSERT_EQ (after.error, "");
    ASSERT_EQ (after.samples.getNumSamples(), kFrames);
    EXPECT_EQ (rmsError (after.samples, reference, kFrames), 0.0);
    EXPECT_EQ (after.note, "its fmt chunk comes after its data (byte " + juce::String (12 + (int) dataChunk.getSize()) + ")");

    const auto twice = decode (save ("two-data.wav", riff ({ &fmtChunk, &dataChunk, &dataChunk })));
    ASSERT_EQ (twice.error, "");
    ASSERT_EQ (twice.samples.getNumSamples(), kFrames);
    EXPECT_EQ (rmsError (twice.samples, reference, kFrames), 0.0);
    EXPECT_EQ (twice.note, "a second data chunk (byte " + juce::String (12 + 24 + (int) dataChunk.getSize()) + ") is left out");
}
