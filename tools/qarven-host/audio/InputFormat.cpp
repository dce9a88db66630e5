// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audio/InputFormat.h"
#include "audio/Bytes.h"
#include "audio/OggStreams.h"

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
    // The size has seven bits per byte, the top bit unused: bytes 0, 0, 2, 1 give 2 * 128 + 1 =
    // 257, so the tag takes 267 bytes, or 277 when the flag for a footer is set.
    const juce::int64 body = (head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f);
    return 10 + body + ((head[5] & 0x10) != 0 ? 10 : 0);
}

// version keeps the header's raw two bits, layer is 1 to 3, rate is in Hz and length is in bytes,
// header included.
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

    static constexpr int kbps[2][3][15] = { { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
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
        // Needs at least one frame before it, so an empty file or a bare tag does not pass.
        if (frames > 0 && (position == size || (position + 128 == size && startsWith (readAt (in, position, 3), 0, "TAG"))))
            return true;
        const auto header = readAt (in, position, 4);
        MpegFrame f;
        if (header.size() < 4 || ! parseMpegFrame (header.data(), f))
            return false;
        // Bitrate is left out of the comparison, as it may change from frame to frame in a
        // variable-rate stream.
        if (frames == 0)
            first = f;
        else if (f.version != first.version || f.layer != first.layer || f.rate != first.rate)
            return false;
        position += f.length;
    }
    return true;
}

juce::String checkAudioData (juce::InputStream& in, InputFormat format, const AudioData& data)
{
    const juce::String name (formatName (format));
    if (! data.found)
        return "truncated " + name + " file: it holds no audio data";
    const auto size = in.getTotalLength();
    if (data.announced >= 0 && data.start + data.announced > size)
        return "truncated " + name + " file: its header announces " + juce::String (data.announced) + " bytes of audio, the file holds "
               + juce::String (juce::jmax ((juce::int64) 0, size - data.start));
    return {};
}
} // namespace

InputFormat identify (juce::InputStream& in)
{
    const auto head = readAt (in, 0, 64);
    if (head.size() >= 12 && startsWith (head, 8, "WAVE"))
    {
        if (startsWith (head, 0, "RIFF"))
            return InputFormat::wav;
        if (startsWith (head, 0, "RF64") || startsWith (head, 0, "BW64"))
            return InputFormat::rf64;
    }
    if (startsWith (head, 0, "FORM") && (startsWith (head, 8, "AIFF") || startsWith (head, 8, "AIFC")))
        return InputFormat::aiff;
    if (startsWithBytes (head, 0, w64Riff, 16) && startsWithBytes (head, 24, w64Wave, 16))
        return InputFormat::wave64;
    if (startsWith (head, 0, "caff") && head.size() >= 8 && be16 (head.data() + 4) == 1)
        return InputFormat::caf;
    if (startsWith (head, 0, "fLaC"))
        return InputFormat::flac;
    // Ogg: the first audio stream of ours among the streams the file begins
    // with (a video's comes first in some files).
    if (startsWith (head, 0, "OggS"))
    {
        for (juce::int64 position = 0, pages = 0; pages < 16; ++pages)
        {
            const auto page = readAt (in, position, 27 + 255 + 16);
            if (page.size() < 28 || ! startsWith (page, 0, "OggS") || (page[5] & 2) == 0)
                break;
            const size_t packet = (size_t) 27 + page[26];
            if (packet < page.size())
                if (const auto codec = oggCodec (page.data() + packet, page.size() - packet); codec != InputFormat::unknown)
                    return codec;
            juce::int64 length = 27 + page[26];
            for (size_t i = 0; i < page[26] && 27 + i < page.size(); ++i)
                length += page[27 + i];
            position += length;
        }
        return InputFormat::unknown;
    }

    // MP3, perhaps behind an ID3v2 tag (which may also front a FLAC stream).
    if (id3Length (head) > 0 && startsWith (readAt (in, id3Length (head), 4), 0, "fLaC"))
        return InputFormat::flac;
    const auto start = mpegStart (in, kIdentifyBytes);
    return start < kIdentifyBytes && isMpegAudioAt (in, start) ? InputFormat::mp3 : InputFormat::unknown;
}

