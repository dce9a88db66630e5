#pragma once

#include <juce_core/juce_core.h>

// What an input file is, told by its own bytes and never by its name or by
// which decoder happens to accept it: decoders (MP3's above all) accept noise.
namespace audiofiles
{
enum class InputFormat
{
    wav,
    aiff,
    flac,
    oggVorbis,
    mp3,
    unknown
};

// The reason given for a file that is none of the formats we read.
inline constexpr const char* notAudio = "not an audio file QARVEN reads (WAV, AIFF, FLAC, Ogg Vorbis, MP3)";

// The format a file's signature names: RIFF/RF64 WAVE, FORM AIFF/AIFC, fLaC,
// an Ogg stream that opens with a Vorbis header, or MPEG audio frames (after
// an ID3 tag or from the first byte) of which the first three agree.
InputFormat identify (juce::InputStream& in);

const char* formatName (InputFormat);

// Empty when the file holds all the audio its header announces, else the
// reason it is incomplete. audioBytes is what the reader's header gives for
// WAV and AIFF (frames times bytes per frame); the other formats are checked
// by their last frame or page.
juce::String checkComplete (juce::InputStream& in, InputFormat format, juce::int64 audioBytes);
} // namespace audiofiles
