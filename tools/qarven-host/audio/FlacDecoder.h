// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// FLAC and FLAC in Ogg through libFLAC's own stream decoder, which checks
// every frame's CRC and reports every loss of sync, damaged header and
// unparseable frame. A file is decoded once in whole when it is opened, so a
// fault anywhere refuses it before any audio is rendered.
#include "audio/ByteRanges.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace audiofiles
{
class FlacDecoder
{
public:
    // Opens the FLAC stream in the given byte ranges of file (all of it but
    // a trailing ID3v1 tag; in Ogg, one stream's pages), native or in Ogg,
    // and decodes it all once: null, with the reason, if any frame is
    // damaged, the stream ends early or its header's length or checksum
    // disagrees with its frames. A native stream whose frames hold every
    // sample its header announces, checksum matched, ends there: bytes after
    // it (padding, an APE tag) are left out, and note() says so.
    static std::unique_ptr<FlacDecoder> open (const juce::File& file, std::vector<ByteRange> ranges, bool ogg, juce::String& error);
    ~FlacDecoder();

    int channels() const { return numChannels; }
    unsigned sampleRate() const { return rate; }
    juce::int64 length() const { return frames; }
    // Bytes after the stream that were left out, as a remark; or empty.
    const juce::String& note() const { return remark; }

    // The next numFrames frames as floats (sample / 2^(bits - 1)), channel
    // after channel into dest[c]; the number of frames read.
    int read (float* const* dest, int numFrames);
    bool rewind();

    struct Impl;

private:
    FlacDecoder();
    std::unique_ptr<Impl> impl;
    int numChannels = 0;
    unsigned rate = 0;
    juce::int64 frames = 0;
    juce::String remark;
};
} // namespace audiofiles
