// SPDX-License-Identifier: AGPL-3.0-or-later
// Writing through libsndfile: the format by extension, our own rounding and
// dither for integer samples.
#include "audio/AudioFiles.h"

#include <sndfile.h>

#include <cmath>

namespace audiofiles
{
namespace
{
// RIFF's and AIFF's chunk sizes are 32-bit: the file holds at most 4 GiB,
// its header included. Room is left for the largest header libsndfile writes.
constexpr std::uint64_t k32BitMaxAudioBytes = 0xffffffffu - 4096;

struct Format
{
    const char* extension;
    const char* name;
    int major;
    bool lossy;
    std::uint64_t maxAudioBytes; // 0: no limit the container sets
    int longForm;                // what takes over past the limit; 0: none
};

// WAV past 4 GiB is RF64 (EBU Tech 3306), which every current reader takes.
// A length not known beforehand (a live recording) is written as RF64 too,
// which libsndfile turns back into plain WAV at the end if it stayed below
// 4 GiB.
constexpr Format kFormats[] = {
    { ".wav", "WAV", SF_FORMAT_WAV, false, k32BitMaxAudioBytes, SF_FORMAT_RF64 },
    { ".aif", "AIFF", SF_FORMAT_AIFF, false, k32BitMaxAudioBytes, 0 },
    { ".aiff", "AIFF", SF_FORMAT_AIFF, false, k32BitMaxAudioBytes, 0 },
    { ".w64", "Wave64", SF_FORMAT_W64, false, 0, 0 },
    { ".caf", "CAF", SF_FORMAT_CAF, false, 0, 0 },
    { ".flac", "FLAC", SF_FORMAT_FLAC, false, 0, 0 },
    { ".ogg", "Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true, 0, 0 },
    { ".mp3", "MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true, 0, 0 },
};

std::uint64_t audioBytes (juce::int64 frames, int channels, int bits)
{
    return (std::uint64_t) frames * (std::uint64_t) channels * (std::uint64_t) (bits / 8);
}

juce::String gibibytes (std::uint64_t bytes) { return juce::String ((double) bytes / (double) (1ull << 30), 2) + " GiB"; }

const Format* formatFor (const juce::String& extension)
{
    for (const auto& f : kFormats)
        if (extension.equalsIgnoreCase (f.extension))
            return &f;
    return nullptr;
}

int subtypeFor (int bits) { return bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT; }

// A fixed xorshift sequence: cheap, and the same for every run.
inline float nextUniform (std::uint32_t& s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return (float) (s >> 8) * (1.0f / 16777216.0f);
}
} // namespace

const juce::StringArray& writableExtensions()
{
    static const juce::StringArray list { ".wav", ".aif", ".aiff", ".w64", ".caf", ".flac", ".ogg", ".mp3" };
    return list;
}

const juce::StringArray& readableExtensions()
{
    static const juce::StringArray list { ".wav", ".aif", ".aiff", ".w64", ".caf", ".flac", ".ogg", ".oga", ".opus", ".mp3" };
    return list;
}

juce::String checkOutput (const juce::String& extension, const juce::String& name, int bits)
{
    const auto* format = formatFor (extension);
    if (format == nullptr)
        return "unsupported output extension '" + extension + "' for " + name + " (supported: " + writableExtensions().joinIntoString (" ")
               + ")";
    if (format->major == SF_FORMAT_FLAC && bits == 32)
        return "FLAC takes --bits 16 or 24, not 32-bit float (" + name + ")";
    return {};
}

juce::String checkLength (const juce::String& extension, const juce::String& name, int bits, int channels, juce::int64 frames)
{
    const auto* format = formatFor (extension);
    if (format == nullptr || format->maxAudioBytes == 0 || format->longForm != 0 || frames < 0)
        return {};
    const auto bytes = audioBytes (frames, channels, bits);
    if (bytes <= format->maxAudioBytes)
        return {};
    return juce::String (format->name) + " holds at most 4 GiB and " + name + " would need " + gibibytes (bytes) + " ("
           + juce::String (frames) + " frames at " + juce::String (bits) + " bits); write .wav (RF64 beyond 4 GiB), .w64 or .caf";
}

std::unique_ptr<FileWriter> FileWriter::create (const juce::File& path, const juce::String& extension, const WriterSettings& s,
                                                juce::String& error)
{
    if (error = checkOutput (extension, path.getFileName(), s.bits); error.isNotEmpty())
        return nullptr;
    if (error = checkLength (extension, path.getFileName(), s.bits, s.channels, s.frames); error.isNotEmpty())
        return nullptr;
    const auto& format = *formatFor (extension);

    std::unique_ptr<FileWriter> w (new FileWriter());
    w->formatName = format.name;
    w->numChannels = s.channels;
    w->bits = format.lossy ? 0 : s.bits;
    SF_INFO info {};
    info.samplerate = juce::roundToInt (s.sampleRate);
    info.channels = s.channels;
    const bool longForm = format.longForm != 0 && (s.frames < 0 || audioBytes (s.frames, s.channels, s.bits) > format.maxAudioBytes);
    info.format = (longForm ? format.longForm : format.major) | (format.lossy ? 0 : subtypeFor (s.bits));
    if (! sf_format_check (&info) || (w->file = sf_open (path.getFullPathName().toRawUTF8(), SFM_WRITE, &info)) == nullptr)
    {
        error = "cannot write " + path.getFileName() + " as " + format.name + " at " + juce::String (s.sampleRate) + " Hz ("
                + sf_strerror (nullptr) + ")";
        return nullptr;
    }
    // The PEAK chunk libsndfile adds to float files holds the time of writing;
    // without it the same render gives the same bytes.
    sf_command (w->file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (longForm)
    {
        sf_command (w->file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        w->formatName = s.frames < 0 ? "WAV (RF64 past 4 GiB)" : "RF64 WAV";
    }
    if (format.lossy)
    {
        // Quality 0..10 as libsndfile's 0 (best) .. 1 (smallest) scale runs.
        double level = 1.0 - s.quality / 10.0;
        sf_command (w->file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof (level));
        w->formatName << " quality " << s.quality;
    }
    return w;
}

FileWriter::~FileWriter() { close(); }

bool FileWriter::write (const float* const* channels, int numSamples)
{
    if (file == nullptr)
        return false;
    const auto count = (size_t) numSamples * (size_t) numChannels;
    if (bits != 16 && bits != 24)
    {
        floats.resize (juce::jmax (floats.size(), count));
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                floats[(size_t) (i * numChannels + c)] = channels[c][i];
        return finishWrite (sf_writef_float (file, floats.data(), numSamples) == numSamples);
    }

    integers.resize (juce::jmax (integers.size(), count));
    // Full scale is 2^(bits-1), as readers divide by it, so a sample read from
    // a file of this size is written back unchanged.
    const float scale = std::ldexp (1.0f, bits - 1);
    const int shift = 32 - bits;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            float q = juce::jlimit (-scale, scale - 1.0f, channels[c][i] * scale);
            if (bits == 16 && ! juce::exactlyEqual (q, std::floor (q)))
                q = juce::jlimit (-scale, scale - 1.0f, q + nextUniform (noiseState) - nextUniform (noiseState));
            // libsndfile takes integers left-justified in 32 bits.
            integers[(size_t) (i * numChannels + c)] = (int) std::round (q) * (1 << shift);
        }
    return finishWrite (sf_writef_int (file, integers.data(), numSamples) == numSamples);
}

bool FileWriter::finishWrite (bool whole)
{
    // libsndfile's message for a short write carries the system's reason.
    if (! whole && failure.isEmpty())
        failure = sf_strerror (file);
    return whole;
}

bool FileWriter::close()
{
    if (file == nullptr)
        return true;
    const int result = sf_close (file);
    file = nullptr;
    if (result != 0 && failure.isEmpty())
        failure = sf_error_number (result);
    return result == 0 && failure.isEmpty();
}

juce::String FileWriter::describe() const
{
    if (bits == 0)
        return formatName;
    return formatName + ", " + (bits == 32 ? juce::String ("32-bit float") : juce::String (bits) + "-bit")
           + (bits == 16 ? " (TPDF dither)" : "");
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::String error;
    auto writer = FileWriter::create (file, ".wav", { sampleRate, 32, 6, audio.getNumChannels(), audio.getNumSamples() }, error);
    return writer != nullptr && writer->write (audio.getArrayOfReadPointers(), audio.getNumSamples()) && writer->close();
}
} // namespace audiofiles
