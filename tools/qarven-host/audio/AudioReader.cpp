// Reading through libsndfile, behind our own signature and completeness
// checks: libsndfile reads what a file holds, cut or not, so the checks
// decide what is whole enough to render.
#include "AudioFiles.h"
#include "Bytes.h"
#include "FlacDecoder.h"
#include "InputFormat.h"
#include "Interrupt.h"
#include "OggStreams.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace audiofiles
{
// The file libsndfile sees: the bytes on disk from `start`, except where a
// header's open sizes are filled in (RF64 keeps them in its ds64 chunk, where
// libsndfile takes zero for zero; it refuses CAF's -1).
struct AudioReader::Source
{
    struct Patch
    {
        juce::int64 at;
        std::uint64_t value;
        bool bigEndian = false;
        int width = 8; // bytes
    };

    int fd = -1;
    // What libsndfile sees: [start, start + size) of the file, or the
    // ranges when there are any (one Ogg stream's pages).
    sf_count_t start = 0, size = 0, position = 0;
    std::vector<ByteRange> ranges;
    std::vector<Patch> patches;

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
        const auto got = juce::jmax ((juce::int64) 0, readRanges (s.fd, s.ranges, s.position, bytes, juce::jmin (count, s.size - s.position)));
        for (const auto& p : s.patches)
            for (int i = 0; i < p.width; ++i)
                if (const auto at = p.at + i - s.position; at >= 0 && at < got)
                    bytes[at] = (std::uint8_t) (p.value >> (p.bigEndian ? 8 * (p.width - 1 - i) : 8 * i));
        s.position += got;
        return got;
    }

    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
};

namespace
{
// Chained Ogg streams are read one after another when they can be heard as
// one: every link at the same rate, with the same channels, in one codec family.
juce::String changeBetweenLinks (const juce::String& name, size_t later, double laterRate, int laterChannels, double earlierRate, int earlierChannels,
                                 const char* whole = "chained", const char* unit = "link")
{
    if (! (laterRate < earlierRate || laterRate > earlierRate) && laterChannels == earlierChannels)
        return {};
    auto shape = [] (double rate, int channels) {
        return juce::String ((juce::int64) rate) + " Hz with " + juce::String (channels) + " channel" + (channels == 1 ? "" : "s");
    };
    return juce::String (whole) + " " + name + " file: " + unit + " " + juce::String (later + 1) + " is at " + shape (laterRate, laterChannels)
           + ", " + unit + " " + juce::String (later) + " at " + shape (earlierRate, earlierChannels) + "; QARVEN reads " + whole + " "
           + unit + "s only when they all agree";
}

juce::String checkLinks (const OggLayout& layout, const juce::String& name)
{
    const auto first = layout.links.front().codec;
    for (size_t k = 0; k < layout.links.size(); ++k)
    {
        const auto& link = layout.links[k];
        const auto where = layout.links.size() > 1 ? "link " + juce::String (k + 1) + " (byte " + juce::String (link.at) + ")" : juce::String ("it");
        if (link.codec == InputFormat::unknown)
            return "Ogg file whose " + where + " holds no Vorbis, Opus or FLAC audio for QARVEN to read ("
                   + link.others.joinIntoString (", ") + ")";
        if ((link.codec == InputFormat::oggFlac) != (first == InputFormat::oggFlac))
            return "chained " + name + " file: " + where + " is " + formatName (link.codec) + ", link 1 " + formatName (first)
                   + "; QARVEN reads chained links only in one codec";
    }
    return {};
}

// What the reader leaves out of an Ogg file, and how it reads a chain.
juce::String oggRemark (const OggLayout& layout)
{
    juce::StringArray parts;
    if (layout.links.size() > 1)
        parts.add ("its " + juce::String ((int) layout.links.size()) + " chained links read one after another");
    juce::StringArray others;
    for (const auto& link : layout.links)
        for (const auto& other : link.others)
            others.addIfNotAlreadyThere (other);
    if (! others.isEmpty())
        parts.add (others.joinIntoString (", ") + " beside the audio left out");
    if (layout.trailing > 0)
        parts.add (juce::String (layout.trailing) + " byte" + (layout.trailing == 1 ? "" : "s") + " after the last Ogg page"
                   + (layout.trailing == 128 ? " (an ID3v1 tag)" : "") + " left out");
    return parts.joinIntoString ("; ");
}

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
    if (! (rate >= kMinInputRate && rate <= kMaxInputRate))
    {
        const bool whole = std::isfinite (rate) && std::abs (rate) < 1.0e15 && std::abs (rate - std::round (rate)) < 1.0e-9;
        return name + " file at " + (whole ? juce::String ((juce::int64) std::llround (rate)) : juce::String (rate, 3, true))
               + " Hz: QARVEN renders sample rates from 8 kHz to 768 kHz";
    }
    return {};
}
} // namespace

