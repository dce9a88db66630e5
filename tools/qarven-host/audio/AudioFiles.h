// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// audio/: files in and out through libsndfile (formats told by signature, the
// writers with their dither), standard input and output, the one-file
// renderer and the parallel batch.

#include "audio/ByteRanges.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

struct sf_private_tag;
struct SF_INFO;

// The audio files the host tool reads and writes. Inputs are recognised by
// their signature (InputFormat.h); outputs take the format their file
// extension (or --format) names.
namespace audiofiles
{
class FlacDecoder;
struct MpegPart;
struct AudioData;
enum class InputFormat;

// ".wav .aif .aiff .w64 .caf .flac .ogg .mp3": the extensions an output may have.
const juce::StringArray& writableExtensions();
// The extensions of the formats we read: a batch takes a folder's files with
// these as audio (a broken one fails), and the others by their bytes.
const juce::StringArray& readableExtensions();

// The one-line reason an output of this extension (".flac") and sample size
// cannot be written, or empty when it can. name is what the message calls the
// output; bits is 16, 24 or 32 (float).
juce::String checkOutput (const juce::String& extension, const juce::String& name, int bits);
// The same for a length: the reason frames of this many channels and bits do
// not fit in the format (AIFF past its 32-bit sizes), or empty.
juce::String checkLength (const juce::String& extension, const juce::String& name, int bits, int channels, juce::int64 frames);

// The largest magnitude the plug-in takes in, 2^20 (+120.4 dBFS): beyond it
// (as NaN and the infinities) a sample counts as damage and is silenced. A
// file holding such samples was written at another scale (a float file at
// integer scale), and is refused rather than rendered with holes.
inline constexpr float kLargestInputSample = 1048576.0f;

// A file open for reading, decoded to floats frame by frame from the start.
class AudioReader
{
public:
    ~AudioReader();

    int channels() const { return numChannels; }
    double sampleRate() const { return rate; }
    juce::int64 length() const { return frames; }
    const juce::String& formatName() const { return format; }
    // A remark about the file worth a line on standard error (a partial frame
    // left out at its end), or empty.
    const juce::String& note() const { return remark; }

    // Reads the next numFrames frames into dest's first channels() channels
    // from startSample. False if the file holds fewer than it announced.
    bool read (juce::AudioBuffer<float>& dest, int startSample, int numFrames);
    // Back to the first frame.
    bool rewind();

    // What the frames read so far hold beyond the plug-in's range: the first
    // finite sample larger than kLargestInputSample (-1: none), and NaN or
    // infinite samples, counted.
    juce::int64 firstSampleBeyondRange() const { return firstBeyond; }
    juce::int64 nonFiniteSamples() const { return nonFinite; }
    // The refusal for a file with samples beyond range, its peak found by
    // reading on to the end; empty when there are none so far.
    juce::String rangeFault();
    // The warning for NaN and infinite samples read so far, or empty.
    juce::String nonFiniteWarning() const;

    // The bytes libsndfile reads (ReaderSource.h).
    struct Source;

private:
    friend std::unique_ptr<AudioReader> openReader (const juce::File&, juce::String&);
    AudioReader() = default;
    // Opening by kind of file, each giving the reason it refuses, or empty:
    // WAV, AIFF, Wave64, CAF (AudioReader.cpp); FLAC, Ogg and MP3, whose
    // streams can follow one another (LinkedStreams.cpp).
    juce::String openChunked (juce::InputStream& in, InputFormat kind);
    juce::String openPlainSamples (juce::InputStream& in, InputFormat kind, const AudioData& data, SF_INFO& info);
    juce::String openParsed (juce::InputStream& in, InputFormat kind, const AudioData& data, SF_INFO& info);
    juce::String openFlacStreams (const juce::File& path, juce::InputStream& in, InputFormat kind);
    juce::String openOggStreams (juce::InputStream& in, InputFormat kind);
    juce::String openMpegStreams (juce::InputStream& in);
    bool openFile (SF_INFO& info);
    juce::String checkMpegPart (SF_INFO& info, const MpegPart& part, const juce::String& where);
    bool countFrames (SF_INFO& info);