juce::String unknownFormatReason (juce::InputStream& in)
{
    const auto head = readAt (in, 0, 64);
    if (startsWith (head, 0, "RIFX") && startsWith (head, 8, "WAVE"))
        return "big-endian WAV (RIFX) file: QARVEN reads little-endian WAV (RIFF, RF64)";
    if (startsWith (head, 0, "OggS") && head.size() > 27)
    {
        const auto packet = juce::jmin ((size_t) 27 + head[26], head.size());
        return "Ogg file of " + oggStreamKind (head.data() + packet, head.size() - packet)
               + " with no Vorbis, Opus or FLAC audio for QARVEN to read";
    }
    // Free-format MPEG audio: frame headers with the bit-rate index 0, which
    // leaves each frame's length to be found by searching for the next.
    const auto start = mpegStart (in, kIdentifyBytes);
    const auto frame = readAt (in, start, 4);
    if (frame.size() == 4 && frame[0] == 0xff && (frame[1] & 0xe0) == 0xe0 && ((frame[1] >> 3) & 3) != 1 && ((frame[1] >> 1) & 3) != 0
        && (frame[2] >> 4) == 0 && ((frame[2] >> 2) & 3) != 3)
    {
        const auto next = readAt (in, start + 4, 8192);
        for (size_t i = 0; i + 3 <= next.size(); ++i)
            if (next[i] == frame[0] && next[i + 1] == frame[1] && (next[i + 2] & 0xfc) == (frame[2] & 0xfc))
                return "free-format MP3 file (its frames give no bit rate): QARVEN reads MP3 at the standard bit rates";
    }
    return notAudio;
}

namespace
{
// Bytes that may sit between MPEG frames without being audio: an ID3v2 tag,
// an ID3v1 tag, a run of zeros. Their length at `position`, or 0.
juce::int64 tagOrPadding (juce::InputStream& in, juce::int64 position, juce::int64 most = (juce::int64) 16 << 20)
{
    const auto head = readAt (in, position, 16);
    if (const auto tag = id3Length (head); tag > 0)
        return tag;
    if (startsWith (head, 0, "TAG"))
        return 128;
    juce::int64 zeros = 0;
    for (const auto limit = juce::jmin (in.getTotalLength() - position, most); zeros < limit;)
    {
        const auto chunk = readAt (in, position + zeros, juce::jmin ((juce::int64) 65536, limit - zeros));
        size_t i = 0;
        while (i < chunk.size() && chunk[i] == 0)
            ++i;
        zeros += (juce::int64) i;
        if (i < chunk.size() || chunk.empty())
            break;
    }
    return zeros;
}

bool hasLengthHeader (const Bytes& frame)
{
    for (size_t at = 4; at + 4 <= frame.size(); ++at)
        if (startsWith (frame, at, "Xing") || startsWith (frame, at, "Info") || startsWith (frame, at, "VBRI"))
            return true;
    return false;
}

// The audio frames a length header counts after its own frame, or -1 where
// it gives no count: Xing and Info keep it after their flags when the
// first flag is set, VBRI 14 bytes in.
juce::int64 countedFrames (const Bytes& frame)
{
    for (size_t at = 4; at + 4 <= frame.size(); ++at)
    {
        if ((startsWith (frame, at, "Xing") || startsWith (frame, at, "Info")) && at + 12 <= frame.size())
            return (be32 (frame.data() + at + 4) & 1) != 0 ? (juce::int64) be32 (frame.data() + at + 8) : -1;
        if (startsWith (frame, at, "VBRI") && at + 18 <= frame.size())
            return (juce::int64) be32 (frame.data() + at + 14);
    }
    return -1;
}

// A length header as encoders write one in the middle of a stream, where a
// joined file begins: after the frame header, zeros in place of the side
// information, then "Xing" or "Info" (or, 32 bytes in, "VBRI"). Audio frames
// do not look like this, so a stream is not split where its payload happens
// to spell the word.
bool beginsAFile (const Bytes& frame, const MpegFrame& f)
{
    const bool mono = frame.size() > 3 && (frame[3] >> 6) == 3;
    const size_t sideInfo = f.version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    auto zerosUpTo = [&] (size_t end) {
        for (size_t i = 4; i < end; ++i)
            if (i >= frame.size() || frame[i] != 0)
                return false;
        return true;
    };
    return (zerosUpTo (4 + sideInfo) && (startsWith (frame, 4 + sideInfo, "Xing") || startsWith (frame, 4 + sideInfo, "Info")))
           || (zerosUpTo (36) && startsWith (frame, 36, "VBRI"));
}
} // namespace

