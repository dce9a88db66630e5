#pragma once

// FLAC and FLAC in Ogg through libFLAC's own stream decoder, which checks
// every frame's CRC and reports every loss of sync, damaged header and
// unparseable frame. A file is decoded once in whole when it is opened, so a
// fault anywhere refuses it before any audio is rendered.
#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace audiofiles
{
class FlacDecoder
{
public:
    // Opens the FLAC stream in bytes [0, end) of file (end leaves out a
    // trailing ID3v1 tag), native or in Ogg, and decodes it all once: null,
    // with the reason, if any frame is damaged, the stream ends early or its
    // header's length or checksum disagrees with its frames.
    static std::unique_ptr<FlacDecoder> open (const juce::File& file, juce::int64 end, bool ogg, juce::String& error);
    ~FlacDecoder();

    int channels() const { return numChannels; }
    unsigned sampleRate() const { return rate; }
    juce::int64 length() const { return frames; }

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
};
} // namespace audiofiles
