#include "audio/OggStreams.h"
#include "audio/Bytes.h"

#include <set>

namespace audiofiles
{
using namespace bytes;

namespace
{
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

} // namespace

juce::String oggStreamKind (const std::uint8_t* packet, size_t bytes)
{
    const Bytes b (packet, packet + juce::jmin (bytes, (size_t) 16));
    if (startsWith (b, 0, "\x80theora"))
        return "Theora video";
    if (startsWith (b, 0, "Speex   "))
        return "Speex audio";
    if (startsWith (b, 0, "fishead") || startsWith (b, 0, "fisbone"))
        return "a Skeleton index";
    if (startsWith (b, 0, "\x80kate") || startsWith (b, 0, "CMML"))
        return "text";
    return "an unknown stream";
}

InputFormat oggCodec (const std::uint8_t* packet, size_t bytes)
{
    const Bytes b (packet, packet + juce::jmin (bytes, (size_t) 16));
    return startsWith (b, 0, "\x01vorbis")   ? InputFormat::oggVorbis
         : startsWith (b, 0, "OpusHead")     ? InputFormat::oggOpus
         : startsWith (b, 0, "\x7f" "FLAC") ? InputFormat::oggFlac
                                             : InputFormat::unknown;
}

OggLayout mapOgg (juce::InputStream& in, const juce::String& name)
{
    OggLayout layout;
    const auto size = in.getTotalLength();
    std::set<std::uint32_t> open;      // streams begun and not yet ended
    std::uint32_t taken = 0;           // the current link's stream we read
    bool takenEnded = false;
    juce::int64 page = 0;
    auto damaged = [&] (juce::int64 position, const char* what) {
        layout.fault = "damaged " + name + " file: page " + juce::String (page) + " (byte " + juce::String (position) + ") " + what;
        return layout;
    };
    for (juce::int64 position = 0; position < size; ++page)
    {
        const auto header = readAt (in, position, 27);
        if (! startsWith (header, 0, "OggS"))
        {
            // Not Ogg after every stream has ended: a tag or padding.
            if (! layout.links.empty() && open.empty())
            {
                layout.trailing = size - position;
                break;
            }
            if (header.size() < 27)
                return layout.fault = "truncated " + name + " file: it ends inside a page", layout;
            return damaged (position, "does not start with a page header");
        }
        if (header.size() < 27 || position + 27 + header[26] > size)
            return layout.fault = "truncated " + name + " file: it ends inside a page", layout;
        if (header[4] != 0)
            return damaged (position, "does not start with a page header");
        const auto lacing = readAt (in, position + 27, header[26]);
        juce::int64 length = 27 + header[26];
        for (auto l : lacing)
            length += l;
        const auto bytes = readAt (in, position, length);
        if ((juce::int64) bytes.size() < length)
            return layout.fault = "truncated " + name + " file: it ends inside a page", layout;
        if (oggCrc (bytes.data(), bytes.size(), 22) != le32 (bytes.data() + 22))
            return damaged (position, "fails its checksum");

        const auto serial = le32 (bytes.data() + 14);
        const bool begins = (header[5] & 2) != 0, ends = (header[5] & 4) != 0;
        const auto* packet = bytes.data() + 27 + header[26];
        const auto packetBytes = (size_t) (length - 27 - header[26]);
        if (begins)
        {
            if (open.count (serial) > 0)
                return damaged (position, "begins a stream that has begun already");
            if (open.empty())
                layout.links.push_back ({ position, InputFormat::unknown, {}, {} });
            auto& link = layout.links.back();
            open.insert (serial);
            if (const auto codec = oggCodec (packet, packetBytes); codec != InputFormat::unknown && link.codec == InputFormat::unknown)
            {
                link.codec = codec;
                taken = serial;
                takenEnded = false;
            }
            else
                link.others.add (codec != InputFormat::unknown ? juce::String ("a second audio stream (") + formatName (codec) + ")"
                                                                : oggStreamKind (packet, packetBytes));
        }
        else if (open.count (serial) == 0)
            return damaged (position, "belongs to no stream that has begun");

        auto& link = layout.links.back();
        if (link.codec != InputFormat::unknown && serial == taken)
        {
            if (! link.pages.empty() && link.pages.back().at + link.pages.back().length == position)
                link.pages.back().length += length;
            else
                link.pages.push_back ({ position, length });
            takenEnded = ends;
        }
        if (ends)
            open.erase (serial);
        position += length;
    }
    if (layout.links.empty())
        return layout.fault = "truncated " + name + " file: it ends inside a page", layout;
    if (! open.empty() && ! takenEnded)
        return layout.fault = "truncated " + name + " file: its last page does not end the stream", layout;
    return layout;
}
} // namespace audiofiles
