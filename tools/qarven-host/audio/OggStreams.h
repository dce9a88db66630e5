// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Ogg files as their writers make them: one stream, streams chained one
// after another (cat a.ogg b.ogg), several streams side by side (a video
// and its sound), and tags or padding after the last page.
#include "audio/ByteRanges.h"
#include "audio/InputFormat.h"

namespace audiofiles
{
// The audio codec an Ogg stream's first packet names; unknown for others.
InputFormat oggCodec (const std::uint8_t* packet, size_t bytes);
// What a stream that is not audio of ours carries, for messages ("Theora video").
juce::String oggStreamKind (const std::uint8_t* packet, size_t bytes);

struct OggLink
{
    juce::int64 at = 0;                       // its first page
    InputFormat codec = InputFormat::unknown; // the stream taken: the first of ours
    std::vector<ByteRange> pages;             // that stream's pages, in order
    juce::StringArray others;                 // what else the link carries ("Theora video")
};

struct OggLayout
{
    std::vector<OggLink> links;
    juce::String fault;       // why the file cannot be read whole; empty if it can
    juce::int64 trailing = 0; // bytes after the last page that are not Ogg
};

// An Ogg Opus link whose granule positions start above zero (a stream cut
// from a longer one, a live source's timestamps): libsndfile then keeps the
// pre-skip and loses as many samples at the end, or refuses a link of one
// audio page. These patches give it the same link counted from zero, as
// opusdec and ffmpeg read it: each page's granule position less the offset,
// and its checksum made again. offset is set to the start's offset; empty and
// 0 where the link starts at zero, or cannot be told to start elsewhere.
std::vector<BytePatch> opusFromZero (juce::InputStream& in, const OggLink& link, juce::int64& offset);

// Every page from the first byte checked against its checksum, each
// stream's last page ending it; a link starts where every earlier stream
// has ended. Bytes that are not Ogg after every stream has ended are left
// out (taggers write an ID3v1 or APE tag there); anywhere else they are
// damage. name is the format's, for the messages.
OggLayout mapOgg (juce::InputStream& in, const juce::String& name);
} // namespace audiofiles