juce::int64 mpegStart (juce::InputStream& in, juce::int64 limit)
{
    juce::int64 start = 0;
    for (juce::int64 skip; start < in.getTotalLength() && start < limit
                           && (skip = tagOrPadding (in, start, juce::jmin ((juce::int64) 16 << 20, limit - start))) > 0
                           && ! startsWith (readAt (in, start, 3), 0, "TAG");)
        start += skip;
    return start;
}

std::vector<MpegPart> measureMpeg (juce::InputStream& in)
{
    std::vector<MpegPart> parts;
    const auto size = in.getTotalLength();
    auto position = mpegStart (in);
    parts.push_back ({ position, position, 0, 0, 0, 0, false });
    while (position + 4 <= size)
    {
        const auto header = readAt (in, position, 4 + 36 + 4);
        MpegFrame f;
        if (header.size() < 4 || ! parseMpegFrame (header.data(), f))
        {
            // Tags or padding between joined files, then frames again.
            const auto skip = tagOrPadding (in, position);
            if (skip > 0 && parts.back().frames > 0 && isMpegAudioAt (in, position + skip))
            {
                parts.back().end = position;
                position += skip;
                parts.push_back ({ position, position, 0, 0, 0, 0, false });
                continue;
            }
            break;
        }
        // A length header or another rate after the first frame, or frames
        // beyond those the part's header counts (a file without a header
        // joined after one with it): the next file.
        const bool header0 = parts.back().frames == 0 ? hasLengthHeader (header) : beginsAFile (header, f);
        const bool beyondCount = parts.back().counted >= 0 && parts.back().frames == parts.back().counted + 1;
        if (parts.back().frames > 0 && (header0 || beyondCount || f.rate != parts.back().rate))
        {
            parts.back().end = position;
            parts.push_back ({ position, position, 0, 0, 0, 0, false });
        }
        auto& part = parts.back();
        const bool mpeg1 = f.version == 3;
        const int samples = f.layer == 1 ? 384 : (f.layer == 3 && ! mpeg1) ? 576 : 1152;
        if (part.frames == 0)
        {
            part.lengthHeader = header0;
            part.rate = f.rate;
            if (header0)
                part.counted = countedFrames (readAt (in, position, 64));
        }
        part.samples += samples;
        part.largestFrame = juce::jmax (part.largestFrame, samples);
        ++part.frames;
        part.lastFrame = position;
        part.lastFrameBytes = position + f.length <= size ? f.length : 0;
        position += f.length;
        part.end = juce::jmin (position, size);
    }
    // The last part keeps whatever follows its frames (a tag), as one file would.
    parts.back().end = size;
    return parts;
}

const char* formatName (InputFormat format)
{
    switch (format)
    {
        case InputFormat::wav: return "WAV";
        case InputFormat::rf64: return "RF64";
        case InputFormat::aiff: return "AIFF";
        case InputFormat::wave64: return "Wave64";
        case InputFormat::caf: return "CAF";
        case InputFormat::flac: return "FLAC";
        case InputFormat::oggVorbis: return "Ogg Vorbis";
        case InputFormat::oggOpus: return "Ogg Opus";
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
        case InputFormat::rf64:
        case InputFormat::aiff:
        case InputFormat::wave64:
        case InputFormat::caf: return checkAudioData (in, format, data);
        case InputFormat::oggVorbis:
        case InputFormat::oggOpus:
        case InputFormat::oggFlac: return mapOgg (in, formatName (format)).fault;
        // libFLAC checks FLAC as it decodes; a cut MP3 stream shows when it
        // is read: the reader reports the error.
        case InputFormat::flac:
        case InputFormat::mp3:
        case InputFormat::unknown: break;
    }
    return {};
}
} // namespace audiofiles
