#include "InputFormat.h"
#include "Bytes.h"


namespace audiofiles
{
using namespace bytes;

namespace
{
// An ID3v2 tag's length, header and footer included; 0 if there is none.
juce::int64 id3Length (const Bytes& head)
{
    if (! startsWith (head, 0, "ID3") || head.size() < 10)
        return 0;
    const juce::int64 body = (head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f);
    return 10 + body + ((head[5] & 0x10) != 0 ? 10 : 0);
}

struct MpegFrame
{
    int version = 0, layer = 0, rate = 0, length = 0;
};

// Parses an MPEG audio frame header; false for anything reserved or free-format.
bool parseMpegFrame (const std::uint8_t* b, MpegFrame& f)
{
    if (b[0] != 0xff || (b[1] & 0xe0) != 0xe0)
        return false;
    const int version = (b[1] >> 3) & 3; // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
    const int layerBits = (b[1] >> 1) & 3;
    const int bitrateIndex = b[2] >> 4, rateIndex = (b[2] >> 2) & 3, padding = (b[2] >> 1) & 1;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (b[3] & 3) == 2)
        return false;

    static constexpr int kbps[2][3][15] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } } };
    static constexpr int rates[3] = { 44100, 48000, 32000 };

    const bool mpeg1 = version == 3;
    f.version = version;
    f.layer = 4 - layerBits;
    f.rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int bitsPerSecond = kbps[mpeg1 ? 0 : 1][f.layer - 1][bitrateIndex] * 1000;
    if (f.layer == 1)
        f.length = (12 * bitsPerSecond / f.rate + padding) * 4;
    else
        f.length = ((f.layer == 3 && ! mpeg1) ? 72 : 144) * bitsPerSecond / f.rate + padding;
    return f.length >= 4;
}

// MPEG audio from `start`: three frames in a row that agree, or fewer that
// end exactly at the end of the file (or at an ID3v1 tag there).
bool isMpegAudioAt (juce::InputStream& in, juce::int64 start)
{
    const auto size = in.getTotalLength();
    MpegFrame first;
    auto position = start;
    for (int frames = 0; frames < 3; ++frames)
    {
        if (frames > 0 && (position == size || (position + 128 == size && startsWith (readAt (in, position, 3), 0, "TAG"))))
            return true;
        const auto header = readAt (in, position, 4);
        MpegFrame f;
        if (header.size() < 4 || ! parseMpegFrame (header.data(), f))
            return false;
        if (frames == 0)
            first = f;
        else if (f.version != first.version || f.layer != first.layer || f.rate != first.rate)
            return false;
        position += f.length;
    }
    return true;
}

