// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading through libsndfile, behind our own signature and completeness
// checks: libsndfile reads what a file holds, cut or not, so the checks
// decide what is whole enough to render.
#include "audio/ReaderSource.h"
#include "audio/FlacDecoder.h"

#include <cmath>
#include <fcntl.h>

namespace audiofiles
{
namespace reading
{
// A file that does not open: an encoding nobody decodes, or a damaged header.
juce::String openFailure (InputFormat format, const AudioData& data)
{
    if (! data.knownEncoding)
        return juce::String (formatName (format)) + " file in an unsupported encoding (" + data.encoding + ")";
    return juce::String ("damaged ") + formatName (format) + " file: its header cannot be read";
}

// What a header says about the audio's shape, checked before anything is
// sized by it: one or two channels, a rate the engine is built for.
juce::String checkShape (InputFormat format, int channels, double rate)
{
    const juce::String name (formatName (format));
    if (channels < 1 || channels > 2)
        return name + " file with " + juce::String (channels) + " channels: only mono and stereo are supported";
    if (std::isnan (rate) || std::isinf (rate))
        return name + " file at a sample rate that is " + (std::isnan (rate) ? "not a number" : "infinite")
               + ": QARVEN renders sample rates from 8 kHz to 768 kHz";
    if (! (rate >= kMinInputRate && rate <= kMaxInputRate))
    {
        const bool whole = std::isfinite (rate) && std::abs (rate) < 1.0e15 && std::abs (rate - std::round (rate)) < 1.0e-9;
        return name + " file at " + (whole ? juce::String ((juce::int64) std::llround (rate)) : juce::String (rate, 3, true))
               + " Hz: QARVEN renders sample rates from 8 kHz to 768 kHz";
    }
    return {};
}
} // namespace reading

using reading::checkShape;
using reading::openFailure;

std::unique_ptr<AudioReader> openReader (const juce::File& path, juce::String& error)
{
    juce::FileInputStream in (path);
    if (in.failedToOpen())
    {
        error = "cannot be opened";
        return nullptr;
    }
    const auto kind = identify (in);
    if (kind == InputFormat::unknown)
    {
        error = unknownFormatReason (in);
        return nullptr;
    }
    std::unique_ptr<AudioReader> reader (new AudioReader());
    reader->format = formatName (kind);
    if (kind == InputFormat::flac || kind == InputFormat::oggFlac)
    {
        error = reader->openFlacStreams (path, in, kind);
        return error.isEmpty() ? std::move (reader) : nullptr;
    }

    reader->source = std::make_unique<AudioReader::Source>();
    reader->source->fd = ::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    reader->source->size = in.getTotalLength();
    if (reader->source->fd < 0)
    {
        error = "cannot be opened";
        return nullptr;
    }
    error = kind == InputFormat::mp3                                         ? reader->openMpegStreams (in)
            : kind == InputFormat::oggVorbis || kind == InputFormat::oggOpus ? reader->openOggStreams (in, kind)
                                                                             : reader->openChunked (in, kind);
    return error.isEmpty() ? std::move (reader) : nullptr;
}

namespace
{
juce::String partialFrameRemark (juce::int64 partial)
{
    return "the file ends " + juce::String (partial) + " byte" + (partial == 1 ? "" : "s")
           + " into a frame; that partial frame is left out";
}

// The header's sizes as libsndfile must read them, for `dataBytes` of audio
// (whole frames) in what it sees: every one for a file whose audio runs to its
// end or is laid out in blocks, else only the fixed ones. A 32-bit size only
// where the file fits it.
void fillHeaderSizes (AudioReader::Source& seen, const AudioData& data, juce::int64 dataBytes, bool all)
{
    for (const auto& h : data.headerSizes)
    {
        const bool fixed = h.meaning == HeaderSize::fixed;
        if ((! all && ! fixed) || (h.width == 4 && ! fixed && seen.size - 8 > (sf_count_t) 0xffffffff))
            continue;
        const auto value = h.meaning == HeaderSize::fileLess8               ? (std::uint64_t) (seen.size - 8)
                           : h.meaning == HeaderSize::dataBytes             ? (std::uint64_t) dataBytes
                           : h.meaning == HeaderSize::dataFrames            ? (std::uint64_t) (dataBytes / juce::jmax (1, data.frameBytes))
                           : h.meaning == HeaderSize::dataBytesAndEditCount ? (std::uint64_t) (dataBytes + 4)
                                                                            : h.value;
        seen.patches.push_back ({ h.at, value, h.bigEndian, h.width });
    }
    std::sort (seen.patches.begin(), seen.patches.end(), [] (const auto& a, const auto& b) { return a.at < b.at; });
}

// What libsndfile is shown of a file it parses itself: the sizes a writer
// left open filled in, a short last block padded, ALAC's flags mended.
// Returns the remark for a partial last frame, if any.
juce::String showToLibsndfile (AudioReader::Source& seen, InputFormat kind, const AudioData& data)
{
    // Nothing after a Wave64 data chunk of known size is audio.
    if (kind == InputFormat::wave64 && data.found && data.announced >= 0)
        seen.size = juce::jmin (seen.size, (sf_count_t) (data.start + data.announced));

    // Blocks of ADPCM or GSM: whole blocks, and a short last one padded with
    // zeros for its valid part to decode; frameLimit then cuts the padding's
    // frames.
    if (data.frameLimit >= 0)
    {
        seen.ranges = { { 0, data.start + data.blockDataKept } };
        if (data.blockDataPad > 0)
            seen.ranges.push_back ({ -1, data.blockDataPad });
        seen.size = rangesLength (seen.ranges);
        fillHeaderSizes (seen, data, data.blockDataKept + data.blockDataPad, true);
        return {};
    }
    // A streamed file's audio runs to its end, in whole frames.
    const bool streamed = data.found && data.announced < 0 && data.frameBytes > 0;
    const auto bytes = streamed ? juce::jmax ((juce::int64) 0, seen.size - data.start) : 0;
    const auto partial = streamed ? bytes % data.frameBytes : 0;
    fillHeaderSizes (seen, data, bytes - partial, streamed);
    return partial > 0 ? partialFrameRemark (partial) : juce::String();
}
} // namespace

// WAV, AIFF, Wave64 and CAF: the chunks say where the audio is and how it is
// encoded; plain samples are decoded from exactly the data's bytes, the rest
// by libsndfile's own parser, with the sizes a writer left open filled in.
juce::String AudioReader::openChunked (juce::InputStream& in, InputFormat kind)
{
    const auto data = findAudioData (in, kind);
    if (data.fault.isNotEmpty())
        return data.fault;
    SF_INFO info {};
    auto error = data.found && data.rawEncoding != 0 ? openPlainSamples (in, kind, data, info) : openParsed (in, kind, data, info);
    if (error.isNotEmpty())
        return error;
    // libsndfile takes the length of MPEG audio in a WAV file from its fact
    // chunk; what decodes is counted.
    if (data.mpeg && ! countFrames (info))
        return "damaged MPEG audio: it cannot be read twice";
    // libsndfile stops where it estimates a varying bit rate's stream ends,
    // as in an MP3 file without a length header: refused, never rendered short.
    if (data.mpeg)
    {
        const auto bytes = data.announced >= 0 ? data.announced : in.getTotalLength() - data.start;
        juce::SubregionStream audio (&in, data.start, bytes, false);
        juce::int64 samples = 0;
        int largestFrame = 0;
        for (const auto& part : measureMpeg (audio))
        {
            samples += part.samples;
            largestFrame = juce::jmax (largestFrame, part.largestFrame);
        }
        if (info.frames + 2 * largestFrame < samples)
            return format + " file in an unsupported form: its MPEG audio's bit rate varies (libsndfile decodes "
                   + juce::String ((juce::int64) info.frames) + " of its " + juce::String (samples) + " samples)";
    }

    // No audio decoded from a file that holds a frame's worth of bytes after
    // its header: something above misread it. Refused, never rendered as
    // nothing.
    if (const auto after = in.getTotalLength() - data.start; info.frames == 0 && data.found && after >= juce::jmax (1, data.frameBytes))
        return "damaged " + format + " file: " + juce::String (after) + " bytes follow its header, yet no audio decodes from them";

    if (data.note.isNotEmpty())
        addRemark (data.note, true);
    numChannels = info.channels;
    rate = info.samplerate;
    frames = data.frameLimit >= 0 ? juce::jmin ((juce::int64) info.frames, data.frameLimit) : info.frames;
    return {};
}

// Plain samples: exactly the data's bytes, decoded as the format chunk says,
// whatever comes after them.
juce::String AudioReader::openPlainSamples (juce::InputStream& in, InputFormat kind, const AudioData& data, SF_INFO& info)
{
    auto& seen = *source;
    if (auto error = checkShape (kind, data.channels, data.sampleRate); error.isNotEmpty())
        return error;
    if (auto error = checkComplete (in, kind, data); error.isNotEmpty())
        return error;
    const auto bytes = data.announced >= 0 ? data.announced : juce::jmax ((juce::int64) 0, seen.size - data.start);
    const auto partial = bytes % data.frameBytes;
    if (partial > 0 && data.announced >= 0)
        return "damaged " + format + " file: its data chunk holds " + juce::String (bytes) + " bytes, which is not a whole number of "
               + juce::String (data.frameBytes) + "-byte frames";
    if (partial > 0)
        remark = partialFrameRemark (partial);
    seen.start = data.start;
    seen.size = bytes - partial;
    slotGain = std::ldexp (1.0f, data.slotShift);
    info.format = SF_FORMAT_RAW | data.rawEncoding;
    info.channels = data.channels;
    info.samplerate = (int) std::lround (data.sampleRate);
    return openFile (info) ? juce::String() : openFailure (kind, data);
}

// Anything else through libsndfile's own parser.
juce::String AudioReader::openParsed (juce::InputStream& in, InputFormat kind, const AudioData& data, SF_INFO& info)
{
    if (data.found && ! data.knownEncoding)
        return openFailure (kind, data);
    // AIFF's shape as its header gives it: libsndfile would make a rate of 0
    // into 1.
    if (kind == InputFormat::aiff && data.channels != 0)
        if (auto error = checkShape (kind, data.channels, data.sampleRate); error.isNotEmpty())
            return error;
    if (const auto partial = showToLibsndfile (*source, kind, data); partial.isNotEmpty())
        remark = partial;
    if (! openFile (info) && data.rawIfRefused != 0 && data.found && data.announced >= 0)
    {
        // A layout libsndfile's parser does not take: the data chunk's bytes
        // as the fmt chunk describes them, as sox and ffmpeg read it.
        auto plain = data;
        plain.rawEncoding = data.rawIfRefused;
        plain.slotShift = 0;
        source->patches.clear();
        source->ranges.clear();
        info = {};
        return openPlainSamples (in, kind, plain, info);
    }
    if (file == nullptr)
    {
        // libsndfile refuses some cut files itself (CAF): the reason is the cut.
        auto error = data.found ? checkComplete (in, kind, data) : juce::String();
        return error.isNotEmpty() ? error : openFailure (kind, data);
    }
    if (auto error = checkShape (kind, info.channels, info.samplerate); error.isNotEmpty())
        return error;
    return checkComplete (in, kind, data);
}

bool AudioReader::openLink (size_t k, SF_INFO& info)
{
    link = k;
    source->ranges = links[k];
    source->patches = k < linkPatches.size() ? linkPatches[k] : std::vector<BytePatch>();
    source->start = 0;
    source->size = rangesLength (links[k]);
    linkRead = 0;
    info = {};
    return openFile (info);
}

bool AudioReader::openFile (SF_INFO& info)
{
    static SF_VIRTUAL_IO io { Source::length, Source::seek, Source::read, Source::write, Source::tell };
    if (file != nullptr)
        sf_close (file);
    if (source->ranges.empty())
        source->ranges = { { source->start, source->size } };
    source->position = 0;
    file = sf_open_virtual (&io, SFM_READ, &info, source.get());
    return file != nullptr;
}

// Decodes the whole stream once to count its frames, then opens it again:
// for MPEG audio, whose length libsndfile takes from a header or estimates.
bool AudioReader::countFrames (SF_INFO& info)
{
    std::vector<float> scratch ((size_t) 4096 * (size_t) info.channels);
    sf_count_t decoded = 0;
    for (sf_count_t n; (n = sf_readf_float (file, scratch.data(), 4096)) > 0;)
        decoded += n;
    if (! openFile (info))
        return false;
    info.frames = decoded;
    return true;
}

AudioReader::~AudioReader()
{
    if (file != nullptr)
        sf_close (file);
}

bool AudioReader::read (juce::AudioBuffer<float>& dest, int startSample, int numFrames)
{
    bool whole = false;
    if (flac != nullptr)
    {
        int got = 0;
        for (;;)
        {
            float* channels[2] = { dest.getWritePointer (0, startSample + got), dest.getWritePointer (numChannels - 1, startSample + got) };
            got += flac->read (channels, numFrames - got);
            if (got == numFrames || link + 1 >= flacLinks.size())
                break;
            flac = flacLinks[++link].get(); // a chain's next link, checked when the file was opened
        }
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::clear (dest.getWritePointer (c, startSample + got), numFrames - got);
        whole = got == numFrames;
    }
    else
    {
        const auto wanted = (size_t) numFrames * (size_t) numChannels;
        if (interleaved.size() < wanted)
            interleaved.resize (wanted);
        sf_count_t got = 0;
        for (;;)
        {
            auto count = (sf_count_t) numFrames - got;
            if (link < linkFrames.size() && linkFrames[link] >= 0)
                count = juce::jmin (count, (sf_count_t) (linkFrames[link] - linkRead));
            const auto n = sf_readf_float (file, interleaved.data() + (size_t) got * (size_t) numChannels, count);
            got += n;
            linkRead += n;
            if (got == numFrames || link + 1 >= links.size())
                break;
            SF_INFO info {};
            if (! openLink (link + 1, info))
                break;
        }
        for (int c = 0; c < numChannels; ++c)
        {
            auto* out = dest.getWritePointer (c, startSample);
            for (sf_count_t i = 0; i < got; ++i)
                out[i] = interleaved[(size_t) i * (size_t) numChannels + (size_t) c] * slotGain;
            for (int i = (int) got; i < numFrames; ++i)
                out[i] = 0.0f;
        }
        whole = got == numFrames;
    }
    audit (dest, startSample, numFrames);
    return whole;
}

bool AudioReader::rewind()
{
    position = 0;
    firstBeyond = -1;
    nonFinite = 0;
    firstNonFinite = -1;
    peak = 0.0f;
    if (flac != nullptr)
    {
        for (size_t k = 0; k <= link; ++k)
            if (! flacLinks[k]->rewind())
                return false;
        link = 0;
        flac = flacLinks.front().get();
        return true;
    }
    if (link > 0)
    {
        SF_INFO info {};
        return openLink (0, info);
    }
    linkRead = 0;
    return sf_seek (file, 0, SEEK_SET) == 0;
}
} // namespace audiofiles