    // FLAC and Ogg FLAC, one decoder per link of a chain; the rest through
    // libsndfile, one link at a time.
    std::vector<std::unique_ptr<FlacDecoder>> flacLinks;
    FlacDecoder* flac = nullptr;                     // the link being read
    std::vector<std::vector<ByteRange>> links;       // Ogg Vorbis and Opus: each link's audio pages
    std::vector<std::vector<BytePatch>> linkPatches; // and what each link's decoder sees otherwise
    std::vector<juce::int64> linkFrames;             // frames a link gives where its decoder would give more; -1: all
    size_t link = 0;
    juce::int64 linkRead = 0; // frames read from the link being read
    bool openLink (size_t k, SF_INFO& info);
    std::unique_ptr<Source> source;
    sf_private_tag* file = nullptr;
    int numChannels = 0;
    double rate = 0.0;
    juce::int64 frames = 0;
    juce::String format, remark;
    // A note joined to the remark: after what it holds or, first, before it.
    void addRemark (const juce::String& note, bool first = false)
    {
        remark = remark.isEmpty() ? note : first ? note + "; " + remark : remark + "; " + note;
    }
    std::vector<float> interleaved;
    void audit (const juce::AudioBuffer<float>& dest, int startSample, int numFrames);
    juce::int64 position = 0, firstBeyond = -1, nonFinite = 0, firstNonFinite = -1;
    int firstNonFiniteChannel = 0;
    float peak = 0.0f;     // the largest finite magnitude read
    float slotGain = 1.0f; // 2^n for samples n bits up from their slots' bottom
};

// Opens a file in the format its signature names (whatever its name says),
// refusing files that are none of ours or hold less audio than their header
// announces. Null with the reason (without the file's name) when refused.
std::unique_ptr<AudioReader> openReader (const juce::File& file, juce::String& error);

struct WriterSettings
{
    double sampleRate = 48000.0;
    int bits = 24;           // 16, 24, or 32 for float; Ogg and MP3 ignore it
    int quality = 6;         // Ogg Vorbis and MP3, 0..10
    int channels = 2;        // 1 or 2
    juce::int64 frames = -1; // the length to come, checked against the format's limit; -1: not known
};

// Writes float blocks into a file in the format an extension names. 16- and
// 24-bit output is rounded at full scale 2^(bits-1), as readers divide by it;
// 16-bit output is made with TPDF dither, except on samples that are 16-bit
// values already, so a 16-bit source passed through unchanged (or digital
// silence) stays exact. The dither sequence is fixed, so the same render
// always gives the same file.
class FileWriter
{
public:
    // file is created (or replaced) in the format of extension (".wav"); null,
    // with the reason, when it cannot be or the length to come does not fit.
    static std::unique_ptr<FileWriter> create (const juce::File& file, const juce::String& extension, const WriterSettings& settings,
                                               juce::String& error);
    ~FileWriter();

    bool write (const float* const* channels, int numSamples);
    // Finishes the file (headers, last packets); false if that or an earlier
    // write failed. Further writes fail.
    bool close();
    // Why a write or the close failed ("No space left on device"), or empty.
    const juce::String& error() const { return failure; }
    juce::String describe() const;

private:
    FileWriter() = default;
    bool finishWrite (bool whole);

    sf_private_tag* file = nullptr;
    juce::String formatName, failure;
    int numChannels = 2;
    int bits = 24; // 0 for the lossy formats, which take floats
    std::uint32_t noiseState = 0x9E3779B9u;
    std::vector<int> integers;
    std::vector<float> floats;
};

// Writes a whole buffer (one or two channels) as a 32-bit float WAV file.
bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace audiofiles
