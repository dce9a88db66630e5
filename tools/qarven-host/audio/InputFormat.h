// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What an input file is, told by its own bytes and never by its name or by
// which decoder happens to accept it: decoders (MP3's above all) accept noise.
namespace audiofiles
{
enum class InputFormat
{
    wav,
    rf64, // RF64 or BW64: WAV with 64-bit sizes
    aiff,
    wave64,
    caf,
    flac,
    oggVorbis,
    oggOpus,
    oggFlac,
    mp3,
    unknown
};

// The reason given for a file that is none of the formats we read.
inline constexpr const char* notAudio =
    "not an audio file QARVEN reads (WAV, AIFF, Wave64, CAF, FLAC, Ogg Vorbis, Ogg Opus, Ogg FLAC, MP3)";

// The sample rates an input may have: the range the engine's preparation is
// proved and tested over. A file claiming another is refused before anything
// is sized by it (a rate of 2^31 would make a tail of gigabytes).
inline constexpr double kMinInputRate = 8000.0, kMaxInputRate = 768000.0;

// The format a file's signature names: RIFF/RF64 WAVE, FORM AIFF/AIFC, Wave64's
// riff and wave GUIDs, caff version 1, fLaC, an Ogg stream that opens with a
// Vorbis or a FLAC header, or MPEG audio frames (after an ID3 tag or from the
// first byte) of which the first three agree. It looks at no more than the
// first kIdentifyBytes and a few frames after them, whatever the file's size.
InputFormat identify (juce::InputStream& in);
inline constexpr juce::int64 kIdentifyBytes = 4 << 20;

// For a file identify() calls unknown: what it is where that can be told
// (big-endian WAV, free-format MPEG audio, an Ogg file of no audio we read),
// or notAudio.
juce::String unknownFormatReason (juce::InputStream& in);

const char* formatName (InputFormat);

// Where MPEG audio starts: after ID3v2 tags (one or more) and the zeros
// that taggers pad them with or that lead some files; the search stops once
// it passes `limit` (a start at or past it is no start that was looked for).
juce::int64 mpegStart (juce::InputStream& in, juce::int64 limit = std::numeric_limits<juce::int64>::max());

// An MPEG audio stream measured by its frame headers, in parts: files joined
// end to end (cat a.mp3 b.mp3) each open with their own length header, or
// after their own tags, or at another rate; each part is decoded as the file
// it was.
struct MpegPart
{
    juce::int64 start = 0, end = 0;      // bytes: its first frame, and after its last
    juce::int64 frames = 0, samples = 0; // samples per channel before the decoder trims delay and padding
    int largestFrame = 0;                // samples in the longest frame
    int rate = 0;
    bool lengthHeader = false;                     // the first frame is a Xing, Info or VBRI header
    juce::int64 counted = -1;                      // the audio frames that header counts after itself; -1: none
    juce::int64 lastFrame = 0, lastFrameBytes = 0; // where its last frame starts, and its bytes (0: cut short)
};
std::vector<MpegPart> measureMpeg (juce::InputStream& in);

// A size in a header that libsndfile must read other than as written (a
// writer on a pipe left it open, a writer left a field 0): where it is, its
// width and byte order, and what it must say.
struct HeaderSize
{
    enum Meaning
    {
        fileLess8,             // the bytes libsndfile sees, less 8 (RIFF's and RF64's own size)
        dataBytes,             // the audio's bytes, whole frames
        dataFrames,            // the audio's frames
        dataBytesAndEditCount, // CAF: the audio's bytes and the 4-byte edit count
        fixed                  // `value`, whatever the audio
    };
    juce::int64 at;
    Meaning meaning;
    int width = 8;
    bool bigEndian = false;
    std::uint64_t value = 0;
};

// Where a WAV, AIFF, Wave64 or CAF file keeps its samples, and how, as its
// header says.
struct AudioData
{
    bool found = false;         // there is a data (WAV, Wave64, CAF) or SSND (AIFF) chunk
    juce::int64 start = 0;      // its first byte of audio
    juce::int64 announced = -1; // bytes of audio announced; -1: up to the end of the file
    int frameBytes = 0;         // bytes per frame (per block for ADPCM); 0 if unknown
    bool knownEncoding = true;  // an encoding libsndfile decodes
    bool mpeg = false;          // MPEG audio inside a WAV file
    juce::String encoding;      // how the header names it: "format tag 0x0045", "compression 'G722'"
    // Wave64 and CAF samples that are plain integers, floats, A-law or mu-law
    // are decoded here from the format chunk as libsndfile's raw format
    // (its SF_FORMAT_RAW subtype and byte order; 0 leaves the file to
    // libsndfile's own parser), over exactly the data's bytes.
    int rawEncoding = 0;
    // WAV: the same for its plain samples (PCM, float, A-law, mu-law), taken
    // where libsndfile's parser refuses the file's layout (a fmt chunk after
    // the data, a second data chunk); 0 where there is none.
    int rawIfRefused = 0;
    // WAV PCM whose samples sit in wider slots than their bits need (24 bits
    // in 4 bytes): the raw slots hold them this many bits up from the
    // slot's bottom bit, so the decoded values are scaled by 2^slotShift.
    int slotShift = 0;
    // WAV in blocks (MS and IMA ADPCM, GSM 6.10) whose last block is short:
    // the frames that decode, as the fact chunk gives them where it can
    // (-1: not such a file), and the block layout libsndfile is shown, the
    // short block's valid part padded with zeros to a whole block (a block
    // with nothing valid is left out).
    juce::int64 frameLimit = -1;
    juce::int64 blockDataKept = 0, blockDataPad = 0;
    // The header's sizes as libsndfile must read them, for the layout it is
    // shown: open sizes of a file whose audio runs to its end, a block file's
    // sizes, ALAC's flags. (A WAV's 32-bit sizes only where they can hold them.)
    std::vector<HeaderSize> headerSizes;
    int channels = 0;
    double sampleRate = 0.0;
    juce::String fault; // why the header cannot be taken as it is; empty if it can
    juce::String note;  // which of two lengths that disagree was taken, for the user
};

// Sizes of 0 and 0xFFFFFFFF (and an RF64 file's zero ds64 sizes, a Wave64
// data chunk's size of its header alone or 2^62 and more, a CAF data chunk's -1) are
// what a writer leaves when it cannot seek back to its header, as on a pipe:
// the audio then runs to the end of the file.
AudioData findAudioData (juce::InputStream& in, InputFormat format);

// Empty when the file holds all the audio its header announces, else the
// reason it is incomplete or damaged. WAV, AIFF, Wave64 and CAF are checked
// against data's size, Ogg by every page; FLAC is checked by its decoder.
juce::String checkComplete (juce::InputStream& in, InputFormat format, const AudioData& data);

} // namespace audiofiles
