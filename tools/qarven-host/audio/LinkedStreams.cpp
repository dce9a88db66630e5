// SPDX-License-Identifier: AGPL-3.0-or-later
// The formats whose files are streams that can follow one another: Ogg
// (Vorbis, Opus, FLAC) chained link after link, MP3 files joined end to end,
// and native FLAC. Each link or part is decoded as the file it was and read
// one after another, when they agree in rate and channels.
#include "audio/ReaderSource.h"
#include "audio/Bytes.h"
#include "audio/FlacDecoder.h"
#include "audio/OggStreams.h"

namespace audiofiles
{
using reading::checkShape;
using reading::openFailure;

namespace
{
// Links or parts can be heard as one only when they agree.
juce::String changeBetween (const juce::String& what, const char* unit, size_t later, double laterRate, int laterChannels,
                            double earlierRate, int earlierChannels)
{
    if (! (laterRate < earlierRate || laterRate > earlierRate) && laterChannels == earlierChannels)
        return {};
    auto shape = [] (double rate, int channels) {
        return juce::String ((juce::int64) rate) + " Hz with " + juce::String (channels) + " channel" + (channels == 1 ? "" : "s");
    };
    return what + " file: " + unit + " " + juce::String (later + 1) + " is at " + shape (laterRate, laterChannels) + ", " + unit + " "
           + juce::String (later) + " at " + shape (earlierRate, earlierChannels) + "; QARVEN reads them only when they all agree";
}

// Every link must carry audio of ours, FLAC throughout or Vorbis and Opus.
juce::String checkLinks (const OggLayout& layout, const juce::String& name)
{
    const auto first = layout.links.front().codec;
    for (size_t k = 0; k < layout.links.size(); ++k)
    {
        const auto& link = layout.links[k];
        const auto where =
            layout.links.size() > 1 ? "link " + juce::String (k + 1) + " (byte " + juce::String (link.at) + ")" : juce::String ("it");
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
} // namespace

// FLAC, native or in Ogg, through libFLAC, which checks every frame; Ogg's
// pages are checked first, each against its checksum, and give the links
// and the stream to decode in each.
juce::String AudioReader::openFlacStreams (const juce::File& path, juce::InputStream& in, InputFormat kind)
{
    juce::String error;
    std::vector<std::vector<ByteRange>> streams;
    if (kind == InputFormat::oggFlac)
    {
        auto layout = mapOgg (in, format);
        if (error = layout.fault.isNotEmpty() ? layout.fault : checkLinks (layout, format); error.isNotEmpty())
            return error;
        for (auto& each : layout.links)
            streams.push_back (std::move (each.pages));
        remark = oggRemark (layout);
    }
    else
    {
        auto end = in.getTotalLength();
        if (end >= 128 && bytes::startsWith (bytes::readAt (in, end - 128, 3), 0, "TAG"))
            end -= 128; // an ID3v1 tag after the stream
        streams.push_back ({ { 0, end } });
    }
    for (size_t k = 0; k < streams.size(); ++k)
    {
        auto decoder = FlacDecoder::open (path, std::move (streams[k]), kind == InputFormat::oggFlac, error);
        if (decoder == nullptr)
            return error;
        if (error = checkShape (kind, decoder->channels(), decoder->sampleRate()); error.isNotEmpty())
            return error;
        if (k > 0)
            if (error = changeBetween ("chained " + format, "link", k, decoder->sampleRate(), decoder->channels(), rate, numChannels);
                error.isNotEmpty())
                return error;
        numChannels = decoder->channels();
        rate = decoder->sampleRate();
        frames += decoder->length();
        if (decoder->note().isNotEmpty())
            remark = decoder->note();
        flacLinks.push_back (std::move (decoder));
    }
    flac = flacLinks.front().get();
    return {};
}

// Ogg Vorbis and Opus: every page checked before libsndfile sees the stream
// (a damaged page is named as such, not as a header that cannot be read);
// libsndfile then decodes one link's audio stream at a time.
juce::String AudioReader::openOggStreams (juce::InputStream& in, InputFormat kind)
{
    auto layout = mapOgg (in, format);
    if (auto error = layout.fault.isNotEmpty() ? layout.fault : checkLinks (layout, format); error.isNotEmpty())
        return error;
    remark = oggRemark (layout);
    for (auto& each : layout.links)
    {
        juce::int64 offset = 0;
        linkPatches.push_back (opusFromZero (in, each, offset));
        if (offset > 0)
        {
            const auto note = (layout.links.size() > 1 ? "link " + juce::String ((int) links.size() + 1) + "'s" : juce::String ("its"))
                              + " granule positions start at " + juce::String (offset) + ", read as from 0";
            addRemark (note);
        }
        links.push_back (std::move (each.pages));
    }
    // Last to first, so that the first is open at the end.
    for (size_t k = links.size(); k-- > 0;)
    {
        SF_INFO info {};
        if (! openLink (k, info))
            return "damaged " + format + " file: " + (k > 0 ? "link " + juce::String (k + 1) + "'s" : juce::String ("its"))
                   + " header cannot be read";
        if (auto error = checkShape (kind, info.channels, info.samplerate); error.isNotEmpty())
            return error;
        if (k + 1 < links.size())
            if (auto error = changeBetween ("chained " + format, "link", k + 1, rate, numChannels, info.samplerate, info.channels);
                error.isNotEmpty())
                return error;
        numChannels = info.channels;
        rate = info.samplerate;
        frames += info.frames;
    }
    return {};
}

// MP3: from the first frame (libsndfile does not skip tags or zeros before
// it), in the parts that joined files make, each decoded as the file it was:
// its own length header, its own delay and padding trimmed.
juce::String AudioReader::openMpegStreams (juce::InputStream& in)
{
    const auto parts = measureMpeg (in);
    for (const auto& part : parts)
    {
        // Without a header libsndfile stops where it estimates the end from
        // the file's size, which can fall short of the last frame. Copies of
        // that frame after it carry the estimate past it; the part gives
        // only its own frames, all of them, as mpg123 and ffmpeg decode it.
        // (What follows the frames, a tag, is left out: it would end the
        // copies' run in junk.)
        links.push_back ({ { part.start, part.end - part.start } });
        linkFrames.push_back (-1);
        if (! part.lengthHeader && part.lastFrameBytes > 0)
        {
            links.back() = { { part.start, part.lastFrame + part.lastFrameBytes - part.start } };
            for (int copy = 0; copy < 4; ++copy)
                links.back().push_back ({ part.lastFrame, part.lastFrameBytes });
            linkFrames.back() = part.samples;
        }
    }
    for (size_t k = parts.size(); k-- > 0;)
    {
        const auto where =
            parts.size() > 1 ? "part " + juce::String (k + 1) + " (byte " + juce::String (parts[k].start) + "): " : juce::String();
        SF_INFO info {};
        if (! openLink (k, info))
            return parts.size() > 1 ? "damaged MP3 file: " + where + "it cannot be read" : openFailure (InputFormat::mp3, {});
        if (auto error = checkShape (InputFormat::mp3, info.channels, info.samplerate); error.isNotEmpty())
            return error;
        if (k + 1 < parts.size())
            if (auto error = changeBetween ("joined MP3", "part", k + 1, rate, numChannels, info.samplerate, info.channels);
                error.isNotEmpty())
                return error;
        if (auto error = checkMpegPart (info, parts[k], where); error.isNotEmpty())
            return error;
        numChannels = info.channels;
        rate = info.samplerate;
        frames += info.frames;
    }
    if (parts.size() > 1)
        addRemark ("its " + juce::String ((int) parts.size()) + " joined parts read one after another", true);
    return {};
}

// libsndfile takes an MP3's length from the header an encoder puts in its
// first frame, or estimates it from the file's size, and reads no further.
// The length is what decodes: counted here, and checked against the header
// (a cut file) or against the frames themselves (an estimate too short).
juce::String AudioReader::checkMpegPart (SF_INFO& info, const MpegPart& part, const juce::String& where)
{
    const auto announced = info.frames;
    if (! countFrames (info))
        return "damaged MPEG audio: it cannot be read twice";
    const auto decoded = part.lengthHeader ? (juce::int64) info.frames : juce::jmin ((juce::int64) info.frames, part.samples);
    info.frames = decoded;
    // GStreamer's xingmux counts the Xing frame itself among the audio
    // frames, so its header announces one frame more than decodes; mpg123
    // reads what decodes, and so does this.
    if (part.lengthHeader && announced - decoded == part.largestFrame)
    {
        const auto note = where + "its header announces " + juce::String (announced) + " samples, one frame more than its frames hold"
                          + " (as GStreamer's xingmux counts); " + juce::String (decoded) + " taken";
        addRemark (note);
        return {};
    }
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
} // namespace audiofiles
