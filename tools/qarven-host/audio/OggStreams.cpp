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

// Samples at 48 kHz in an Opus packet, from its table-of-contents byte (and
// for code 3 its frame count).
juce::int64 opusPacketSamples (const std::uint8_t* packet, size_t bytes)
{
    if (bytes == 0)
        return 0;
    const int config = packet[0] >> 3;
    static constexpr int silk[4] = { 480, 960, 1920, 2880 }, celt[4] = { 120, 240, 480, 960 };
    const int frame = config < 12 ? silk[config & 3] : config < 16 ? (config & 1) == 0 ? 480 : 960 : celt[config & 3];
    const int code = packet[0] & 3;
    const int frames = code == 0 ? 1 : code < 3 ? 2 : bytes >= 2 ? (packet[1] & 0x3f) : 0;
    return (juce::int64) frame * frames;
}

constexpr std::uint64_t kNoGranule = ~(std::uint64_t) 0;
} // namespace

// Each page of a link in order with where it starts among the link's bytes,
// until visit returns false; false if a page cannot be read whole.
template <typename Visit> bool eachPage (juce::InputStream& in, const OggLink& link, Visit&& visit)
{
    juce::int64 seen = 0;
    for (const auto& range : link.pages)
    {
        if (range.at < 0)
            return false;
        for (juce::int64 within = 0; within < range.length;)
        {
            const auto header = readAt (in, range.at + within, 27);
            if (header.size() < 27)
                return false;
            juce::int64 length = 27 + header[26];
            for (auto lace : readAt (in, range.at + within + 27, header[26]))
                length += lace;
            auto page = readAt (in, range.at + within, length);
            if ((juce::int64) page.size() < length)
                return false;
            if (! visit (page, seen + within))
                return true;
            within += length;
        }
        seen += range.length;
    }
    return true;
}

std::vector<BytePatch> opusFromZero (juce::InputStream& in, const OggLink& link, juce::int64& offset)
{
    offset = 0;
    if (link.codec != InputFormat::oggOpus)
        return {};
    // The first audio page: the one where the first packet after OpusHead
    // and OpusTags ends. Its granule position less its packets' samples is
    // where the link starts.
    int packets = 0;
    bool told = true;
    eachPage (in, link, [&] (const Bytes& page, juce::int64) {
        const int segments = page[26];
        juce::int64 audio = 0;
        size_t packetStart = 27 + (size_t) segments, at = packetStart;
        bool carried = (page[5] & 1) != 0; // the first packet began on the page before
        for (int k = 0; k < segments; ++k)
        {
            at += page[27 + (size_t) k];
            if (page[27 + (size_t) k] == 255)
                continue;
            if (packets >= 2)
            {
                // An audio packet whose first bytes are on another page:
                // where the link starts is not told here.
                if (carried)
                    return told = false;
                audio += opusPacketSamples (page.data() + packetStart, at - packetStart);
            }
            ++packets;
            carried = false;
            packetStart = at;
        }
        if (audio == 0)
            return true;
        // A link of one page that ends short of its packets is trimmed at
        // its end, not offset at its start.
        const auto granule = le64 (page.data() + 6);
        if (granule != kNoGranule && (juce::int64) granule > audio)
            offset = (juce::int64) granule - audio;
        return false;
    });
    if (! told || offset == 0)
        return offset = 0, std::vector<BytePatch>();

    // Only positions that rise page by page from the first audio page's on
    // are moved; pages out of order are left as they are, to libsndfile.
    std::vector<BytePatch> patches;
    std::uint64_t last = 0;
    bool rising = true;
    eachPage (in, link, [&] (Bytes& page, juce::int64 at) {
        const auto granule = le64 (page.data() + 6);
        if (granule == kNoGranule || granule == 0)
            return true;
        if (granule < last || (juce::int64) granule <= offset)
            return rising = false;
        last = granule;
        const auto from = granule - (std::uint64_t) offset;
        for (int i = 0; i < 8; ++i)
            page[6 + (size_t) i] = (std::uint8_t) (from >> (8 * i));
        patches.push_back ({ at + 6, from, false, 8 });
        patches.push_back ({ at + 22, oggCrc (page.data(), page.size(), 22), false, 4 });
        return true;
    });
    if (! rising)
        return offset = 0, std::vector<BytePatch>();
    return patches;
}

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