std::unique_ptr<AudioReader> openReader (const juce::File& path, juce::String& error)
{
    juce::FileInputStream in (path);
    if (in.failedToOpen())
    {
        error = "cannot be opened";
        return nullptr;
    }
    const auto format = identify (in);
    if (format == InputFormat::unknown)
    {
        error = unknownFormatReason (in);
        return nullptr;
    }
    std::unique_ptr<AudioReader> reader (new AudioReader());
    reader->format = formatName (format);

    // FLAC, native or in Ogg, through libFLAC, which checks every frame; Ogg's
    // pages are checked first, each against its checksum, and give the
    // links and the stream to decode in each.
    if (format == InputFormat::flac || format == InputFormat::oggFlac)
    {
        std::vector<std::vector<ByteRange>> links;
        if (format == InputFormat::oggFlac)
        {
            auto layout = mapOgg (in, reader->format);
            if (error = layout.fault.isNotEmpty() ? layout.fault : checkLinks (layout, reader->format); error.isNotEmpty())
                return nullptr;
            for (auto& link : layout.links)
                links.push_back (std::move (link.pages));
            reader->remark = oggRemark (layout);
        }
        else
        {
            auto end = in.getTotalLength();
            if (end >= 128 && bytes::startsWith (bytes::readAt (in, end - 128, 3), 0, "TAG"))
                end -= 128; // an ID3v1 tag after the stream
            links.push_back ({ { 0, end } });
        }
        for (size_t k = 0; k < links.size(); ++k)
        {
            auto decoder = FlacDecoder::open (path, std::move (links[k]), format == InputFormat::oggFlac, error);
            if (decoder == nullptr)
                return nullptr;
            if (error = checkShape (format, decoder->channels(), decoder->sampleRate()); error.isNotEmpty())
                return nullptr;
            if (k > 0 && (error = changeBetweenLinks (reader->format, k, decoder->sampleRate(), decoder->channels(), reader->rate, reader->numChannels)).isNotEmpty())
                return nullptr;
            reader->numChannels = decoder->channels();
            reader->rate = decoder->sampleRate();
            reader->frames += decoder->length();
            if (decoder->note().isNotEmpty())
                reader->remark = decoder->note();
            reader->flacLinks.push_back (std::move (decoder));
        }
        reader->flac = reader->flacLinks.front().get();
        return reader;
    }

    reader->source = std::make_unique<AudioReader::Source>();
    auto& source = *reader->source;
    source.fd = ::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    source.size = in.getTotalLength();
    if (source.fd < 0)
    {
        error = "cannot be opened";
        return nullptr;
    }

    // MP3: from the first frame (libsndfile does not skip tags or zeros
    // before it), in the parts that joined files make, each decoded as the
    // file it was: its own length header, its own delay and padding trimmed.
    if (format == InputFormat::mp3)
    {
        const auto parts = measureMpeg (in);
        for (const auto& part : parts)
            reader->links.push_back ({ { part.start, part.end - part.start } });
        for (size_t k = parts.size(); k-- > 0;)
        {
            SF_INFO info {};
            if (! reader->openLink (k, info))
            {
                error = parts.size() > 1 ? "damaged MP3 file: part " + juce::String (k + 1) + " (byte " + juce::String (parts[k].start) + ") cannot be read"
                                         : openFailure (format, {});
                return nullptr;
            }
            if (error = checkShape (format, info.channels, info.samplerate); error.isNotEmpty())
                return nullptr;
            if (k + 1 < parts.size()
                && (error = changeBetweenLinks ("MP3", k + 1, reader->rate, reader->numChannels, info.samplerate, info.channels, "joined", "part")).isNotEmpty())
                return nullptr;
            const auto where = parts.size() > 1 ? "part " + juce::String (k + 1) + " (byte " + juce::String (parts[k].start) + "): " : juce::String();
            if (error = reader->checkMpegPart (info, parts[k], where); error.isNotEmpty())
                return nullptr;
            reader->numChannels = info.channels;
            reader->rate = info.samplerate;
            reader->frames += info.frames;
        }
        if (parts.size() > 1)
            reader->remark = "its " + juce::String ((int) parts.size()) + " joined parts read one after another";
        return reader;
    }

    const auto data = findAudioData (in, format);
    if (data.fault.isNotEmpty())
    {
        error = data.fault;
        return nullptr;
    }
    // Ogg Vorbis and Opus: every page checked before libsndfile sees the
    // stream (a damaged page is named as such, not as a header that cannot be
    // read); libsndfile then decodes one link's audio stream at a time.
    if (format == InputFormat::oggVorbis || format == InputFormat::oggOpus)
    {
        auto layout = mapOgg (in, reader->format);
        if (error = layout.fault.isNotEmpty() ? layout.fault : checkLinks (layout, reader->format); error.isNotEmpty())
            return nullptr;
        reader->remark = oggRemark (layout);
        for (auto& link : layout.links)
            reader->links.push_back (std::move (link.pages));
        for (size_t k = reader->links.size(); k-- > 0;)
        {
            SF_INFO info {};
            if (! reader->openLink (k, info))
            {
                error = "damaged " + reader->format + " file: " + (k > 0 ? "link " + juce::String (k + 1) + "'s" : juce::String ("its")) + " header cannot be read";
                return nullptr;
            }
            if (error = checkShape (format, info.channels, info.samplerate); error.isNotEmpty())
                return nullptr;
            if (k + 1 < reader->links.size()
                && (error = changeBetweenLinks (reader->format, k + 1, (unsigned) reader->rate, reader->numChannels, (double) info.samplerate, info.channels)).isNotEmpty())
                return nullptr;
            reader->numChannels = info.channels;
            reader->rate = info.samplerate;
            reader->frames += info.frames;
        }
        return reader;
    }
    SF_INFO info {};
    if (data.found && data.rawEncoding != 0)
    {
        // Plain samples: exactly the data's bytes, decoded as the format chunk
        // says, whatever comes after them.
        if (error = checkShape (format, data.channels, data.sampleRate); error.isNotEmpty())
            return nullptr;
        if (error = checkComplete (in, format, data); error.isNotEmpty())
            return nullptr;
        const auto bytes = data.announced >= 0 ? data.announced : juce::jmax ((juce::int64) 0, source.size - data.start);
        const auto partial = bytes % data.frameBytes;
        if (partial > 0 && data.announced >= 0)
        {
            error = "damaged " + reader->format + " file: its data chunk holds " + juce::String (bytes)
                    + " bytes, which is not a whole number of " + juce::String (data.frameBytes) + "-byte frames";
            return nullptr;
        }
        if (partial > 0)
            reader->remark = "the file ends " + juce::String (partial) + " byte" + (partial == 1 ? "" : "s")
                             + " into a frame; that partial frame is left out";
        source.start = data.start;
        source.size = bytes - partial;
        reader->slotGain = std::ldexp (1.0f, data.slotShift);
        info.format = SF_FORMAT_RAW | data.rawEncoding;
        info.channels = data.channels;
        info.samplerate = (int) std::lround (data.sampleRate);
        if (! reader->openFile (info))
        {
            error = openFailure (format, data);
            return nullptr;
        }
    }
    else
    {
        if (data.found && ! data.knownEncoding)
        {
            error = openFailure (format, data);
            return nullptr;
        }
        if (data.alacFlags.first >= 0)
            source.patches.push_back ({ data.alacFlags.first, data.alacFlags.second, true });
        // Nothing after a Wave64 data chunk of known size is audio.
        if (format == InputFormat::wave64 && data.found && data.announced >= 0)
            source.size = juce::jmin (source.size, (sf_count_t) (data.start + data.announced));

        // Blocks of ADPCM or GSM: whole blocks, and a short last one padded
        // with zeros for its valid part to decode; frameLimit then cuts the
        // padding's frames.
        if (data.frameLimit >= 0)
        {
            source.ranges = { { 0, data.start + data.blockDataKept } };
            if (data.blockDataPad > 0)
                source.ranges.push_back ({ -1, data.blockDataPad });
            source.size = rangesLength (source.ranges);
            const auto dataBytes = data.blockDataKept + data.blockDataPad;
            if (source.size - 8 <= (sf_count_t) 0xffffffff)
                source.patches = { { 4, (std::uint64_t) (source.size - 8), false, 4 },
                                   { data.blockDataSizeAt, (std::uint64_t) dataBytes, false, 4 } };
        }
        // A streamed file's audio runs to its end, in whole frames.
        else if (data.found && data.announced < 0 && data.frameBytes > 0)
        {
            const auto bytes = juce::jmax ((juce::int64) 0, source.size - data.start);
            const auto partial = bytes % data.frameBytes;
            if (partial > 0)
                reader->remark = "the file ends " + juce::String (partial) + " byte" + (partial == 1 ? "" : "s")
                                 + " into a frame; that partial frame is left out";
            if (data.ds64 >= 0)
                source.patches = { { data.ds64, (std::uint64_t) source.size - 8 },
                                   { data.ds64 + 8, (std::uint64_t) (bytes - partial) },
                                   { data.ds64 + 16, (std::uint64_t) ((bytes - partial) / data.frameBytes) } };
            if (data.cafSize >= 0)
                source.patches.push_back ({ data.cafSize, (std::uint64_t) (bytes - partial + 4), true }); // the edit count's 4 bytes too
            // A WAV header left at 0 (or 0xFFFFFFFF) by a writer on a pipe:
            // its sizes as they would be, where 32 bits hold them.
            if (data.wavDataSize >= 0 && source.size - 8 <= (sf_count_t) 0xffffffff)
                source.patches = { { 4, (std::uint64_t) (source.size - 8), false, 4 },
                                   { data.wavDataSize, (std::uint64_t) (bytes - partial), false, 4 } };
        }

        if (! reader->openFile (info))
        {
            // libsndfile refuses some cut files itself (CAF): the reason is the cut.
            error = data.found ? checkComplete (in, format, data) : juce::String();
            if (error.isEmpty())
                error = openFailure (format, data);
            return nullptr;
        }
        if (error = checkShape (format, info.channels, info.samplerate); error.isNotEmpty())
            return nullptr;
        if (error = checkComplete (in, format, data); error.isNotEmpty())
            return nullptr;
    }
    // libsndfile takes the length of MPEG audio in a WAV file from its fact
    // chunk; what decodes is counted.
    if (data.mpeg && ! reader->countFrames (info))
    {
        error = "damaged MPEG audio: it cannot be read twice";
        return nullptr;
    }

    // No audio decoded from a file that holds a frame's worth of bytes after
    // its header: something above misread it. Refused, never rendered as
    // nothing.
    if (const auto after = in.getTotalLength() - data.start;
        info.frames == 0 && data.found && after >= juce::jmax (1, data.frameBytes))
    {
        error = "damaged " + reader->format + " file: " + juce::String (after)
                + " bytes follow its header, yet no audio decodes from them";
        return nullptr;
    }

    reader->numChannels = info.channels;
    reader->rate = info.samplerate;
    reader->frames = data.frameLimit >= 0 ? juce::jmin ((juce::int64) info.frames, data.frameLimit) : info.frames;
    return reader;
}

