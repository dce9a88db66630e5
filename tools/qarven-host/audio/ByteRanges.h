// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A file seen through a list of its byte ranges, one after the other: the
// pages of one Ogg stream out of several, the audio between a header and a
// trailing tag. Decoders read it as if it were the whole file.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unistd.h>
#include <vector>

namespace audiofiles
{
struct ByteRange
{
    juce::int64 at = 0, length = 0; // at < 0: that many zero bytes, not from the file
};

// Bytes a reader sees other than as the file holds them: `width` bytes of
// `value` at `at` (in the reader's own coordinates), in either byte order.
struct BytePatch
{
    juce::int64 at;
    std::uint64_t value;
    bool bigEndian = false;
    int width = 8; // bytes
};

// The total length of the ranges.
inline juce::int64 rangesLength (const std::vector<ByteRange>& ranges)
{
    juce::int64 total = 0;
    for (const auto& r : ranges)
        total += r.length;
    return total;
}

// Up to count bytes from position (in the ranges' own coordinates) of fd
// into destination; the number read, or -1 on a read error.
inline juce::int64 readRanges (int fd, const std::vector<ByteRange>& ranges, juce::int64 position, void* destination, juce::int64 count)
{
    auto* bytes = static_cast<std::uint8_t*> (destination);
    juce::int64 got = 0, base = 0;
    for (const auto& r : ranges)
    {
        if (got == count)
            break;
        if (position + got >= base + r.length)
        {
            base += r.length;
            continue;
        }
        const auto offset = position + got - base;
        const auto wanted = juce::jmin (count - got, r.length - offset);
        if (r.at < 0)
        {
            std::fill (bytes + got, bytes + got + wanted, (std::uint8_t) 0);
            got += wanted;
            base += r.length;
            continue;
        }
        juce::int64 done = 0;
        while (done < wanted)
        {
            const auto n = ::pread (fd, bytes + got + done, (size_t) (wanted - done), r.at + offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                return got + done; // the file is shorter than its ranges
            done += n;
        }
        got += done;
        base += r.length;
    }
    return got;
}
} // namespace audiofiles
