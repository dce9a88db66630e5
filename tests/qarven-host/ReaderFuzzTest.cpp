// SPDX-License-Identifier: AGPL-3.0-or-later
// Damaged inputs of every kind, made from valid ones with a fixed seed: bits
// flipped, size and rate fields overwritten, the file cut, chunks duplicated
// and swapped, Ogg pages' checksums broken, and what files meet on their way:
// joined to others, junk before and after, block aligns and open sizes as
// other writers leave them (0, 0x7FFF0000, 0xFFFFFFFF), fact counts halved or
// doubled, granule positions offset, short last blocks, Ogg pages out of order. Each file is either refused with
// a reason or read whole: every frame its reader announces is there, at a
// rate the engine is built for.
#include "audio/AudioFiles.h"
#include "audio/InputFormat.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <random>

namespace
{
const juce::File kFixtures (QARVEN_TEST_FIXTURES);

class ReaderFuzz : public ::testing::Test
{
protected:
    static inline juce::File dir;
    static inline std::vector<std::pair<juce::String, juce::MemoryBlock>> seeds;

    static void SetUpTestSuite()
    {
        dir = juce::File::createTempFile ("reader-fuzz");
        ASSERT_TRUE (dir.createDirectory());
        // A tenth of a second of stereo noise in each format we write...
        juce::AudioBuffer<float> noise (2, 4410);
        juce::Random random (11);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (c, i, random.nextFloat() - 0.5f);
        for (const auto* name : { "seed.wav", "seed.aiff", "seed.w64", "seed.caf", "seed.flac", "seed.ogg" })
        {
            const auto file = dir.getChildFile (name);
            juce::String error;
            auto writer = audiofiles::FileWriter::create (file, file.getFileExtension(), { 44100.0, 16, 4, 2 }, error);
            ASSERT_NE (writer, nullptr) << error;
            ASSERT_TRUE (writer->write (noise.getArrayOfReadPointers(), noise.getNumSamples()));
            ASSERT_TRUE (writer->close());
            seeds.emplace_back (name, juce::MemoryBlock());
            ASSERT_TRUE (file.loadFileAsData (seeds.back().second));
        }
        // ... and as other writers make them: RF64, streamed Wave64 and CAF,
        // FLAC in Ogg, MP3.
        for (const auto* name :
             { "encodings/pipe-ffmpeg-rf64.wav", "encodings/pipe-ffmpeg.w64", "encodings/pipe-ffmpeg.caf", "encodings/file-ffmpeg.caf",
               "encodings/flac.oga", "tone.mp3", "tone.opus", "encodings/enc-ima-adpcm.wav", "encodings/enc-ms-adpcm.wav",
               "encodings/enc-mp3.wav", "encodings/pipe-gstreamer.wav", "encodings/pipe-gstreamer.aiff", "encodings/pipe-libsndfile.flac",
               "encodings/gstreamer-offset.opus", "encodings/gstreamer-xing.mp3" })
        {
            seeds.emplace_back (name, juce::MemoryBlock());
            ASSERT_TRUE (kFixtures.getChildFile (name).loadFileAsData (seeds.back().second));
        }
    }

