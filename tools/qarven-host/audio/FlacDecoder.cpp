// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audio/FlacDecoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace audiofiles
{
struct FlacDecoder::Impl
{
    int fd = -1;
    std::vector<ByteRange> ranges;
    juce::int64 end = 0, position = 0; // end: the ranges' length
    bool ogg = false;
    FLAC__StreamDecoder* decoder = nullptr;

    // STREAMINFO
    bool haveInfo = false;
    unsigned channels = 0, bits = 0, rate = 0;
    FLAC__uint64 total = 0; // 0: the encoder did not know the length
    float scale = 0.0f;

    bool counting = true;             // the first pass only counts and checks
    juce::int64 trailing = 0;         // bytes after a complete native stream
    juce::int64 lastFrameEnd = 0;     // native: the byte after the last good frame
    juce::int64 delivered = 0;        // frames read() has given since the start
    juce::int64 decoded = 0;          // samples per channel the frames have given so far
    std::vector<FLAC__int32> pending; // the last frame, interleaved
    size_t pendingFrames = 0, pendingRead = 0;

    // The first fault, and where it was found. The first pass decodes on
    // after it, to tell a file that ends inside a frame (nothing decodes
    // after the fault) from one damaged before its end.
    juce::String fault;
    // A frame that fails its CRC is there in full, so check() must not take it for a cut.
    // skipNextWrite keeps that frame's own write() call out of framesAfterFault.
    bool crcFault = false, skipNextWrite = false;
    int framesAfterFault = 0;

    ~Impl()
    {
        // This also runs on open()'s early returns, when either member may still be unset.
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
        if (fd >= 0)
            ::close (fd);
    }

    const char* name() const { return ogg ? "Ogg FLAC" : "FLAC"; }

    // " (byte N)" where libFLAC can tell (native streams only).
    juce::String where() const
    {
        FLAC__uint64 byte = 0;
        if (! ogg && FLAC__stream_decoder_get_decode_position (decoder, &byte))
            return " (byte " + juce::String ((juce::int64) byte) + ")";
        return {};
    }

    void setFault (const juce::String& what)
    {
        // One damaged spot can set off a string of errors; the first is nearest the cause, so
        // later ones are dropped.
        if (fault.isEmpty())
            fault = juce::String ("damaged ") + name() + " file: " + what;
    }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
    {
        auto& s = *static_cast<Impl*> (self);
        const auto wanted = juce::jmin ((juce::int64) *bytes, juce::jmax ((juce::int64) 0, s.end - s.position));
        const auto got = readRanges (s.fd, s.ranges, s.position, buffer, wanted);
        if (got < 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        s.position += got;
        *bytes = (size_t) got;
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self)
    {
        auto& s = *static_cast<Impl*> (self);
        // An offset equal to end is allowed; the next read there reports the end of the stream.
        if (offset > (FLAC__uint64) s.end)
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        s.position = (juce::int64) offset;
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self)
    {
        *offset = (FLAC__uint64) static_cast<Impl*> (self)->position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* self)
    {
        *bytes = (FLAC__uint64) static_cast<Impl*> (self)->end;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (const FLAC__StreamDecoder*, void* self)
    {
        auto& s = *static_cast<Impl*> (self);
        return s.position >= s.end;
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const channelData[], void* self)
    {
        auto& s = *static_cast<Impl*> (self);
        const auto& h = frame->header;
        if (! s.haveInfo || h.channels != s.channels || h.bits_per_sample != s.bits)
        {
            s.setFault ("the frame at sample " + juce::String (s.decoded) + " has " + juce::String (h.channels) + " channels of "
                        + juce::String (h.bits_per_sample) + " bits, its header " + juce::String (s.channels) + " of "
                        + juce::String (s.bits));
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        if (s.fault.isNotEmpty())
        {
            // A frame that fails its CRC still comes here, as silence.
            if (! std::exchange (s.skipNextWrite, false))
                ++s.framesAfterFault;
            return s.counting ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        s.decoded += h.blocksize;
        if (s.counting)
        {
            FLAC__uint64 after = 0;
            if (! s.ogg && FLAC__stream_decoder_get_decode_position (s.decoder, &after))
                s.lastFrameEnd = (juce::int64) after;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        s.pending.resize ((size_t) h.blocksize * s.channels);
        for (unsigned i = 0; i < h.blocksize; ++i)
            for (unsigned c = 0; c < s.channels; ++c)
                s.pending[(size_t) i * s.channels + c] = channelData[c][i];
        s.pendingFrames = h.blocksize;
        s.pendingRead = 0;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self)
    {
        auto& s = *static_cast<Impl*> (self);
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const auto& info = block->data.stream_info;
        s.haveInfo = true;
        s.channels = info.channels;
        s.bits = info.bits_per_sample;
        s.rate = info.sample_rate;
        s.total = info.total_samples;
        // Maps full scale to 1: 16 bits give 2^-15, so -32768 becomes -1.0 and 32767 a little
        // under 1.0.
        s.scale = std::ldexp (1.0f, -(int) (s.bits - 1));
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
    {
        auto& s = *static_cast<Impl*> (self);
        if (s.fault.isNotEmpty())
            return;
        s.crcFault = status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH;
        s.skipNextWrite = s.crcFault;
        const auto at = juce::String (s.decoded) + s.where();
        // Newer libFLAC releases add statuses (a missing frame, a value out
        // of bounds): those are damaged frames too.
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC)
            s.setFault ("it loses sync after sample " + at);
        else if (status == FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER)
            s.setFault ("the frame header after sample " + at + " is damaged");
        else if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
            s.setFault ("the frame at sample " + at + " fails its CRC check");
        else if (status == FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA)
            s.setFault ("a metadata block is damaged");
        else
            s.setFault ("the frame at sample " + at + " cannot be parsed");
    }

    // libFLAC accepts an init only on a new or finished decoder, so FLAC__stream_decoder_finish
    // must come between two calls. Resetting position is what sends the new pass back to the first
    // byte.
    bool start()
    {
        position = 0;
        decoded = 0;
        pendingFrames = pendingRead = 0;
        const auto init = ogg ? FLAC__stream_decoder_init_ogg_stream (decoder, read, seek, tell, length, eof, write, metadata, error, this)
                              : FLAC__stream_decoder_init_stream (decoder, read, seek, tell, length, eof, write, metadata, error, this);
        return init == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    }

    // One more frame (or metadata block); false at the end, or on a fault
    // unless going past faults.
    bool step (bool pastFaults = false)
    {
        if ((fault.isNotEmpty() && ! pastFaults) || ! FLAC__stream_decoder_process_single (decoder))
            return false;
        const auto state = FLAC__stream_decoder_get_state (decoder);
        if (pastFaults && framesAfterFault > 0)
            return false; // enough to know the file goes on
        return (fault.isEmpty() || pastFaults) && state != FLAC__STREAM_DECODER_END_OF_STREAM && state != FLAC__STREAM_DECODER_ABORTED;
    }

    // Whether the bytes at `at` begin as a FLAC frame does (its sync code),
    // or cannot be read.
    bool beginsFrame (juce::int64 at) const
    {
        std::uint8_t sync[2] {};
        return readRanges (fd, ranges, at, sync, 2) < 2 || (sync[0] == 0xff && (sync[1] & 0xfe) == 0xf8);
    }

    // The first pass: every frame decoded and checked, the length counted.
    juce::String check()
    {
        if (! start())
            return "cannot be opened";
        // A native stream with its length in its header ends with the frame
        // that completes it; what follows is not FLAC (encoders pad, taggers
        // append APE tags) and is left out.
        bool complete = false;
        while (step (true))
            if (! ogg && total != 0 && fault.isEmpty() && decoded == (juce::int64) total)
            {
                complete = true;
                break;
            }
        // A fault that nothing decodes after, other than a whole frame's
        // failed CRC, is where the file was cut, if the bytes after the last
        // good frame begin as a frame does. Others are not FLAC: libsndfile
        // writing to a pipe, unable to seek back to its header, leaves the
        // header's update after the last frame instead. They are left out,
        // as bytes after a complete stream are.
        if (fault.isNotEmpty() && haveInfo && framesAfterFault == 0 && ! crcFault)
        {
            if (ogg || lastFrameEnd <= 0 || beginsFrame (lastFrameEnd))
                return juce::String ("truncated ") + name() + " file: it ends inside the frame after sample " + juce::String (decoded);
            fault.clear();
            trailing = end - lastFrameEnd;
            if (total != 0 && (juce::int64) total != decoded)
                return juce::String ("truncated FLAC file: its header announces ") + juce::String ((juce::int64) total)
                       + " samples per channel, the file ends after " + juce::String (decoded);
            if (! FLAC__stream_decoder_finish (decoder))
                return "damaged FLAC file: its audio does not match the MD5 signature in its header";
            return {};
        }
        if (fault.isNotEmpty())
            return fault;
        FLAC__uint64 used = 0;
        if (complete)
        {
            if (FLAC__stream_decoder_get_decode_position (decoder, &used) && (juce::int64) used < end)
                trailing = end - (juce::int64) used;
            if (! FLAC__stream_decoder_finish (decoder))
                return juce::String ("damaged ") + name() + " file: its audio does not match the MD5 signature in its header";
            return {};
        }
        const auto state = FLAC__stream_decoder_get_state (decoder);
        if (! haveInfo)
            return state == FLAC__STREAM_DECODER_END_OF_STREAM ? juce::String ("truncated ") + name() + " file: it ends inside its header"
                                                               : juce::String ("damaged ") + name() + " file: its header cannot be read";
        if (state != FLAC__STREAM_DECODER_END_OF_STREAM)
            return juce::String ("damaged ") + name() + " file: it cannot be decoded after sample " + juce::String (decoded);
        // Bytes left that made no frame: the stream was cut inside one, if
        // they begin as a frame does, else they are not FLAC (below).
        if (! ogg && FLAC__stream_decoder_get_decode_position (decoder, &used) && (juce::int64) used < end)
        {
            if (beginsFrame ((juce::int64) used))
                return "truncated FLAC file: it ends " + juce::String (end - (juce::int64) used) + " bytes into the frame after sample "
                       + juce::String (decoded);
            trailing = end - (juce::int64) used;
        }
        if (total != 0 && (juce::int64) total != decoded)
            return (juce::int64) total > decoded
                       ? juce::String ("truncated ") + name() + " file: its header announces " + juce::String ((juce::int64) total)
                             + " samples per channel, the file ends after " + juce::String (decoded)
                       : juce::String ("damaged ") + name() + " file: its header announces " + juce::String ((juce::int64) total)
                             + " samples per channel, its frames hold " + juce::String (decoded);
        // Checks the MD5 signature, when the encoder left one.
        if (! FLAC__stream_decoder_finish (decoder))
            return juce::String ("damaged ") + name() + " file: its audio does not match the MD5 signature in its header";
        return {};
    }
};

namespace
{
bool startsAnotherStream (const std::vector<char>& after)
{
    const auto at = [&after] (size_t offset, const char* magic, size_t n) {
        return offset + n <= after.size() && std::memcmp (after.data() + offset, magic, n) == 0;
    };
    if (at (0, "fLaC", 4))
        return true;
    if (! at (0, "ID3", 3) || after.size() < 10)
        return false;
    // An ID3v2 tag's size: four 7-bit bytes, after a 10-byte header, and a
    // 10-byte footer where its flags say so.
    const auto byte = [&after] (size_t i) { return (size_t) static_cast<unsigned char> (after[i]); };
    const size_t tag = 10 + ((byte (6) & 0x7f) << 21 | (byte (7) & 0x7f) << 14 | (byte (8) & 0x7f) << 7 | (byte (9) & 0x7f))
                       + ((byte (5) & 0x10) != 0 ? 10 : 0);
    return at (tag, "fLaC", 4);
}
} // namespace

FlacDecoder::FlacDecoder()
    : impl (std::make_unique<Impl>())
{
}
FlacDecoder::~FlacDecoder() = default;

std::unique_ptr<FlacDecoder> FlacDecoder::open (const juce::File& file, std::vector<ByteRange> ranges, bool ogg, juce::String& error)
{
    std::unique_ptr<FlacDecoder> d (new FlacDecoder());
    auto& s = *d->impl;
    s.ogg = ogg;
    s.end = rangesLength (ranges);
    s.ranges = std::move (ranges);
    s.fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    s.decoder = FLAC__stream_decoder_new();
    if (s.fd < 0 || s.decoder == nullptr)
    {
        error = "cannot be opened";
        return nullptr;
    }
    FLAC__stream_decoder_set_md5_checking (s.decoder, true);
    if (error = s.check(); error.isNotEmpty())
        return nullptr;
    d->numChannels = (int) s.channels;
    d->rate = s.rate;
    d->frames = s.decoded;
    if (s.trailing > 0)
    {
        std::vector<char> after ((size_t) juce::jmin (s.trailing, (juce::int64) 4096));
        const bool readable =
            readRanges (s.fd, s.ranges, s.end - s.trailing, after.data(), (juce::int64) after.size()) == (juce::int64) after.size();
        const bool zeros = readable && std::all_of (after.begin(), after.end(), [] (char c) { return c == 0; });
        const bool ape = readable && after.size() >= 8 && std::memcmp (after.data(), "APETAGEX", 8) == 0;
        // Two files joined with cat: a whole second stream (after its ID3v2
        // tag, if it has one), which no decoder reads on as the same audio.
        if (readable && startsAnotherStream (after))
        {
            error = "joined FLAC streams: another FLAC stream follows this one's " + juce::String (s.decoded)
                    + " samples; render each stream on its own";
            return nullptr;
        }
        d->remark = juce::String (s.trailing) + " byte" + (s.trailing == 1 ? "" : "s") + " after the end of the FLAC stream"
                    + (ape     ? " (an APE tag)"
                       : zeros ? " (zeros)"
                               : "")
                    + " left out";
    }
    // Later passes decode for the render; the first has checked everything.
    FLAC__stream_decoder_set_md5_checking (s.decoder, false);
    s.counting = false;
    if (! d->rewind())
    {
        error = "cannot be opened twice";
        return nullptr;
    }
    return d;
}

int FlacDecoder::read (float* const* dest, int numFrames)
{
    auto& s = *impl;
    numFrames = (int) juce::jmin ((juce::int64) numFrames, frames - s.delivered);
    int done = 0;
    while (done < numFrames)
    {
        if (s.pendingRead == s.pendingFrames)
        {
            s.pendingFrames = s.pendingRead = 0;
            while (s.pendingFrames == 0 && s.step())
            {
            }
            if (s.pendingFrames == 0)
                break;
        }
        const auto n = (int) juce::jmin ((size_t) (numFrames - done), s.pendingFrames - s.pendingRead);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                dest[c][done + i] = (float) s.pending[(s.pendingRead + (size_t) i) * s.channels + (size_t) c] * s.scale;
        s.pendingRead += (size_t) n;
        done += n;
    }
    s.delivered += done;
    return done;
}

bool FlacDecoder::rewind()
{
    auto& s = *impl;
    FLAC__stream_decoder_finish (s.decoder);
    s.fault.clear();
    s.delivered = 0;
    return s.start() && FLAC__stream_decoder_process_until_end_of_metadata (s.decoder) && s.fault.isEmpty();
}
} // namespace audiofiles
