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
    wave64,
    caf,
    flac,
    oggVorbis,
    oggFlac,
    mp3,
    unknown
};

// The reason given for a file that is none of the formats we read.
inline constexpr const char* notAudio = "not an audio file QARVEN reads (WAV, AIFF, Wave64, CAF, FLAC, Ogg Vorbis, Ogg FLAC, MP3)";

// The format a file's signature names: RIFF/RF64 WAVE, FORM AIFF/AIFC, Wave64's
// riff and wave GUIDs, caff version 1, fLaC, an Ogg stream that opens with a
// Vorbis or a FLAC header, or MPEG audio frames (after an ID3 tag or from the
// first byte) of which the first three agree.
InputFormat identify (juce::InputStream& in);

const char* formatName (InputFormat);

// Where MPEG audio starts: after an ID3v2 tag and the zeros taggers may pad it with.
juce::int64 mpegStart (juce::InputStream& in);

// An MPEG audio stream measured by its frame headers.
struct MpegLength
{
    juce::int64 frames = 0, samples = 0; // samples per channel before the decoder trims delay and padding
    int largestFrame = 0;                // samples in the longest frame
    bool lengthHeader = false;           // the first frame is a Xing, Info or VBRI header
};
MpegLength measureMpeg (juce::InputStream& in);

// Where a WAV, AIFF, Wave64 or CAF file keeps its samples, and how, as its
// header says.
struct AudioData
{
    bool found = false;          // there is a data (WAV, Wave64, CAF) or SSND (AIFF) chunk
    juce::int64 start = 0;       // its first byte of audio
    juce::int64 announced = -1;  // bytes of audio announced; -1: up to the end of the file
    int frameBytes = 0;          // bytes per frame (per block for ADPCM); 0 if unknown
    bool knownEncoding = true;   // an encoding libsndfile decodes
    bool mpeg = false;           // MPEG audio inside a WAV file
    juce::String encoding;       // how the header names it: "format tag 0x0045", "compression 'G722'"
    juce::int64 ds64 = -1;       // RF64: where the ds64 chunk's sizes start
    juce::int64 cafSize = -1;    // CAF with an open size: where the data chunk's size is
};

// Sizes of 0 and 0xFFFFFFFF (and an RF64 file's zero ds64 sizes, a Wave64
// data chunk's size of its header alone or less, a CAF data chunk's -1) are
// what a writer leaves when it cannot seek back to its header, as on a pipe:
// the audio then runs to the end of the file.
AudioData findAudioData (juce::InputStream& in, InputFormat format);

// Empty when the file holds all the audio its header announces, else the
// reason it is incomplete. WAV, AIFF, Wave64 and CAF are checked against
// data's size, the other formats by their last frame or page.
juce::String checkComplete (juce::InputStream& in, InputFormat format, const AudioData& data);

// FLAC in Ogg written out as the native FLAC stream it carries (libsndfile
// decodes only that). Empty, or the reason it cannot be.
juce::String unwrapOggFlac (juce::InputStream& in, juce::OutputStream& out);
} // namespace audiofiles
