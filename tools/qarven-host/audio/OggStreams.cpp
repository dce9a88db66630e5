// SPDX-License-Identifier: AGPL-3.0-or-later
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
    return startsWith (b, 0, "\x01vorbis") ? InputFormat::oggVorbis
           : startsWith (b, 0, "OpusHead") ? InputFormat::oggOpus
           : startsWith (b, 0,
                         "\x7f"
                         "FLAC")
               ? InputFormat::oggFlac
               : InputFormat::unknown;
}

namespace
{
// One page's bytes as the file holds them, or why there is no page here.
struct Page
{
    enum Problem
    {
        none,
        notAPage,  // no page header: damaged, or a tag after the streams
        truncated, // the file ends inside it
        badChecksum
    };
    Problem problem = none;
    Bytes bytes;
    juce::int64 length = 0;
};

Page readPage (juce::InputStream& in, juce::int64 position, juce::int64 size)
{
    Page p;
    const auto header = readAt (in, position, 27);
    if (! startsWith (header, 0, "OggS"))
        return p.problem = header.size() < 27 ? Page::truncated : Page::notAPage, p;
    if (header.size() < 27 || position + 27 + header[26] > size)
        return p.problem = Page::truncated, p;
    if (header[4] != 0)
        return p.problem = Page::notAPage, p;
    const auto lacing = readAt (in, position + 27, header[26]);
    p.length = 27 + header[26];
    for (auto l : lacing)
        p.length += l;
    p.bytes = readAt (in, position, p.length);
    if ((juce::int64) p.bytes.size() < p.length)
        p.problem = Page::truncated;
    else if (oggCrc (p.bytes.data(), p.bytes.size(), 22) != le32 (p.bytes.data() + 22))
        p.problem = Page::badChecksum;
    return p;
}

// The streams as their pages come: which have begun and not ended, and the
// pages of the one each link's audio is read from.
class StreamMap
{
public:
    explicit StreamMap (OggLayout& into)
        : layout (into)
    {
    }

    // Why the page at `position` cannot be taken, or null.
    const char* add (const Page& p, juce::int64 position)
    {
        const auto& bytes = p.bytes;
        const auto serial = le32 (bytes.data() + 14);
        const bool begins = (bytes[5] & 2) != 0, ends = (bytes[5] & 4) != 0;
        if (begins && open.count (serial) > 0)
            return "begins a stream that has begun already";
        if (begins)
            begin (serial, bytes.data() + 27 + bytes[26], (size_t) (p.length - 27 - bytes[26]), position);
        else if (open.count (serial) == 0)
            return "belongs to no stream that has begun";

        auto& link = layout.links.back();
        if (link.codec != InputFormat::unknown && serial == taken)
        {
            if (! link.pages.empty() && link.pages.back().at + link.pages.back().length == position)
                link.pages.back().length += p.length;
            else
                link.pages.push_back ({ position, p.length });
            takenEnded = ends;
        }
        if (ends)
            open.erase (serial);
        return nullptr;
    }

    bool anyOpen() const { return ! open.empty(); }
    bool takenStreamEnded() const { return takenEnded; }

private:
    // A stream's first page: a new link when no stream is open, the link's
    // audio if it is the first audio stream, else a stream named and left out.
    void begin (std::uint32_t serial, const std::uint8_t* packet, size_t packetBytes, juce::int64 position)
    {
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

    OggLayout& layout;
    std::set<std::uint32_t> open; // streams begun and not yet ended
    std::uint32_t taken = 0;      // the current link's stream we read
    bool takenEnded = false;
};
} // namespace

OggLayout mapOgg (juce::InputStream& in, const juce::String& name)
{
    OggLayout layout;
    StreamMap streams (layout);
    const auto size = in.getTotalLength();
    const auto truncated = [&] (const char* how) { return layout.fault = "truncated " + name + " file: " + how, layout; };
    juce::int64 page = 0;
    for (juce::int64 position = 0; position < size; ++page)
    {
        const auto damaged = [&] (const char* what) {
            layout.fault = "damaged " + name + " file: page " + juce::String (page) + " (byte " + juce::String (position) + ") " + what;
            return layout;
        };
        const auto p = readPage (in, position, size);
        // Not Ogg after every stream has ended: a tag or padding.
        if (p.problem != Page::none && p.problem != Page::badChecksum && ! layout.links.empty() && ! streams.anyOpen()
            && ! startsWith (readAt (in, position, 4), 0, "OggS"))
        {
            layout.trailing = size - position;
            break;
        }
        if (p.problem == Page::truncated)
            return truncated ("it ends inside a page");
        if (p.problem == Page::notAPage)
            return damaged ("does not start with a page header");
        if (p.problem == Page::badChecksum)
            return damaged ("fails its checksum");
        if (const auto* problem = streams.add (p, position))
            return damaged (problem);
        position += p.length;
    }
    if (layout.links.empty())
        return truncated ("it ends inside a page");
    if (streams.anyOpen() && ! streams.takenStreamEnded())
        return truncated ("its last page does not end the stream");
    return layout;
}
} // namespace audiofiles