bool AudioReader::openLink (size_t k, SF_INFO& info)
{
    link = k;
    source->ranges = links[k];
    source->start = 0;
    source->size = rangesLength (links[k]);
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

// libsndfile takes an MP3's length from the header an encoder puts in its
// first frame, or estimates it from the file's size (or, in a WAV file, takes
// the fact chunk's), and reads no further. The length is what decodes:
// counted here, and for an MP3 file checked against the header (a cut file)
// or against the frames themselves (an estimate too short).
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

juce::String AudioReader::checkMpegPart (SF_INFO& info, const MpegPart& part, const juce::String& where)
{
    const auto announced = info.frames;
    if (! countFrames (info))
        return "damaged MPEG audio: it cannot be read twice";
    const auto decoded = info.frames;
    if (part.lengthHeader && decoded < announced)
        return "truncated MP3 file: " + where + "its header announces " + juce::String (announced) + " samples, the file ends after "
               + juce::String (decoded);
    // Without a header, decoding may trim up to a frame of encoder delay and
    // one of padding.
    if (! part.lengthHeader && decoded + 2 * part.largestFrame < part.samples)
        return "MP3 file in an unsupported form: " + where + "its bit rate varies and no header gives its length (libsndfile decodes "
               + juce::String (decoded) + " of its " + juce::String (part.samples) + " samples)";
    return {};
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
            got += sf_readf_float (file, interleaved.data() + (size_t) got * (size_t) numChannels, numFrames - got);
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

void AudioReader::audit (const juce::AudioBuffer<float>& dest, int startSample, int numFrames)
{
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = dest.getReadPointer (c, startSample);
        for (int i = 0; i < numFrames; ++i)
        {
            const float magnitude = std::abs (x[i]);
            if (magnitude <= kLargestInputSample) // false for NaN
            {
                peak = magnitude > peak ? magnitude : peak;
                continue;
            }
            const auto at = position + i;
            if (! std::isfinite (magnitude))
            {
                if (nonFinite++ == 0 || at < firstNonFinite || (at == firstNonFinite && c < firstNonFiniteChannel))
                    firstNonFinite = at, firstNonFiniteChannel = c;
                continue;
            }
            peak = magnitude > peak ? magnitude : peak;
            if (firstBeyond < 0 || at < firstBeyond)
                firstBeyond = at;
        }
    }
    position += numFrames;
}

namespace
{
juce::String level (float magnitude)
{
    const auto db = 20.0 * std::log10 ((double) magnitude);
    const auto whole = ! (std::floor ((double) magnitude) < (double) magnitude);
    return (whole ? juce::String ((juce::int64) magnitude) : juce::String ((double) magnitude, 3)) + " (" + (db >= 0.0 ? "+" : "") + juce::String (db, 1) + " dBFS)";
}
} // namespace

juce::String AudioReader::rangeFault()
{
    if (firstBeyond < 0)
        return {};
    // The peak is the file's: read on to its end.
    juce::AudioBuffer<float> rest (numChannels, 4096);
    while (position < frames)
    {
        const int n = (int) juce::jmin ((juce::int64) 4096, frames - position);
        if (! read (rest, 0, n))
            break;
    }
    return "its samples reach " + level (peak) + ", from sample " + juce::String (firstBeyond)
           + ", beyond the range QARVEN takes (within " + level (kLargestInputSample)
           + "): it was written at another scale; nothing rendered";
}

juce::String AudioReader::nonFiniteWarning() const
{
    if (nonFinite == 0)
        return {};
    return juce::String (nonFinite) + " sample" + (nonFinite == 1 ? " is" : "s are") + " NaN or infinite, the first at sample "
           + juce::String (firstNonFinite) + " of channel " + juce::String (firstNonFiniteChannel + 1)
           + "; the plug-in takes " + (nonFinite == 1 ? "it" : "them") + " as silence";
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
    return sf_seek (file, 0, SEEK_SET) == 0;
}
} // namespace audiofiles