std::uint8_t crc8 (const std::uint8_t* p, size_t n)
{
    std::uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (std::uint8_t) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

std::uint16_t crc16 (const std::uint8_t* p, size_t n)
{
    std::uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= (std::uint16_t) (p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (std::uint16_t) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

std::uint32_t oggCrc (const std::uint8_t* p, size_t n, size_t checksumAt)
{
    std::uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const std::uint8_t byte = (i >= checksumAt && i < checksumAt + 4) ? 0 : p[i];
        crc ^= (std::uint32_t) byte << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// The first sample after a FLAC frame whose header starts at p, or -1 if p
// holds no valid header. fixedBlock is the stream's block size for streams
// that number frames instead of samples.
juce::int64 flacFrameEnd (const std::uint8_t* p, size_t available, juce::int64 fixedBlock)
{
    if (available < 6 || p[0] != 0xff || (p[1] & 0xfe) != 0xf8)
        return -1;
    const int blockCode = p[2] >> 4, rateCode = p[2] & 15, channelCode = p[3] >> 4;
    if (blockCode == 0 || rateCode == 15 || channelCode >= 11 || (p[3] & 1) != 0)
        return -1;

    // The UTF-8-style coded frame or sample number.
    size_t at = 4;
    int extra = 0;
    juce::int64 number = p[at];
    if ((number & 0x80) != 0)
    {
        for (int mask = 0x40; (number & mask) != 0 && extra < 6; mask >>= 1)
            ++extra;
        if (extra == 0 || extra > 6)
            return -1;
        number &= (0x3f >> extra);
    }
    ++at;
    for (int i = 0; i < extra; ++i, ++at)
    {
        if (at >= available || (p[at] & 0xc0) != 0x80)
            return -1;
        number = (number << 6) | (p[at] & 0x3f);
    }

    juce::int64 block = 0;
    if (blockCode == 1)
        block = 192;
    else if (blockCode <= 5)
        block = 576 << (blockCode - 2);
    else if (blockCode == 6 && at < available)
        block = p[at++] + 1;
    else if (blockCode == 7 && at + 1 < available)
    {
        block = ((p[at] << 8) | p[at + 1]) + 1;
        at += 2;
    }
    else if (blockCode >= 8)
        block = 256 << (blockCode - 8);
    if (block == 0)
        return -1;
    at += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    if (at >= available || crc8 (p, at) != p[at])
        return -1;

    const bool numberedBySample = (p[1] & 1) != 0;
    return (numberedBySample ? number : number * fixedBlock) + block;
}

juce::String checkFlac (juce::InputStream& in)
{
    const auto size = in.getTotalLength();
    const auto head = readAt (in, 0, 16);
    const auto start = id3Length (head);
    const auto info = readAt (in, start, 4 + 4 + 34);
    if (info.size() < 42 || (info[4] & 0x7f) != 0)
        return "damaged FLAC file: it does not start with its stream information";
    const juce::int64 maxBlock = (info[10] << 8) | info[11];
    const juce::int64 maxFrame = (info[15] << 16) | (info[16] << 8) | info[17];
    const auto* t = info.data() + 8 + 13;
    const juce::int64 total = ((juce::int64) (t[0] & 0x0f) << 32) | be32 (t + 1);
    if (total == 0)
        return {}; // the encoder did not know the length: nothing to compare with

    // The file must end with a whole frame (its CRC-16 checks) that ends at the
    // last sample; a trailing ID3v1 tag is allowed.
    auto end = size;
    if (end >= 128 && startsWith (readAt (in, end - 128, 3), 0, "TAG"))
        end -= 128;
    const juce::int64 window = juce::jmin (end - start, maxFrame > 0 ? maxFrame + 64 : (juce::int64) 1 << 20);
    const auto tail = readAt (in, end - window, window);
    for (auto p = (juce::int64) tail.size() - 8; p >= 0; --p)
    {
        const auto* frame = tail.data() + p;
        const auto rest = tail.size() - (size_t) p;
        const auto frameEnd = flacFrameEnd (frame, rest, maxBlock);
        if (frameEnd < 0 || crc16 (frame, rest - 2) != ((frame[rest - 2] << 8) | frame[rest - 1]))
            continue;
        if (frameEnd < total)
            return "truncated FLAC file: its header announces " + juce::String (total) + " samples, the file ends after "
                   + juce::String (frameEnd);
        return {};
    }
    return "truncated FLAC file: it does not end with a whole frame";
}

juce::String checkOgg (juce::InputStream& in, const juce::String& name)
{
    // The last page must end at the end of the file, check out and close the stream.
    const auto size = in.getTotalLength();
    const juce::int64 window = juce::jmin (size, (juce::int64) 65536 + 27 + 255);
    const auto tail = readAt (in, size - window, window);
    for (auto p = (juce::int64) tail.size() - 27; p >= 0; --p)
    {
        if (! startsWith (tail, (size_t) p, "OggS") || tail[(size_t) p + 4] != 0)
            continue;
        const auto* page = tail.data() + p;
        const size_t segments = page[26];
        size_t length = 27 + segments;
        if ((size_t) p + length > tail.size())
            continue;
        for (size_t s = 0; s < segments; ++s)
            length += page[27 + s];
        if ((size_t) p + length != tail.size() || oggCrc (page, length, 22) != le32 (page + 22))
            continue;
        return (page[5] & 4) != 0 ? juce::String() : "truncated " + name + " file: its last page does not end the stream";
    }
    return "truncated " + name + " file: it ends inside a page";
}
juce::String checkAudioData (juce::InputStream& in, InputFormat format, const AudioData& data)
{
    const juce::String name (formatName (format));
    if (! data.found)
        return "truncated " + name + " file: it holds no audio data";
    const auto size = in.getTotalLength();
    if (data.announced >= 0 && data.start + data.announced > size)
        return "truncated " + name + " file: its header announces " + juce::String (data.announced)
               + " bytes of audio, the file holds " + juce::String (juce::jmax ((juce::int64) 0, size - data.start));
    return {};
}
} // namespace

InputFormat identify (juce::InputStream& in)
{
    const auto head = readAt (in, 0, 64);
    if (head.size() >= 12 && (startsWith (head, 0, "RIFF") || startsWith (head, 0, "RF64") || startsWith (head, 0, "BW64"))
        && startsWith (head, 8, "WAVE"))
        return InputFormat::wav;
    if (startsWith (head, 0, "FORM") && (startsWith (head, 8, "AIFF") || startsWith (head, 8, "AIFC")))
        return InputFormat::aiff;
    if (startsWithBytes (head, 0, w64Riff, 16) && startsWithBytes (head, 24, w64Wave, 16))
        return InputFormat::wave64;
    if (startsWith (head, 0, "caff") && head.size() >= 8 && be16 (head.data() + 4) == 1)
        return InputFormat::caf;
    if (startsWith (head, 0, "fLaC"))
        return InputFormat::flac;
    if (startsWith (head, 0, "OggS") && head.size() > 27)
        return startsWith (head, 27 + head[26], "\x01vorbis") ? InputFormat::oggVorbis
             : startsWith (head, 27 + head[26], "\x7f" "FLAC") ? InputFormat::oggFlac
                                                              : InputFormat::unknown;

    // MP3, perhaps behind an ID3v2 tag (which may also front a FLAC stream).
    if (id3Length (head) > 0 && startsWith (readAt (in, id3Length (head), 4), 0, "fLaC"))
        return InputFormat::flac;
    return isMpegAudioAt (in, mpegStart (in)) ? InputFormat::mp3 : InputFormat::unknown;
}

juce::int64 mpegStart (juce::InputStream& in)
{
    juce::int64 start = id3Length (readAt (in, 0, 16));
    if (start > 0)
    {
        const auto padding = readAt (in, start, 4096);
        size_t zeros = 0;
        while (zeros < padding.size() && padding[zeros] == 0)
            ++zeros;
        start += (juce::int64) zeros;
    }
    return start;
}

MpegLength measureMpeg (juce::InputStream& in)
{
    MpegLength length;
    const auto size = in.getTotalLength();
    for (auto position = mpegStart (in); position + 4 <= size;)
    {
        const auto header = readAt (in, position, 4 + 36 + 4);
        MpegFrame f;
        if (header.size() < 4 || ! parseMpegFrame (header.data(), f))
            break;
        const bool mpeg1 = f.version == 3;
        const int samples = f.layer == 1 ? 384 : (f.layer == 3 && ! mpeg1) ? 576 : 1152;
        // A Xing, Info or VBRI frame opens the stream when the encoder wrote its length.
        if (length.frames == 0)
            for (size_t at = 4; at + 4 <= header.size(); ++at)
                length.lengthHeader = length.lengthHeader || startsWith (header, at, "Xing") || startsWith (header, at, "Info")
                                      || startsWith (header, at, "VBRI");
        length.samples += samples;
        length.largestFrame = juce::jmax (length.largestFrame, samples);
        ++length.frames;
        position += f.length;
    }
    return length;
}

const char* formatName (InputFormat format)
{
    switch (format)
    {
        case InputFormat::wav: return "WAV";
        case InputFormat::aiff: return "AIFF";
        case InputFormat::wave64: return "Wave64";
        case InputFormat::caf: return "CAF";
        case InputFormat::flac: return "FLAC";
        case InputFormat::oggVorbis: return "Ogg Vorbis";
        case InputFormat::oggFlac: return "Ogg FLAC";
        case InputFormat::mp3: return "MP3";
        case InputFormat::unknown: break;
    }
    return "unknown";
}


juce::String checkComplete (juce::InputStream& in, InputFormat format, const AudioData& data)
{
    switch (format)
    {
        case InputFormat::wav:
        case InputFormat::aiff:
        case InputFormat::wave64:
        case InputFormat::caf: return checkAudioData (in, format, data);
        case InputFormat::flac: return checkFlac (in);
        case InputFormat::oggVorbis:
        case InputFormat::oggFlac: return checkOgg (in, formatName (format));
        // A cut MP3 stream shows when it is read: the reader reports the error.
        case InputFormat::mp3:
        case InputFormat::unknown: break;
    }
    return {};
}
} // namespace audiofiles
