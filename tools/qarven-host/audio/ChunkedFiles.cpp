// WAV (RIFF, RF64, BW64), AIFF/AIFF-C, Wave64 and CAF: where the samples are,
// how many the header announces and in which encoding, read from the chunks.
#include "Bytes.h"
#include "InputFormat.h"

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

AudioData findWavData (juce::InputStream& in)
{
    AudioData data;
    const auto size = in.getTotalLength();
    const auto head = readAt (in, 0, 12);
    const bool rf64 = ! startsWith (head, 0, "RIFF");
    std::uint64_t ds64DataSize = 0;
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
        }
        else if (startsWith (header, 0, "data"))
        {
            data.found = true;
            data.start = position + 8;
            if (rf64 && length == kOpenSize && data.ds64 >= 0)
                data.announced = ds64DataSize == 0 ? -1 : (juce::int64) ds64DataSize;
            else
                data.announced = isOpenSize (length, size - data.start, data.frameBytes, 0x7ffff000) ? -1 : (juce::int64) length;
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
            if (tag == 0xfffe && header.size() >= 24 + 26)
                tag = le16 (body + 24);
            data.knownEncoding = wavTagDecoded (tag);
            data.encoding = "format tag 0x" + juce::String::toHexString ((int) tag).paddedLeft ('0', 4);
            data.frameBytes = le16 (body + 12);
        }
        else if (startsWithBytes (header, 0, w64Data, 16))
        {
            data.found = true;
            data.start = position + 24;
            // A writer that could not seek back leaves the header's own size, or nothing.
            data.announced = length <= 24 || length >= ((std::uint64_t) 1 << 62) ? -1 : (juce::int64) length - 24;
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
// of the file.
AudioData findCafData (juce::InputStream& in)
{
    AudioData data;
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
            const auto formatId = juce::String::fromUTF8 (reinterpret_cast<const char*> (body + 8), 4);
            const auto bytesPerPacket = be32 (body + 16), framesPerPacket = be32 (body + 20);
            const bool pcm = formatId == "lpcm" || formatId == "ulaw" || formatId == "alaw";
            data.knownEncoding = pcm || formatId == "alac";
            data.frameBytes = pcm && framesPerPacket == 1 ? (int) bytesPerPacket : 0;
            data.encoding = "format '" + formatId + "'";
        }
        else if (startsWith (header, 0, "data"))
        {
            data.found = true;
            data.start = position + 12 + 4;
            data.announced = length < 0 ? -1 : juce::jmax ((juce::int64) 0, length - 4);
            if (length < 0)
                data.cafSize = position + 4;
            return data;
        }
        if (length < 0)
            break;
        position += 12 + length;
    }
    return data;
}
} // namespace

AudioData findAudioData (juce::InputStream& in, InputFormat format)
{
    if (format == InputFormat::wav)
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
