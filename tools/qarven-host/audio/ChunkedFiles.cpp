// SPDX-License-Identifier: AGPL-3.0-or-later
// WAV (RIFF, RF64, BW64), AIFF/AIFF-C, Wave64 and CAF: where the samples are,
// how many the header announces and in which encoding, read from the chunks.
#include "audio/Chunks.h"
#include "audio/InputFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace audiofiles
{
namespace
{
using namespace bytes;
using namespace chunks;

bool wavTagDecoded (std::uint16_t formatTag);

// What the fmt chunk says of the encoding, in both WAV and Wave64. Integers
// wider than 32 bits (scipy writes 64) are named as no decoder takes them.
void describeEncoding (AudioData& data, const WaveFormat& f)
{
    data.knownEncoding = wavTagDecoded (f.tag) && ! (f.tag == tag::pcm && f.bits > 32);
    data.mpeg = f.tag == tag::mpegLayer3;
    data.encoding = "format tag 0x" + juce::String::toHexString ((int) f.tag).paddedLeft ('0', 4);
    if (f.tag == tag::pcm && f.bits > 32)
        data.encoding << ", " << f.bits << "-bit integers";
    data.frameBytes = f.blockAlign;
}

// Whether a size of audio data the file cannot hold is a writer's stand-in
// for "until the end": 0, 0xFFFFFFFF, sox's 0x7FFFF000 (WAV) and 0x7F000000
// (AIFF), or GStreamer's 0x7FFF0000 (wavenc and aiffmux, written to a pipe),
// each perhaps rounded down to whole frames.
bool isOpenSize (juce::int64 bytes, juce::int64 available, int frameBytes, juce::int64 soxStandIn)
{
    if (bytes == 0)
        return true;
    if (bytes <= available)
        return false;
    const juce::int64 frame = juce::jmax (1, frameBytes);
    const auto near = [&] (juce::int64 standIn) { return bytes <= standIn && bytes > standIn - frame; };
    return bytes > (juce::int64) kOpenSize - frame || near (soxStandIn) || near (0x7fff0000);
}

// Where the audio of a WAV data chunk of open size ends when the file closes
// with chunks after it, as GStreamer writes its LIST to a pipe: the first
// place, a whole number of frames in, from which known chunks follow one
// another to exactly the file's end. -1 where there is none (the audio runs
// to the end). Only the file's last 64 KiB are looked at.
juce::int64 trailingChunksAt (juce::InputStream& in, juce::int64 start, int frameBytes)
{
    static const char* const known[] = { "LIST", "id3 ", "ID3 ", "bext", "JUNK", "PAD ", "cue ", "smpl", "inst",
                                         "acid", "iXML", "_PMX", "PEAK", "cart", "axml", "umid", "DISP" };
    const auto size = in.getTotalLength();
    const auto from = juce::jmax (start, size - 65536);
    const auto tail = readAt (in, from, size - from);
    const auto chainEnds = [&] (size_t p) {
        while (p + 8 <= tail.size())
        {
            if (std::none_of (std::begin (known), std::end (known), [&] (const char* id) { return startsWith (tail, p, id); }))
                return false;
            const auto length = (size_t) le32 (tail.data() + p + 4);
            if (length > tail.size())
                return false;
            p += 8 + length;
            if (p == tail.size() || (p + 1 == tail.size() && (length & 1) != 0))
                return true;
            p += length & 1;
        }
        return false;
    };
    for (size_t p = 0; p + 8 <= tail.size(); ++p)
        if (const auto at = from + (juce::int64) p; ((at - start) % juce::jmax (1, frameBytes)) == 0 && chainEnds (p))
            return at;
    return -1;
}

// The WAV format tags libsndfile decodes: PCM, MS ADPCM, float, A-law, mu-law,
// IMA ADPCM, G.721, GSM 6.10 and MPEG layer III (not the tag of layers I and
// II, which it does not open).
bool wavTagDecoded (std::uint16_t formatTag)
{
    static const std::set<std::uint16_t> tags { tag::pcm,      tag::msAdpcm, tag::ieeeFloat, tag::aLaw,      tag::muLaw,
                                                tag::imaAdpcm, tag::g721,    tag::gsm610,    tag::mpegLayer3 };
    return tags.count (formatTag) > 0;
}

// libsndfile's raw subtype for samples of a WAV format tag (PCM, float,
// A-law, mu-law) that take `bytes` bytes each; 0 for anything else.
int wavRawEncoding (std::uint16_t formatTag, int bytes)
{
    switch (formatTag)
    {
        case tag::pcm:
            return bytes == 1   ? SF_FORMAT_PCM_U8
                   : bytes == 2 ? SF_FORMAT_PCM_16
                   : bytes == 3 ? SF_FORMAT_PCM_24
                   : bytes == 4 ? SF_FORMAT_PCM_32
                                : 0;
        case tag::ieeeFloat: return bytes == 4 ? SF_FORMAT_FLOAT : bytes == 8 ? SF_FORMAT_DOUBLE : 0;
        case tag::aLaw: return bytes == 1 ? SF_FORMAT_ALAW : 0;
        case tag::muLaw: return bytes == 1 ? SF_FORMAT_ULAW : 0;
        default: return 0;
    }
}

// Plain samples of `bytes` bytes each in frames of frameBytes bytes: the
// fault that keeps them from being decoded, or empty.
juce::String checkFrame (const char* name, int channels, int bits, int bytes, int frameBytes)
{
    if (channels < 1)
        return juce::String ("damaged ") + name + " file: its format names " + juce::String (channels) + " channels";
    if (bytes < 1 || frameBytes != channels * bytes || bits < 1 || (bits + 7) / 8 != bytes)
        return juce::String ("damaged ") + name + " file: its frames of " + juce::String (frameBytes) + " bytes do not hold "
               + juce::String (channels) + " channels of " + juce::String (bits) + " bits";
    return {};
}

// Samples narrower than their slots are written at the slot's top (the
// WAVE rule for extensible formats, which the plain tag's writers follow) or,
// by some writers, at its bottom, sign-extended. The first megabyte tells:
// low bits all zero, or high bits all copies of the sign. Neither: the slots
// cannot be read, and the file is refused.
void alignSlots (juce::InputStream& in, AudioData& data)
{
    const int spare = data.slotShift;
    const auto bytes =
        readAt (in, data.start, juce::jmin ((juce::int64) 1 << 20, data.announced < 0 ? (juce::int64) 1 << 20 : data.announced));
    bool top = true, bottom = true;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    {
        const auto slot = (std::int32_t) le32 (bytes.data() + i);
        top = top && (slot & ((1 << spare) - 1)) == 0;
        bottom = bottom && (slot >> (31 - spare)) == (slot >> 31);
    }
    if (top)
        data.slotShift = 0;
    else if (! bottom)
        data.fault = "damaged WAV file: its " + juce::String (32 - spare) + "-bit samples fill their 4-byte slots beyond "
                     + juce::String (32 - spare) + " bits";
}

// The frames per channel a short last block of `rest` bytes holds whole:
// IMA ADPCM keeps one sample per channel in its header and then 8 per 4-byte
// word of each channel in turn; MS ADPCM two in its header and then one
// nibble per sample; a GSM 6.10 block is all or nothing.
juce::int64 framesInShortBlock (std::uint16_t formatTag, juce::int64 rest, int channels)
{
    if (formatTag == tag::imaAdpcm && rest >= 4 * channels)
        return 1 + 8 * ((rest - 4 * channels) / (4 * channels));
    if (formatTag == tag::msAdpcm && rest >= 7 * channels)
        return 2 + (rest - 7 * channels) * 2 / channels;
    return 0;
}

void planBlocks (AudioData& data, std::uint16_t formatTag, int channels, juce::int64 samplesPerBlock, juce::int64 fact, juce::int64 size)
{
    const juce::int64 align = data.frameBytes;
    if (samplesPerBlock <= 0)
        samplesPerBlock = formatTag == tag::gsm610     ? 320
                          : formatTag == tag::imaAdpcm ? (align - 4 * channels) * 8 / (4 * channels) + 1
                                                       : (align - 7 * channels) * 2 / channels + 2;
    const auto available = size - data.start;
    if (align <= 0 || samplesPerBlock <= 0 || (data.announced >= 0 && data.announced > available))
        return; // cut: the completeness check says so
    const auto bytes = data.announced >= 0 ? data.announced : available;
    const auto whole = bytes / align, rest = bytes % align;
    const auto shortFrames = juce::jmin (samplesPerBlock, framesInShortBlock (formatTag, rest, channels));
    const auto blockFrames = whole * samplesPerBlock + shortFrames;
    data.frameLimit = blockFrames;
    // The fact chunk's count is taken where the blocks agree with it: it ends
    // inside their last block. libsndfile counts multichannel IMA ADPCM per
    // channel (half the frames of a stereo file), its one known fault there.
    const auto agrees = [&] (juce::int64 n) { return n <= blockFrames && n > blockFrames - samplesPerBlock; };
    if (fact >= 0 && agrees (fact))
        data.frameLimit = fact;
    else if (fact >= 0 && channels > 1 && agrees (fact * channels))
    {
        data.frameLimit = fact * channels;
        data.note = "its fact chunk counts " + juce::String (fact) + " frames, 1/" + juce::String (channels)
                    + " of what its blocks hold (as libsndfile counts IMA ADPCM); " + juce::String (data.frameLimit) + " frames taken";
    }
    else if (fact >= 0 && fact < blockFrames)
        data.note = "its fact chunk's " + juce::String (fact) + " frames disagree with the " + juce::String (blockFrames)
                    + " its blocks hold; the blocks' count taken";
    data.blockDataKept = whole * align + (shortFrames > 0 ? rest : 0);
    data.blockDataPad = shortFrames > 0 ? align - rest : 0;
}

// What the fmt chunk says, for a WAV: the encoding, the block layout of
// ADPCM and GSM, the slots of PCM narrower than them, and the raw encoding its
// plain samples decode as should libsndfile's parser refuse the file's layout.
void takeFormat (AudioData& data, const WaveFormat& f, WaveFormat& blocks)
{
    describeEncoding (data, f);
    if ((f.tag == tag::msAdpcm || f.tag == tag::imaAdpcm || f.tag == tag::gsm610) && f.channels > 0)
        blocks = f;
    const int bytes = f.channels > 0 ? f.blockAlign / f.channels : 0;
    if ((f.tag == tag::pcm || f.tag == tag::ieeeFloat || f.tag == tag::aLaw || f.tag == tag::muLaw)
        && checkFrame ("WAV", f.channels, f.bits, bytes, f.blockAlign).isEmpty())
        if (const auto raw = wavRawEncoding (f.tag, bytes); raw != 0)
            data.rawIfRefused = raw | SF_ENDIAN_LITTLE;
    data.channels = f.channels;
    data.sampleRate = f.sampleRate;
    // PCM whose block align gives each sample a wider slot than its bits
    // need (24 bits in 4 bytes): the block align decides where each sample
    // is, the slots are read whole (alignSlots() above).
    if (f.tag == tag::pcm && f.channels > 0 && f.blockAlign == f.channels * 4 && f.bits > 8 && f.bits < 32)
    {
        data.rawEncoding = SF_FORMAT_PCM_32 | SF_ENDIAN_LITTLE;
        data.slotShift = 32 - f.bits; // refined by the samples themselves
    }
}

// A RIFF header's two 32-bit sizes: the file's, and the data chunk's at `at`.
void riffSizes (AudioData& data, juce::int64 at)
{
    data.headerSizes = { { 4, HeaderSize::fileLess8, 4 }, { at, HeaderSize::dataBytes, 4 } };
}

// The WAV data chunk found: where its audio is, and what a writer left open.
void takeWavData (juce::InputStream& in, AudioData& data, const Chunk& c, bool rf64, juce::int64 ds64, std::uint64_t ds64DataSize)
{
    const auto size = in.getTotalLength();
    data.found = true;
    data.start = c.bodyStart();
    if (rf64 && c.rawLength == kOpenSize && ds64 >= 0)
        data.announced = ds64DataSize == 0 ? -1 : (juce::int64) ds64DataSize;
    else
        data.announced = isOpenSize (c.length, size - data.start, data.frameBytes, 0x7ffff000) ? -1 : c.length;
    // An open size with chunks after the audio: the audio ends where they
    // begin, and libsndfile is shown the sizes that say so.
    if (const auto end = data.announced < 0 && ! rf64 ? trailingChunksAt (in, data.start, data.frameBytes) : -1; end >= 0)
    {
        const auto name = readAt (in, end, 4);
        const auto chunk = juce::String::fromUTF8 (reinterpret_cast<const char*> (name.data()), (int) name.size()).trim();
        data.announced = end - data.start;
        data.note = "its data chunk's size (" + juce::String (c.length) + ") is a placeholder; the audio ends where the " + chunk
                    + " chunk after it begins (" + juce::String (data.announced) + " bytes)";
        if (data.announced == 0)
            data.fault = "WAV file with no audio: its data chunk is empty, and a " + chunk + " chunk follows it";
        const auto riffSize = (std::uint64_t) juce::jmin (size - 8, (juce::int64) kOpenSize);
        data.headerSizes = { { 4, HeaderSize::fixed, 4, false, riffSize },
                             { c.position + 4, HeaderSize::fixed, 4, false, (std::uint64_t) data.announced } };
        if (data.slotShift > 0)
            alignSlots (in, data);
        return;
    }
    // Sizes left open: RF64 keeps them in its ds64 chunk (where libsndfile
    // takes zero for zero), a WAV in its header (where it takes 0 for no audio).
    if (data.announced < 0 && ds64 >= 0 && rf64)
        data.headerSizes = { { ds64, HeaderSize::fileLess8 }, { ds64 + 8, HeaderSize::dataBytes }, { ds64 + 16, HeaderSize::dataFrames } };
    else if (data.announced < 0 && ! rf64)
        riffSizes (data, c.position + 4);
    if (data.slotShift > 0)
        alignSlots (in, data);
}

AudioData findWavData (juce::InputStream& in)
{
    AudioData data;
    const auto head = readAt (in, 0, 12);
    const bool rf64 = ! startsWith (head, 0, "RIFF");
    juce::int64 ds64 = -1; // where the ds64 chunk's sizes start
    std::uint64_t ds64DataSize = 0;
    WaveFormat format, blocks; // the fmt chunk; MS or IMA ADPCM, or GSM 6.10: audio in blocks
    juce::int64 fact = -1;
    std::optional<Chunk> pending; // a data chunk of definite size met before the fmt chunk
    bool taken = false;
    const auto takeData = [&] (const Chunk& c) {
        takeWavData (in, data, c, rf64, ds64, ds64DataSize);
        if (blocks.valid && ! rf64)
        {
            planBlocks (data, blocks.tag, blocks.channels, blocks.samplesPerBlock, fact, in.getTotalLength());
            if (data.frameLimit >= 0)
                riffSizes (data, c.position + 4);
        }
        taken = true;
    };
    walkChunks (in, Family::riff, 12, 40, [&] (const Chunk& c) {
        if (c.is ("ds64") && c.bodyBytes() >= 16)
        {
            ds64 = c.bodyStart();
            ds64DataSize = le64 (c.body() + 8);
        }
        else if (const auto f = c.is ("fmt ") && ! taken ? parseFmt (c) : WaveFormat(); f.valid)
        {
            takeFormat (data, f, blocks);
            format = f;
            if (pending)
            {
                data.note = "its fmt chunk comes after its data (byte " + juce::String (c.position) + ")";
                takeData (*pending);
                return false;
            }
        }
        else if (c.is ("fact") && c.bodyBytes() >= 4)
            fact = le32 (c.body());
        else if (c.is ("data") && taken)
        {
            // A second data chunk: sox and ffmpeg read the first alone.
            data.note = "a second data chunk (byte " + juce::String (c.position) + ") is left out";
            return false;
        }
        else if (c.is ("data") && ! format.valid && c.rawLength != 0 && c.rawLength != kOpenSize)
            pending = c;
        else if (c.is ("data"))
        {
            takeData (c);
            // A definite size: what follows is chunks, looked at for a second data chunk.
            return data.announced >= 0 && data.fault.isEmpty();
        }
        return true;
    });
    if (pending && ! taken)
        takeData (*pending);
    // BW64 is RF64 under another signature, the same layout throughout;
    // libsndfile knows it by the older one.
    if (startsWith (head, 0, "BW64"))
        data.headerSizes.push_back ({ 0, HeaderSize::fixed, 4, true, 0x52463634 }); // "RF64"
    return data;
}

// Bytes per frame for the AIFF-C compressions libsndfile decodes (0 for the
// ones whose frames are not whole bytes); -1 for the ones it does not.
int aiffFrameBytes (const juce::String& compression, int channels, int bits)
{
    if (compression == "NONE" || compression == "twos" || compression == "sowt" || compression == "raw ")
        return channels * ((bits + 7) / 8);
    if (compression == "in24" || compression == "42ni")
        return channels * 3;
    if (compression == "in32" || compression == "23ni" || compression == "fl32" || compression == "FL32")
        return channels * 4;
    if (compression == "fl64" || compression == "FL64")
        return channels * 8;
    if (compression == "ulaw" || compression == "ULAW" || compression == "alaw" || compression == "ALAW")
        return channels;
    if (compression == "ima4")
        return channels * 34;
    if (compression == "DWVW" || compression == "GSM ")
        return 0;
    return -1;
}

// A four-character code as text where it is four printable ASCII characters
// ('sowt'), else as its number (0x00000000), so that no byte reaches the
// terminal as it is.
juce::String fourCharacterCode (const std::uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7e)
            return "0x" + juce::String::toHexString ((int) be32 (p)).paddedLeft ('0', 8).toUpperCase();
    return "'" + juce::String::fromUTF8 (reinterpret_cast<const char*> (p), 4) + "'";
}

// AIFF's sample rate: an 80-bit IEEE extended number, big-endian.
double extendedToDouble (const std::uint8_t* p)
{
    const int exponent = be16 (p) & 0x7fff;
    const auto mantissa = be64 (p + 2);
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    const double magnitude = std::ldexp ((double) mantissa, exponent - 16383 - 63);
    return (p[0] & 0x80) != 0 ? -magnitude : magnitude;
}

AudioData findAiffData (juce::InputStream& in)
{
    AudioData data;
    const auto size = in.getTotalLength();
    const bool aifc = startsWith (readAt (in, 0, 12), 8, "AIFC");
    walkChunks (in, Family::aiff, 12, 22, [&] (const Chunk& c) {
        const auto* body = c.body();
        if (c.is ("COMM") && c.bodyBytes() >= 18)
        {
            const int channels = be16 (body), bits = be16 (body + 6);
            data.channels = channels;
            data.sampleRate = extendedToDouble (body + 8);
            juce::String compression ("NONE"), named ("'NONE'");
            if (aifc && std::min ((juce::int64) c.bodyBytes(), c.length) < 22)
            {
                data.fault =
                    "damaged AIFF-C file: its COMM chunk (" + juce::String (c.length) + " bytes) is too short to name its compression";
            }
            else if (aifc)
            {
                compression = juce::String::fromUTF8 (reinterpret_cast<const char*> (body + 18), 4);
                named = fourCharacterCode (body + 18);
            }
            const int frameBytes = aiffFrameBytes (compression, channels, bits);
            data.knownEncoding = frameBytes >= 0;
            data.frameBytes = juce::jmax (0, frameBytes);
            data.encoding = "compression " + named;
        }
        else if (c.is ("SSND") && c.bodyBytes() >= 8)
        {
            // Sound data starts after an offset and a block size.
            const juce::int64 offset = be32 (body);
            data.found = true;
            data.start = c.position + 16 + offset;
            const auto bytes = juce::jmax ((juce::int64) 0, c.length - 8 - offset);
            data.announced = (c.rawLength == kOpenSize || isOpenSize (bytes, size - data.start, data.frameBytes, 0x7f000000)) ? -1 : bytes;
            return false;
        }
        return true;
    });
    return data;
}

// Wave64: RIFF's layout with GUIDs for names and 64-bit sizes that count the
// chunk's own 24-byte header; chunks start on 8-byte boundaries.
AudioData findWave64Data (juce::InputStream& in)
{
    AudioData data;
    walkChunks (in, Family::wave64, 40, 40, [&] (const Chunk& c) {
        if (const auto f = c.is (w64Fmt) ? parseFmt (c) : WaveFormat(); f.valid)
        {
            data.channels = f.channels;
            data.sampleRate = f.sampleRate;
            describeEncoding (data, f);
            const int bytes = data.channels > 0 ? data.frameBytes / data.channels : 0;
            if (f.tag == tag::pcm || f.tag == tag::ieeeFloat || f.tag == tag::aLaw || f.tag == tag::muLaw)
            {
                data.fault = checkFrame ("Wave64", data.channels, f.bits, bytes, data.frameBytes);
                data.rawEncoding = wavRawEncoding (f.tag, bytes);
                if (data.fault.isEmpty() && data.rawEncoding == 0)
                {
                    data.knownEncoding = false;
                    data.encoding << ", " << f.bits << " bits";
                }
                if (data.rawEncoding != 0)
                    data.rawEncoding |= SF_ENDIAN_LITTLE;
            }
        }
        else if (c.is (w64Data))
        {
            data.found = true;
            data.start = c.bodyStart();
            const auto length = c.rawLength;
            // A writer that could not seek back leaves the header's own size
            // (or, ffmpeg, 2^63 - 1): the audio runs to the end of the file.
            if (length == 24 || length >= ((std::uint64_t) 1 << 62))
                data.announced = -1;
            else if (length < 24)
                data.fault = "damaged Wave64 file: its data chunk's size (" + juce::String ((juce::int64) length)
                             + " bytes) is less than the chunk's own 24-byte header";
            else
            {
                data.announced = (juce::int64) length - 24;
                // ffmpeg counts the padding to the next 8-byte boundary in
                // the size: up to 7 bytes that end no frame.
                if (data.rawEncoding != 0 && data.frameBytes > 0 && length % 8 == 0 && data.announced % data.frameBytes < 8)
                    data.announced -= data.announced % data.frameBytes;
            }
            return false;
        }
        return true;
    });
    return data;
}

// CAF: big-endian chunks with signed 64-bit sizes after an 8-byte header; the
// data chunk opens with a 4-byte edit count, and a size of -1 runs to the end
// of the file. One data chunk only.
// The CAF format description: rate, channels, and for plain samples the raw
// encoding they decode as.
void takeCafDescription (AudioData& data, const std::uint8_t* body)
{
    const auto formatId = juce::String::fromUTF8 (reinterpret_cast<const char*> (body + 8), 4);
    const auto flags = be32 (body + 12), bytesPerPacket = be32 (body + 16), framesPerPacket = be32 (body + 20);
    const auto channels = be32 (body + 24), bits = be32 (body + 28);
    double rate = 0.0;
    const auto rateBits = be64 (body);
    std::memcpy (&rate, &rateBits, sizeof rate);
    data.sampleRate = rate;
    data.channels = (int) juce::jmin (channels, (std::uint32_t) 1 << 30);
    const bool pcm = formatId == "lpcm" || formatId == "ulaw" || formatId == "alaw";
    data.knownEncoding = pcm || formatId == "alac";
    data.frameBytes = pcm && framesPerPacket == 1 ? (int) juce::jmin (bytesPerPacket, (std::uint32_t) 1 << 30) : 0;
    data.encoding = "format " + fourCharacterCode (body + 8);
    if (! pcm)
        return;
    const int bytes = data.channels > 0 ? data.frameBytes / data.channels : 0;
    if (framesPerPacket != 1)
        data.fault = "damaged CAF file: its packets of " + juce::String (framesPerPacket) + " frames are not plain samples";
    else
        data.fault = checkFrame ("CAF", data.channels, (int) juce::jmin (bits, 64u), bytes, data.frameBytes);
    const bool isFloat = (flags & 1) != 0, little = (flags & 2) != 0;
    if (formatId == "lpcm")
        data.rawEncoding = isFloat ? (bytes == 4   ? SF_FORMAT_FLOAT
                                      : bytes == 8 ? SF_FORMAT_DOUBLE
                                                   : 0)
                                   : (bytes == 1   ? SF_FORMAT_PCM_S8
                                      : bytes == 2 ? SF_FORMAT_PCM_16
                                      : bytes == 3 ? SF_FORMAT_PCM_24
                                      : bytes == 4 ? SF_FORMAT_PCM_32
                                                   : 0);
    else
        data.rawEncoding = bytes == 1 ? (formatId == "ulaw" ? SF_FORMAT_ULAW : SF_FORMAT_ALAW) : 0;
    if (data.fault.isEmpty() && data.rawEncoding == 0)
    {
        data.knownEncoding = false;
        data.encoding << ", " << (int) bits << (isFloat ? "-bit float" : " bits");
    }
    if (data.rawEncoding != 0)
        data.rawEncoding |= little ? SF_ENDIAN_LITTLE : SF_ENDIAN_BIG;
}

// ALAC's sample size is in its magic cookie, plain or inside a 'frma' and an
// 'alac' atom; the format description should repeat it in its flags, which
// libsndfile decodes by, but ffmpeg leaves them 0. They are filled in from
// the cookie.
void takeAlacCookie (juce::InputStream& in, AudioData& data, const Chunk& c, juce::int64 descBody)
{
    const auto cookie = readAt (in, c.bodyStart(), c.length);
    const size_t config = startsWith (cookie, 4, "frma") ? 24 : 0;
    const auto flagsAndSize = readAt (in, descBody + 12, 8);
    if (cookie.size() >= config + 24 && flagsAndSize.size() == 8 && be32 (flagsAndSize.data()) == 0)
    {
        const int depth = cookie[config + 5];
        const std::uint32_t flags = depth == 16 ? 1 : depth == 20 ? 2 : depth == 24 ? 3 : depth == 32 ? 4 : 0;
        const auto flagsAndPacket = ((std::uint64_t) flags << 32) | be32 (flagsAndSize.data() + 4);
        data.headerSizes.push_back ({ descBody + 12, HeaderSize::fixed, 8, true, flagsAndPacket });
    }
}

// The CAF data chunk: false when the walk ends here (an open size, or a fault).
bool takeCafData (AudioData& data, const Chunk& c, juce::int64 size)
{
    if (data.found)
    {
        data.fault = "damaged CAF file: it has a second data chunk (byte " + juce::String (c.position) + ")";
        return false;
    }
    data.found = true;
    data.start = c.bodyStart() + 4;
    if (c.length == -1)
    {
        data.announced = -1;
        data.headerSizes.push_back ({ c.position + 4, HeaderSize::dataBytesAndEditCount, 8, true });
        return false;
    }
    if (c.length < 4)
    {
        data.fault = "damaged CAF file: its data chunk's size (" + juce::String (c.length) + ") leaves no room for its 4-byte edit count";
        return false;
    }
    data.announced = c.length - 4;
    // No audio announced, and the file goes on: a header its writer could not
    // finish (sox on a pipe writes this, and its header again after it), so
    // what follows is not known to be audio.
    if (data.announced == 0 && c.bodyStart() + c.length < size)
    {
        data.fault = "damaged CAF file: its data chunk announces no audio, yet " + juce::String (size - c.bodyStart() - c.length)
                     + " bytes follow it (a header its writer could not finish)";
        return false;
    }
    return true;
}

AudioData findCafData (juce::InputStream& in)
{
    AudioData data;
    juce::int64 descBody = -1;
    const auto size = in.getTotalLength();
    walkChunks (in, Family::caf, 8, 32, [&] (const Chunk& c) {
        if (c.is ("desc") && c.bodyBytes() >= 32)
        {
            descBody = c.bodyStart();
            takeCafDescription (data, c.body());
        }
        else if (c.is ("kuki") && descBody >= 0 && data.encoding == "format 'alac'" && c.length >= 24 && c.length < 4096)
            takeAlacCookie (in, data, c, descBody);
        else if (c.is ("data"))
            return takeCafData (data, c, size);
        return true;
    });
    return data;
}
} // namespace

AudioData findAudioData (juce::InputStream& in, InputFormat format)
{
    if (format == InputFormat::wav || format == InputFormat::rf64)
        return findWavData (in);
    if (format == InputFormat::aiff)
        return findAiffData (in);
    if (format == InputFormat::wave64)
        return findWave64Data (in);
    if (format == InputFormat::caf)
        return findCafData (in);
    return {};
}
} // namespace audiofiles
