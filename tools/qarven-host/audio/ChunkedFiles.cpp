// WAV (RIFF, RF64, BW64), AIFF/AIFF-C, Wave64 and CAF: where the samples are,
// how many the header announces and in which encoding, read from the chunks.
#include "audio/Bytes.h"
#include "audio/InputFormat.h"

#include <sndfile.h>

#include <set>

namespace audiofiles
{
namespace
{
using namespace bytes;

constexpr std::uint32_t kOpenSize = 0xffffffffu;

// Whether a size of audio data the file cannot hold is a writer's stand-in
// for "until the end": 0, 0xFFFFFFFF, or sox's 0x7FFFF000 (WAV) and
// 0x7F000000 (AIFF), each perhaps rounded down to whole frames.
bool isOpenSize (juce::int64 bytes, juce::int64 available, int frameBytes, juce::int64 soxStandIn)
{
    if (bytes == 0)
        return true;
    if (bytes <= available)
        return false;
    const juce::int64 frame = juce::jmax (1, frameBytes);
    return bytes > (juce::int64) kOpenSize - frame || (bytes <= soxStandIn && bytes > soxStandIn - frame);
}

// The WAV format tags libsndfile decodes: PCM, MS ADPCM, float, A-law, mu-law,
// IMA ADPCM, G.721, GSM 6.10, MPEG layers I/II and III.
bool wavTagDecoded (std::uint16_t tag)
{
    static const std::set<std::uint16_t> tags { 0x0001, 0x0002, 0x0003, 0x0006, 0x0007, 0x0011,
                                                0x0040, 0x0031, 0x0050, 0x0055 };
    return tags.count (tag) > 0;
}

// libsndfile's raw subtype for samples of a WAV format tag (PCM, float,
// A-law, mu-law) that take `bytes` bytes each; 0 for anything else.
int wavRawEncoding (std::uint16_t tag, int bytes)
{
    switch (tag)
    {
        case 0x0001: return bytes == 1 ? SF_FORMAT_PCM_U8 : bytes == 2 ? SF_FORMAT_PCM_16 : bytes == 3 ? SF_FORMAT_PCM_24 : bytes == 4 ? SF_FORMAT_PCM_32 : 0;
        case 0x0003: return bytes == 4 ? SF_FORMAT_FLOAT : bytes == 8 ? SF_FORMAT_DOUBLE : 0;
        case 0x0006: return bytes == 1 ? SF_FORMAT_ALAW : 0;
        case 0x0007: return bytes == 1 ? SF_FORMAT_ULAW : 0;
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
    const auto bytes = readAt (in, data.start, juce::jmin ((juce::int64) 1 << 20, data.announced < 0 ? (juce::int64) 1 << 20 : data.announced));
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
juce::int64 framesInShortBlock (std::uint16_t tag, juce::int64 rest, int channels)
{
    if (tag == 0x0011 && rest >= 4 * channels)
        return 1 + 8 * ((rest - 4 * channels) / (4 * channels));
    if (tag == 0x0002 && rest >= 7 * channels)
        return 2 + (rest - 7 * channels) * 2 / channels;
    return 0;
}

void planBlocks (AudioData& data, std::uint16_t tag, int channels, juce::int64 samplesPerBlock, juce::int64 fact, juce::int64 size)
{
    const juce::int64 align = data.frameBytes;
    if (samplesPerBlock <= 0)
        samplesPerBlock = tag == 0x0031 ? 320 : tag == 0x0011 ? (align - 4 * channels) * 8 / (4 * channels) + 1 : (align - 7 * channels) * 2 / channels + 2;
    const auto available = size - data.start;
    if (align <= 0 || samplesPerBlock <= 0 || (data.announced >= 0 && data.announced > available))
        return; // cut: the completeness check says so
    const auto bytes = data.announced >= 0 ? data.announced : available;
    const auto whole = bytes / align, rest = bytes % align;
    const auto shortFrames = juce::jmin (samplesPerBlock, framesInShortBlock (tag, rest, channels));
    data.frameLimit = whole * samplesPerBlock + shortFrames;
    if (fact >= 0)
        data.frameLimit = juce::jmin (data.frameLimit, fact);
    data.blockDataKept = whole * align + (shortFrames > 0 ? rest : 0);
    data.blockDataPad = shortFrames > 0 ? align - rest : 0;
}

AudioData findWavData (juce::InputStream& in)
{
    AudioData data;
    const auto size = in.getTotalLength();
    const auto head = readAt (in, 0, 12);
    const bool rf64 = ! startsWith (head, 0, "RIFF");
    std::uint64_t ds64DataSize = 0;
    std::uint16_t blockTag = 0;
    int blockChannels = 0;
    juce::int64 samplesPerBlock = 0, fact = -1;
    for (juce::int64 position = 12; position + 8 <= size;)
    {
        const auto header = readAt (in, position, 8 + 40);
        if (header.size() < 8)
            break;
        const std::uint32_t length = le32 (header.data() + 4);
        const auto* body = header.data() + 8;
        const auto bodyBytes = header.size() - 8;
        if (startsWith (header, 0, "ds64") && bodyBytes >= 16)
        {
            data.ds64 = position + 8;
            ds64DataSize = le64 (body + 8);
        }
        else if (startsWith (header, 0, "fmt ") && bodyBytes >= 16)
        {
            auto tag = le16 (body);
            // WAVE_FORMAT_EXTENSIBLE names the encoding in its sub-format.
            if (tag == 0xfffe && bodyBytes >= 26)
                tag = le16 (body + 24);
            data.knownEncoding = wavTagDecoded (tag);
            data.mpeg = tag == 0x0050 || tag == 0x0055;
            data.encoding = "format tag 0x" + juce::String::toHexString ((int) tag).paddedLeft ('0', 4);
            data.frameBytes = le16 (body + 12);
            // PCM whose block align gives each sample a wider slot than its
            // bits need (24 bits in 4 bytes): the block align decides where
            // each sample is, the slots are read whole (alignSlots() above).
            const int channels = le16 (body + 2), bits = le16 (body + 14);
            if ((tag == 0x0002 || tag == 0x0011 || tag == 0x0031) && channels > 0)
            {
                blockTag = tag;
                blockChannels = channels;
                samplesPerBlock = length >= 20 && bodyBytes >= 20 && le16 (body + 16) >= 2 ? le16 (body + 18) : 0;
            }
            if (tag == 0x0001 && channels > 0 && data.frameBytes == channels * 4 && bits > 8 && bits < 32)
            {
                data.rawEncoding = SF_FORMAT_PCM_32 | SF_ENDIAN_LITTLE;
                data.channels = channels;
                data.sampleRate = le32 (body + 4);
                data.slotShift = 32 - bits; // refined by the samples themselves
            }
        }
        else if (startsWith (header, 0, "fact") && bodyBytes >= 4)
            fact = le32 (body);
        else if (startsWith (header, 0, "data"))
        {
            data.found = true;
            data.start = position + 8;
            if (rf64 && length == kOpenSize && data.ds64 >= 0)
                data.announced = ds64DataSize == 0 ? -1 : (juce::int64) ds64DataSize;
            else
                data.announced = isOpenSize (length, size - data.start, data.frameBytes, 0x7ffff000) ? -1 : (juce::int64) length;
            if (data.announced < 0 && ! rf64)
                data.wavDataSize = position + 4;
            if (data.slotShift > 0)
                alignSlots (in, data);
            if (blockTag != 0 && ! rf64)
            {
                planBlocks (data, blockTag, blockChannels, samplesPerBlock, fact, size);
                data.blockDataSizeAt = position + 4;
            }
            return data;
        }
        if (length == kOpenSize)
            break;
        position += 8 + (juce::int64) length + (length & 1);
    }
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

AudioData findAiffData (juce::InputStream& in)
{
    AudioData data;
    const auto size = in.getTotalLength();
    const bool aifc = startsWith (readAt (in, 0, 12), 8, "AIFC");
    for (juce::int64 position = 12; position + 8 <= size;)
    {
        const auto header = readAt (in, position, 8 + 22);
        if (header.size() < 8)
            break;
        const std::uint32_t length = be32 (header.data() + 4);
        const auto* body = header.data() + 8;
        if (startsWith (header, 0, "COMM") && header.size() >= 8 + 18)
        {
            const int channels = be16 (body), bits = be16 (body + 6);
            juce::String compression ("NONE");
            if (aifc && header.size() >= 8 + 22)
                compression = juce::String::fromUTF8 (reinterpret_cast<const char*> (body + 18), 4);
            const int frameBytes = aiffFrameBytes (compression, channels, bits);
            data.knownEncoding = frameBytes >= 0;
            data.frameBytes = juce::jmax (0, frameBytes);
            data.encoding = "compression '" + compression + "'";
        }
        else if (startsWith (header, 0, "SSND") && header.size() >= 8 + 8)
        {
            // Sound data starts after an offset and a block size.
            const juce::int64 offset = be32 (body);
            data.found = true;
            data.start = position + 16 + offset;
            const auto bytes = juce::jmax ((juce::int64) 0, (juce::int64) length - 8 - offset);
            data.announced = (length == kOpenSize || isOpenSize (bytes, size - data.start, data.frameBytes, 0x7f000000)) ? -1 : bytes;
            return data;
        }
        if (length == kOpenSize)
            break;
        position += 8 + (juce::int64) length + (length & 1);
    }
    return data;
}
// Wave64: RIFF's layout with GUIDs for names and 64-bit sizes that count the
// chunk's own 24-byte header; chunks start on 8-byte boundaries.
AudioData findWave64Data (juce::InputStream& in)
{
    AudioData data;
    const auto size = in.getTotalLength();
    for (juce::int64 position = 40; position + 24 <= size;)
    {
        const auto header = readAt (in, position, 24 + 40);
        if (header.size() < 24)
            break;
        const auto length = le64 (header.data() + 16);
        const auto* body = header.data() + 24;
        if (startsWithBytes (header, 0, w64Fmt, 16) && header.size() >= 24 + 16)
        {
            auto tag = le16 (body);
            // WAVE_FORMAT_EXTENSIBLE names the encoding in its sub-format.
            if (tag == 0xfffe && header.size() >= 24 + 26)
                tag = le16 (body + 24);
            data.channels = le16 (body + 2);
            data.sampleRate = le32 (body + 4);
            data.frameBytes = le16 (body + 12);
            const int bits = le16 (body + 14);
            data.knownEncoding = wavTagDecoded (tag);
            data.mpeg = tag == 0x0050 || tag == 0x0055;
            data.encoding = "format tag 0x" + juce::String::toHexString ((int) tag).paddedLeft ('0', 4);
            const int bytes = data.channels > 0 ? data.frameBytes / data.channels : 0;
            if (tag == 0x0001 || tag == 0x0003 || tag == 0x0006 || tag == 0x0007)
            {
                data.fault = checkFrame ("Wave64", data.channels, bits, bytes, data.frameBytes);
                data.rawEncoding = wavRawEncoding (tag, bytes);
                if (data.fault.isEmpty() && data.rawEncoding == 0)
                {
                    data.knownEncoding = false;
                    data.encoding << ", " << bits << " bits";
                }
                if (data.rawEncoding != 0)
                    data.rawEncoding |= SF_ENDIAN_LITTLE;
            }
        }
        else if (startsWithBytes (header, 0, w64Data, 16))
        {
            data.found = true;
            data.start = position + 24;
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
            return data;
        }
        if (length < 24 || length >= ((std::uint64_t) 1 << 62))
            break;
        position += (juce::int64) ((length + 7) & ~(std::uint64_t) 7);
    }
    return data;
}

// CAF: big-endian chunks with signed 64-bit sizes after an 8-byte header; the
// data chunk opens with a 4-byte edit count, and a size of -1 runs to the end
// of the file. One data chunk only.
AudioData findCafData (juce::InputStream& in)
{
    AudioData data;
    juce::int64 descBody = -1;
    const auto size = in.getTotalLength();
    for (juce::int64 position = 8; position + 12 <= size;)
    {
        const auto header = readAt (in, position, 12 + 32);
        if (header.size() < 12)
            break;
        const auto length = (juce::int64) be64 (header.data() + 4);
        const auto* body = header.data() + 12;
        if (startsWith (header, 0, "desc") && header.size() >= 12 + 32)
        {
            descBody = position + 12;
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
            data.encoding = "format '" + formatId + "'";
            if (pcm)
            {
                const int bytes = data.channels > 0 ? data.frameBytes / data.channels : 0;
                if (framesPerPacket != 1)
                    data.fault = "damaged CAF file: its packets of " + juce::String (framesPerPacket) + " frames are not plain samples";
                else
                    data.fault = checkFrame ("CAF", data.channels, (int) juce::jmin (bits, 64u), bytes, data.frameBytes);
                const bool isFloat = (flags & 1) != 0, little = (flags & 2) != 0;
                if (formatId == "lpcm")
                    data.rawEncoding = isFloat ? (bytes == 4 ? SF_FORMAT_FLOAT : bytes == 8 ? SF_FORMAT_DOUBLE : 0)
                                               : (bytes == 1 ? SF_FORMAT_PCM_S8 : bytes == 2 ? SF_FORMAT_PCM_16 : bytes == 3 ? SF_FORMAT_PCM_24
                                                  : bytes == 4 ? SF_FORMAT_PCM_32 : 0);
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
        }
        else if (startsWith (header, 0, "kuki") && descBody >= 0 && data.encoding == "format 'alac'" && length >= 24 && length < 4096)
        {
            // ALAC's sample size is in its magic cookie, plain or inside a
            // 'frma' and an 'alac' atom; the format description should repeat
            // it in its flags, which libsndfile decodes by, but ffmpeg leaves
            // them 0. They are filled in from the cookie.
            const auto cookie = readAt (in, position + 12, length);
            const size_t config = startsWith (cookie, 4, "frma") ? 24 : 0;
            const auto flagsAndSize = readAt (in, descBody + 12, 8);
            if (cookie.size() >= config + 24 && flagsAndSize.size() == 8 && be32 (flagsAndSize.data()) == 0)
            {
                const int depth = cookie[config + 5];
                const std::uint32_t flags = depth == 16 ? 1 : depth == 20 ? 2 : depth == 24 ? 3 : depth == 32 ? 4 : 0;
                data.alacFlags = { descBody + 12, ((std::uint64_t) flags << 32) | be32 (flagsAndSize.data() + 4) };
            }
        }
        else if (startsWith (header, 0, "data"))
        {
            if (data.found)
            {
                data.fault = "damaged CAF file: it has a second data chunk (byte " + juce::String (position) + ")";
                return data;
            }
            data.found = true;
            data.start = position + 12 + 4;
            if (length == -1)
            {
                data.announced = -1;
                data.cafSize = position + 4;
                return data;
            }
            if (length < 4)
            {
                data.fault = "damaged CAF file: its data chunk's size (" + juce::String (length)
                             + ") leaves no room for its 4-byte edit count";
                return data;
            }
            data.announced = length - 4;
            // No audio announced, and the file goes on: a header its writer
            // could not finish (sox on a pipe writes this, and its header
            // again after it), so what follows is not known to be audio.
            if (data.announced == 0 && position + 12 + length < size)
            {
                data.fault = "damaged CAF file: its data chunk announces no audio, yet "
                             + juce::String (size - position - 12 - length)
                             + " bytes follow it (a header its writer could not finish)";
                return data;
            }
        }
        if (length < 0 || length > size - position)
            break;
        position += 12 + length;
    }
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
