// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the reader's files share (AudioReader.cpp, LinkedStreams.cpp,
// SampleAudit.cpp): the byte source libsndfile reads, and the checks every
// format's opening makes.
#include "audio/AudioFiles.h"
#include "audio/InputFormat.h"

#include <sndfile.h>

#include <algorithm>

#include <cerrno>
#include <unistd.h>

namespace audiofiles
{
// The file libsndfile sees: the bytes on disk from `start`, except where a
// header's open sizes are filled in (RF64 keeps them in its ds64 chunk, where
// libsndfile takes zero for zero; it refuses CAF's -1).
struct AudioReader::Source
{
    using Patch = BytePatch;

    int fd = -1;
    // What libsndfile sees: [start, start + size) of the file, or the
    // ranges when there are any (one Ogg stream's pages).
    sf_count_t start = 0, size = 0, position = 0;
    std::vector<ByteRange> ranges;
    std::vector<Patch> patches; // in the order of `at`

    ~Source()
    {
        if (fd >= 0)
            ::close (fd);
    }

    static sf_count_t length (void* self) { return static_cast<Source*> (self)->size; }
    static sf_count_t tell (void* self) { return static_cast<Source*> (self)->position; }

    static sf_count_t seek (sf_count_t offset, int whence, void* self)
    {
        auto& s = *static_cast<Source*> (self);
        const sf_count_t base = whence == SEEK_CUR ? s.position : whence == SEEK_END ? s.size : 0;
        if (base + offset < 0)
            return -1;
        s.position = base + offset;
        return s.position;
    }

    static sf_count_t read (void* destination, sf_count_t count, void* self)
    {
        auto& s = *static_cast<Source*> (self);
        auto* bytes = static_cast<std::uint8_t*> (destination);
        const auto got =
            juce::jmax ((juce::int64) 0, readRanges (s.fd, s.ranges, s.position, bytes, juce::jmin (count, s.size - s.position)));
        // The patches are in order (a long Ogg stream has two per page), so
        // only the ones from the read's start on are looked at.
        auto p = std::lower_bound (s.patches.begin(), s.patches.end(), s.position - 8,
                                   [] (const Patch& patch, sf_count_t from) { return patch.at < from; });
        for (; p != s.patches.end() && p->at < s.position + got; ++p)
            for (int i = 0; i < p->width; ++i)
                if (const auto at = p->at + i - s.position; at >= 0 && at < got)
                    bytes[at] = (std::uint8_t) (p->value >> (p->bigEndian ? 8 * (p->width - 1 - i) : 8 * i));
        s.position += got;
        return got;
    }

    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
};

namespace reading
{
// A file that does not open: an encoding nobody decodes, or a damaged header.
juce::String openFailure (InputFormat format, const AudioData& data);
// What a header says about the audio's shape, checked before anything is
// sized by it: one or two channels, a rate the engine is built for.
juce::String checkShape (InputFormat format, int channels, double rate);
} // namespace reading
} // namespace audiofiles
