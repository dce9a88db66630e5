// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Reading a file's bytes for the format checks: at a position, as text, as
// little- and big-endian numbers.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace audiofiles::bytes
{
using Bytes = std::vector<std::uint8_t>;

// The result's size is the number of bytes that really came, so callers check it before they
// index. It is empty for a negative position, a count of zero or less, or a failed seek. The count
// must fit an int, and the stream's position moves.
inline Bytes readAt (juce::InputStream& in, juce::int64 position, juce::int64 count)
{
    Bytes bytes;
    if (position < 0 || count <= 0 || ! in.setPosition (position))
        return bytes;
    bytes.resize ((size_t) count);
    const auto got = in.read (bytes.data(), (int) count);
    // A short read trims the buffer; a negative result is clamped, since as a size_t it would be
    // huge.
    bytes.resize ((size_t) juce::jmax (0, got));
    return bytes;
}

// False where the text would run past the end, so a short read needs no size check first.
inline bool startsWith (const Bytes& b, size_t at, const char* text)
{
    const auto n = std::strlen (text);
    return b.size() >= at + n && std::memcmp (b.data() + at, text, n) == 0;
}

// No bounds check: p needs four readable bytes. The top byte is widened to unsigned before its
// shift, as 0x80 or more would overflow a signed int. Bytes 00 F0 FF 7F give 0x7FFFF000.
inline std::uint32_t le32 (const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((std::uint32_t) p[3] << 24); }
inline std::uint32_t be32 (const std::uint8_t* p) { return ((std::uint32_t) p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

inline std::uint16_t le16 (const std::uint8_t* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }
inline std::uint16_t be16 (const std::uint8_t* p) { return (std::uint16_t) ((p[0] << 8) | p[1]); }
inline std::uint64_t le64 (const std::uint8_t* p) { return le32 (p) | ((std::uint64_t) le32 (p + 4) << 32); }
inline std::uint64_t be64 (const std::uint8_t* p) { return ((std::uint64_t) be32 (p) << 32) | be32 (p + 4); }

// Takes an explicit length because GUIDs hold zero bytes, where strlen would stop.
inline bool startsWithBytes (const Bytes& b, size_t at, const std::uint8_t* bytes, size_t n)
{
    return b.size() >= at + n && std::memcmp (b.data() + at, bytes, n) == 0;
}

// Sony Wave64's chunk identifiers: GUIDs whose first four bytes spell the
// RIFF name they stand for.
inline constexpr std::uint8_t w64Riff[16] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
inline constexpr std::uint8_t w64Wave[16] = { 'w', 'a', 'v', 'e', 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
inline constexpr std::uint8_t w64Fmt[16] = { 'f', 'm', 't', ' ', 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
inline constexpr std::uint8_t w64Data[16] = { 'd', 'a', 't', 'a', 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
} // namespace audiofiles::bytes