    static void TearDownTestSuite() { dir.deleteRecursively(); }
};

void putLittle32 (juce::MemoryBlock& b, size_t at, std::uint32_t v)
{
    for (size_t i = 0; i < 4 && at + i < b.getSize(); ++i)
        b[at + i] = (char) (v >> (8 * i));
}

// Bytes that travel with audio files: zeros, random bytes, tags.
juce::MemoryBlock junk (std::mt19937& random)
{
    juce::MemoryBlock b;
    switch (random() % 4)
    {
        case 0: b.setSize (1 + random() % 5000, true); break;
        case 1:
            b.setSize (1 + random() % 300);
            for (size_t i = 0; i < b.getSize(); ++i)
                b[i] = (char) random();
            break;
        case 2:
            b.append ("TAG", 3);
            b.ensureSize (128, true);
            break;
        default:
            b.append ("APETAGEX\xd0\x07\0\0\x20\0\0\0", 16);
            b.ensureSize (32, true);
            break;
    }
    return b;
}

// Where a chunk of this name starts in a RIFF or AIFF file, or npos.
size_t findChunk (const juce::MemoryBlock& b, const char* name)
{
    for (size_t i = 12; i + 8 <= b.getSize(); ++i)
        if (std::memcmp (b.begin() + i, name, 4) == 0)
            return i;
    return std::string::npos;
}

// Ogg's page checksum, its own field read as zeros.
std::uint32_t oggChecksum (const juce::MemoryBlock& page)
{
    std::uint32_t crc = 0;
    for (size_t i = 0; i < page.getSize(); ++i)
    {
        crc ^= (std::uint32_t) (std::uint8_t) (i >= 22 && i < 26 ? 0 : page[i]) << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Where each Ogg page starts.
std::vector<size_t> oggPages (const juce::MemoryBlock& b)
{
    std::vector<size_t> pages;
    for (size_t i = 0; i + 27 < b.getSize(); ++i)
        if (std::memcmp (b.begin() + i, "OggS", 4) == 0)
            pages.push_back (i);
    return pages;
}

// One damage of the kinds a file meets: picked and placed by the generator.
// other is another valid file, for joining.
juce::MemoryBlock damage (const juce::MemoryBlock& seed, const juce::MemoryBlock& other, std::mt19937& random)
{
    auto b = seed;
    const auto size = b.getSize();
    auto anywhere = [&] { return (size_t) (random() % size); };
    // Headers hold the fields worth hitting: the first 160 bytes.
    auto inHeader = [&] { return (size_t) (random() % juce::jmin ((size_t) 160, size)); };
    switch (random() % 14)
    {
        case 11: // an audio size as writers on a pipe leave it open, in either byte order
        {
            static const std::uint32_t open[] = { 0, 0x7fff0000, 0x7ffff000, 0x7f000000, 0xffffffff };
            const auto value = open[random() % std::size (open)];
            for (const auto* name : { "data", "SSND" })
                if (const auto at = findChunk (b, name); at != std::string::npos)
                    for (size_t i = 0; i < 4; ++i)
                        b[at + 4 + i] = (char) (value >> (name[0] == 'S' ? 8 * (3 - i) : 8 * i));
            if (random() % 2 == 0)
                putLittle32 (b, 4, open[random() % std::size (open)]);
            break;
        }
        case 12: // a fact chunk's count halved or doubled, as a writer might count
            if (const auto at = findChunk (b, "fact"); at != std::string::npos && at + 12 <= size)
            {
                const auto count = (std::uint32_t) (std::uint8_t) b[at + 8] | (std::uint32_t) (std::uint8_t) b[at + 9] << 8
                                   | (std::uint32_t) (std::uint8_t) b[at + 10] << 16 | (std::uint32_t) (std::uint8_t) b[at + 11] << 24;
                putLittle32 (b, at + 8, random() % 2 == 0 ? count / 2 : count * 2);
            }
            break;
        case 13: // every Ogg page's granule position moved by one offset (a stream cut from a longer one), checksums made again
        {
            const auto pages = oggPages (b);
            const std::uint64_t offset = random() % 2 == 0 ? 48000 : (std::uint64_t) random();
            for (size_t k = 0; k < pages.size(); ++k)
            {
                const auto at = pages[k], end = k + 1 < pages.size() ? pages[k + 1] : size;
                std::uint64_t granule = 0;
                for (size_t i = 0; i < 8; ++i)
                    granule |= (std::uint64_t) (std::uint8_t) b[at + 6 + i] << (8 * i);
                if (granule == 0 || granule == ~(std::uint64_t) 0)
                    continue;
                granule += offset;
                for (size_t i = 0; i < 8; ++i)
                    b[at + 6 + i] = (char) (granule >> (8 * i));
                putLittle32 (b, at + 22, oggChecksum (juce::MemoryBlock (b.begin() + at, end - at)));
            }
            break;
        }
        case 6: // joined to itself or another file, as cat joins them
        {
            const auto& next = random() % 2 == 0 ? seed : other;
            b.append (next.getData(), next.getSize());
            break;
        }
        case 7: // junk before the audio
        {
            auto front = junk (random);
            front.append (b.getData(), b.getSize());
            b = front;
            break;
        }
        case 8: // junk after it
        {
            const auto back = junk (random);
            b.append (back.getData(), back.getSize());
            break;
        }
        case 9: // a WAV's block align, or its RIFF and data sizes, set to what some writer might leave
            if (std::memcmp (b.begin(), "RIFF", 4) == 0 && size > 44)
            {
                if (random() % 2 == 0)
                {
                    b[32] = (char) (random() % 17);
                    b[33] = 0;
                }
                else
                    for (size_t at = 12; at + 8 <= size;
                         at += 8 + (size_t) (std::uint8_t) b[at + 4] + ((size_t) (std::uint8_t) b[at + 5] << 8))
                        if (std::memcmp (b.begin() + at, "data", 4) == 0)
                        {
                            putLittle32 (b, 4, 0);
                            putLittle32 (b, at + 4, 0);
                            break;
                        }
            }
            else
                b.setSize (size - random() % juce::jmin ((size_t) 600, size)); // a short last block or frame
            break;
        case 10: // two Ogg pages in each other's place, or a page twice
        {
            const auto pages = oggPages (b);
            if (pages.size() < 3)
                break;
            const auto i = 1 + random() % (pages.size() - 2);
            const juce::MemoryBlock page (b.begin() + pages[i], pages[i + 1] - pages[i]);
            if (random() % 2 == 0)
                b.insert (page.getData(), page.getSize(), pages[i]);
            else
            {
                const juce::MemoryBlock before (b.begin() + pages[i - 1], pages[i] - pages[i - 1]);
                b.copyFrom (page.getData(), (int) pages[i - 1], page.getSize());
                b.copyFrom (before.getData(), (int) (pages[i - 1] + page.getSize()), before.getSize());
            }
            break;
        }
        case 0: // bits flipped
            for (int n = 1 + (int) (random() % 8); n > 0; --n)
                b[anywhere()] ^= (char) (1 << (random() % 8));
            break;
        case 1: // a size or rate field overwritten with a value writers never mean
        {
            static const std::uint32_t values[] = { 0, 1, 23, 24, 0x7fffffff, 0xffffffff, 0x80000000, 100000000, 7999, 768001 };
            putLittle32 (b, inHeader() & ~(size_t) 3, values[random() % std::size (values)]);
            break;
        }
        case 2: // big-endian fields (AIFF, CAF, FLAC) the same way
        {
            const auto at = inHeader() & ~(size_t) 3;
            const std::uint32_t v = random() % 2 == 0 ? 0xffffffffu : (std::uint32_t) random();
            for (size_t i = 0; i < 4 && at + i < size; ++i)
                b[at + i] = (char) (v >> (8 * (3 - i)));
            break;
        }
        case 3: // cut
            b.setSize (random() % size);
            break;
        case 4: // a stretch of the header duplicated in place, or two stretches swapped
        {
            const auto from = inHeader(), length = (size_t) (8 + random() % 48);
            if (from + length > size)
                break;
            juce::MemoryBlock stretch (b.begin() + from, length);
            if (random() % 2 == 0)
                b.insert (stretch.getData(), length, from);
            else if (const auto to = inHeader(); to + length <= size)
            {
                // Through copies: the two stretches may overlap.
                const juce::MemoryBlock other (b.begin() + to, length);
                b.copyFrom (other.getData(), (int) from, length);
                b.copyFrom (stretch.getData(), (int) to, length);
            }
            break;
        }
        default: // an Ogg page's checksum, or a byte of an audio frame
        {
            const auto pages = oggPages (b);
            if (! pages.empty())
                b[pages[random() % pages.size()] + 22 + random() % 4] ^= (char) (1 + random() % 255);
            else
                b[size / 2 + random() % (size / 2)] ^= (char) (1 + random() % 255);
            break;
        }
    }
    return b;
}

TEST_F (ReaderFuzz, EveryDamagedFileIsRefusedOrReadWhole)
{
    std::mt19937 random (20261215);
    std::map<juce::String, int> outcomes;
    const int runsPerSeed = 150;
    for (size_t seed = 0; seed < seeds.size(); ++seed)
        for (int run = 0; run < runsPerSeed; ++run)
        {
            const auto& [name, bytes] = seeds[seed];
            const auto damaged = damage (bytes, seeds[(seed + 1 + (size_t) run) % seeds.size()].second, random);
            const auto file = dir.getChildFile ("damaged");
            ASSERT_TRUE (damaged.isEmpty() ? file.deleteFile() && file.create().wasOk()
                                           : file.replaceWithData (damaged.getData(), damaged.getSize()));
            juce::String error;
            auto reader = audiofiles::openReader (file, error);
            const auto where = name + ", run " + juce::String (run);
            if (reader == nullptr)
            {
                ASSERT_TRUE (error.isNotEmpty()) << where;
                // Plain text whatever the bytes: no raw codes, no NaN or infinity as numbers.
                for (const auto c : error)
                    ASSERT_TRUE (c >= 0x20 && c < 0x7f) << where << ": " << error;
                ASSERT_FALSE (error.containsIgnoreCase ("nan ") || error.containsIgnoreCase ("inf ")) << where << ": " << error;
                // The reason without its numbers, to count the kinds.
                outcomes["refused: " + error.upToFirstOccurrenceOf (":", false, false).trimEnd()]++;
                continue;
            }
            ASSERT_TRUE (error.isEmpty()) << where;
            ASSERT_GE (reader->sampleRate(), audiofiles::kMinInputRate) << where;
            ASSERT_LE (reader->sampleRate(), audiofiles::kMaxInputRate) << where;
            ASSERT_TRUE (reader->channels() == 1 || reader->channels() == 2) << where;
            // Every announced frame, read twice (the renderer rewinds).
            juce::AudioBuffer<float> block (2, 4096);
            for (int pass = 0; pass < 2; ++pass)
            {
                ASSERT_TRUE (pass == 0 || reader->rewind()) << where;
                for (juce::int64 at = 0; at < reader->length(); at += 4096)
                    ASSERT_TRUE (reader->read (block, 0, (int) juce::jmin ((juce::int64) 4096, reader->length() - at)))
                        << where << ": short at frame " << at << " of " << reader->length();
            }
            outcomes[juce::String ("read whole: ") + reader->formatName()]++;
        }
    for (const auto& [what, count] : outcomes)
        std::cout << "  " << count << " " << what << "\n";
}
} // namespace
