// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The chunks of WAV (RIFF, RF64, BW64), AIFF, Wave64 and CAF, walked one way
// for all four families, and the WAVE fmt chunk that WAV and Wave64 share.
#include "audio/Bytes.h"

namespace audiofiles::chunks
{
using namespace bytes;

constexpr std::uint32_t kOpenSize = 0xffffffffu; // a 32-bit size left open

// WAVE format tags (the fmt chunk's first field), as the format's registry
// names them.
namespace tag
{
constexpr std::uint16_t pcm = 0x0001;
constexpr std::uint16_t msAdpcm = 0x0002;
constexpr std::uint16_t ieeeFloat = 0x0003;
constexpr std::uint16_t aLaw = 0x0006;
constexpr std::uint16_t muLaw = 0x0007;
constexpr std::uint16_t imaAdpcm = 0x0011;
constexpr std::uint16_t gsm610 = 0x0031;
constexpr std::uint16_t g721 = 0x0040;
constexpr std::uint16_t mpeg = 0x0050;
constexpr std::uint16_t mpegLayer3 = 0x0055;
constexpr std::uint16_t extensible = 0xfffe; // the encoding is in its sub-format
} // namespace tag

// How a family of chunked files frames its chunks.
enum class Family
{
    riff,   // RIFF, RF64, BW64: "name", little-endian 32-bit size, padded to even
    aiff,   // AIFF, AIFF-C: the same, big-endian
    wave64, // GUID names, little-endian 64-bit sizes counting the 24-byte header, 8-byte boundaries
    caf     // "name", big-endian signed 64-bit sizes, no padding
};

struct Chunk
{
    juce::int64 position;    // of its header
    juce::int64 length;      // its size as written (signed for CAF)
    std::uint64_t rawLength; // the same, unsigned
    Bytes bytes;             // its header and up to the first bytes of its body
    size_t headerBytes;

    const std::uint8_t* body() const { return bytes.data() + headerBytes; }
    size_t bodyBytes() const { return bytes.size() - headerBytes; }
    juce::int64 bodyStart() const { return position + (juce::int64) headerBytes; }
    bool is (const char* name) const { return startsWith (bytes, 0, name); }
    bool is (const std::uint8_t* guid) const { return startsWithBytes (bytes, 0, guid, 16); }
};

// Every chunk from `first` on, each with `peek` bytes of its body, to `visit`
// until it returns false, or a size ends the walk: an open size (where the
// audio runs to the end), one the file cannot hold, or the file's end.
template <typename Visit> void walkChunks (juce::InputStream& in, Family family, juce::int64 first, size_t peek, Visit&& visit)
{
    const size_t headerBytes = family == Family::wave64 ? 24 : family == Family::caf ? 12 : 8;
    const auto size = in.getTotalLength();
    for (juce::int64 position = first; position + (juce::int64) headerBytes <= size;)
    {
        Chunk c { position, 0, 0, readAt (in, position, (juce::int64) (headerBytes + peek)), headerBytes };
        if (c.bytes.size() < headerBytes)
            return;
        const auto* field = c.bytes.data() + (headerBytes - (family == Family::riff || family == Family::aiff ? 4 : 8));
        c.rawLength = family == Family::riff     ? le32 (field)
                      : family == Family::aiff   ? be32 (field)
                      : family == Family::wave64 ? le64 (field)
                                                 : be64 (field);
        c.length = (juce::int64) c.rawLength;
        if (! visit (c))
            return;
        switch (family)
        {
            case Family::riff:
            case Family::aiff:
                if (c.rawLength == kOpenSize)
                    return;
                position += 8 + c.length + (c.length & 1);
                break;
            case Family::wave64:
                if (c.rawLength < 24 || c.rawLength >= ((std::uint64_t) 1 << 62))
                    return;
                position += (juce::int64) ((c.rawLength + 7) & ~(std::uint64_t) 7);
                break;
            case Family::caf:
                if (c.length < 0 || c.length > size - position)
                    return;
                position += 12 + c.length;
                break;
        }
    }
}

// A WAV or Wave64 fmt chunk's fields.
struct WaveFormat
{
    std::uint16_t tag = 0; // WAVE_FORMAT_EXTENSIBLE's sub-format where it has one
    int channels = 0, blockAlign = 0, bits = 0;
    double sampleRate = 0.0;
    juce::int64 samplesPerBlock = 0; // ADPCM's extra field; 0 if absent
    bool valid = false;              // the chunk holds the 16 bytes every format has
};

inline WaveFormat parseFmt (const Chunk& c)
{
    WaveFormat f;
    const auto* body = c.body();
    const auto bodyBytes = c.bodyBytes();
    if (bodyBytes < 16)
        return f;
    f.valid = true;
    f.tag = le16 (body);
    if (f.tag == tag::extensible && bodyBytes >= 26)
        f.tag = le16 (body + 24);
    f.channels = le16 (body + 2);
    f.sampleRate = le32 (body + 4);
    f.blockAlign = le16 (body + 12);
    f.bits = le16 (body + 14);
    if (c.rawLength >= 20 && bodyBytes >= 20 && le16 (body + 16) >= 2)
        f.samplesPerBlock = le16 (body + 18);
    return f;
}

} // namespace audiofiles::chunks
