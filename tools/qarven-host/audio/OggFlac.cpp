// FLAC in Ogg, unwrapped into the native stream it carries: libsndfile
// decodes native FLAC only. The mapping puts "\x7FFLAC", a version, a header
// count and then the native "fLaC" signature with its STREAMINFO in the first
// packet, and one metadata block or one audio frame in each packet after it.
#include "Bytes.h"
#include "InputFormat.h"

namespace audiofiles
{
using namespace bytes;

juce::String unwrapOggFlac (juce::InputStream& in, juce::OutputStream& out)
{
    const juce::String damaged ("damaged Ogg FLAC file: ");
    const auto size = in.getTotalLength();
    std::uint32_t serial = 0;
    bool first = true;
    Bytes packet;
    for (juce::int64 position = 0; position < size;)
    {
        const auto header = readAt (in, position, 27);
        if (header.size() < 27 || ! startsWith (header, 0, "OggS") || header[4] != 0)
            return damaged + "no Ogg page at byte " + juce::String (position);
        const auto segments = header[26];
        const auto lacing = readAt (in, position + 27, segments);
        juce::int64 bodyBytes = 0;
        for (auto l : lacing)
            bodyBytes += l;
        const auto body = readAt (in, position + 27 + segments, bodyBytes);
        if ((int) lacing.size() != segments || (juce::int64) body.size() != bodyBytes)
            return damaged + "its last page is cut short";
        position += 27 + segments + bodyBytes;

        // Another logical stream multiplexed beside the audio is left out.
        const auto pageSerial = le32 (header.data() + 14);
        if (! first && pageSerial != serial)
            continue;
        serial = pageSerial;

        size_t at = 0;
        for (auto l : lacing)
        {
            packet.insert (packet.end(), body.begin() + (std::ptrdiff_t) at, body.begin() + (std::ptrdiff_t) (at + l));
            at += l;
            if (l == 255)
                continue; // the packet goes on in the next segment
            if (first)
            {
                if (! startsWith (packet, 0, "\x7f" "FLAC") || ! startsWith (packet, 9, "fLaC"))
                    return damaged + "its first packet is not a FLAC header";
                if (! out.write (packet.data() + 9, packet.size() - 9))
                    return "cannot write the unwrapped stream";
                first = false;
            }
            else if (! out.write (packet.data(), packet.size()))
                return "cannot write the unwrapped stream";
            packet.clear();
        }
    }
    return first ? damaged + "it holds no FLAC header" : juce::String();
}
} // namespace audiofiles
