#pragma once

// audio/: files in and out (formats told by signature, the writers with
// their dither), the one-file renderer and the parallel batch.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

// The audio files the host tool reads and writes. Inputs are recognised by
// their signature (InputFormat.h); outputs take the format their file
// extension names.
namespace audiofiles
{
// ".wav .aif .aiff .flac .ogg": the extensions an output may have.
const juce::StringArray& writableExtensions();
// The extensions a folder's audio files are picked by in a batch.
const juce::StringArray& readableExtensions();

// The one-line reason an output name or sample size cannot be written, or
// empty when it can. bits is 16, 24 or 32 (float).
juce::String checkOutput (const juce::File& output, int bits);

// Opens a file in the format its signature names (whatever its name says),
// refusing files that are none of ours or hold less audio than their header
// announces. Null with the reason (without the file's name) when refused.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, juce::String& error);

struct WriterSettings
{
    double sampleRate = 48000.0;
    int bits = 24;     // 16, 24, or 32 for float; Ogg ignores it
    int quality = 6;   // Ogg Vorbis only, 0..10
};

// Writes float blocks into a file of the format the target name gives. Integer
// output is rounded the way JUCE's writers round it; 16-bit output is made with
// TPDF dither instead, except on samples that are 16-bit values already, so a
// 16-bit source passed through unchanged (or digital silence) stays exact. The
// dither sequence is fixed, so the same render always gives the same file.
class StereoFileWriter
{
public:
    // stream is written in the format of target's extension (target is not opened).
    static std::unique_ptr<StereoFileWriter> create (const juce::File& target, std::unique_ptr<juce::OutputStream> stream,
                                                     const WriterSettings& settings, juce::String& error);
    ~StereoFileWriter();

    bool write (const float* const* channels, int numSamples);
    // Finishes the file (headers, last packets); further writes fail.
    void close();
    juce::String describe() const;

private:
    StereoFileWriter() = default;

    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::String formatName;
    int bits = 24;
    std::uint32_t noiseState = 0x9E3779B9u;
    juce::HeapBlock<int> scratch;
    int scratchSize = 0;
};
} // namespace audiofiles
