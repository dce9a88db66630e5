// SPDX-License-Identifier: AGPL-3.0-or-later
#include "live/LivePlayer.h"

namespace
{
// Moves audio between disk threads and the device callback through two ring buffers. FileFeeder's
// thread reads the file ahead; LiveCallback pulls from it, or takes the device's input, runs the
// plug-in, fills the outputs and hands a copy to Recorder, whose thread writes it out. Each FIFO
// allows just one writing and one reading thread at a time. A recording reaches its target only
// through close().
constexpr int kChunk = 4096;

// Copies n frames of src from srcStart into the ring at the regions a FIFO
// handed out, or the other way round.
template <typename Fn> void forRegions (int start1, int size1, int start2, int size2, Fn&& fn)
{
    // A block that crosses the ring's end comes in two parts. In a ring of 10, five frames from
    // index 8 give fn (8, 0, 2) and fn (0, 2, 3).
    if (size1 > 0)
        fn (start1, 0, size1);
    if (size2 > 0)
        fn (start2, size1, size2);
}
} // namespace

//==============================================================================
FileFeeder::FileFeeder (std::unique_ptr<audiofiles::AudioReader> r, bool shouldLoop, int fifoFrames)
    : juce::Thread ("qarven file feeder")
    , reader (std::move (r))
    , loop (shouldLoop)
    , length (reader->length())
    , rate (reader->sampleRate())
    , fifo (fifoFrames)
    , ring (2, fifoFrames)
    , chunk (2, kChunk)
{
    // Without this an empty file set to loop would keep fill() going round for ever, copying 0
    // frames each time.
    if (length <= 0)
        readerDone = true;
    // Has to come before startThread(): fill() uses the reader, chunk and position without a lock,
    // so only one thread may be in it.
    fill();
    startThread();
}

FileFeeder::~FileFeeder() { stopThread (2000); }

void FileFeeder::fill()
{
    // Waits for room for a whole chunk. AbstractFifo keeps one slot empty, so the default 131072
    // frames hold at most 131071, and filling stops after 31 chunks, 126976 frames. A FIFO of 4096
    // frames or fewer would never be filled.
    while (! readerDone.load() && fifo.getFreeSpace() >= kChunk)
    {
        // The last chunk is cut to what is left: 10000 frames are read as 4096, 4096 and 1808.
        const int n = (int) juce::jmin ((juce::int64) kChunk, length - position);
        reader->read (chunk, 0, n);
        if (reader->channels() == 1)
            chunk.copyFrom (1, 0, chunk, 0, 0, n);
        const auto scope = fifo.write (n);
        forRegions (scope.startIndex1, scope.blockSize1, scope.startIndex2, scope.blockSize2, [&] (int at, int from, int count) {
            for (int c = 0; c < 2; ++c)
                ring.copyFrom (c, at, chunk, c, from, count);
        });
        position += n;
        if (position >= length)
        {
            if (loop)
            {
                position = 0;
                reader->rewind();
            }
            else
                readerDone = true;
        }
    }
}

void FileFeeder::run()
{
    while (! threadShouldExit())
    {
        fill();
        // At 48 kHz 10 ms is 480 frames, far less than the default FIFO holds, so polling keeps up
        // and the callback never has to wake this thread.
        wait (10);
    }
}

int FileFeeder::pull (juce::AudioBuffer<float>& dest, int startSample, int numSamples) noexcept
{
    const bool ended = readerDone.load();
    const int available = juce::jmin (numSamples, fifo.getNumReady());
    {
        // The scope releases the frames when this block ends, after the copy, so the feeder cannot
        // overwrite them while they are read.
        const auto scope = fifo.read (available);
        forRegions (scope.startIndex1, scope.blockSize1, scope.startIndex2, scope.blockSize2, [&] (int at, int from, int count) {
            for (int c = 0; c < 2; ++c)
                dest.copyFrom (c, startSample + from, ring, c, at, count);
        });
    }
    // If 512 frames are wanted and 200 are ready, 200 are copied and the other 312 cleared.
    if (available < numSamples)
    {
        for (int c = 0; c < 2; ++c)
            dest.clear (c, startSample + available, numSamples - available);
        if (! ended)
            ++shortfalls;
    }
    return available;
}

//==============================================================================
Recorder::Recorder (const juce::File& file, double sampleRate, juce::String& error, int fifoFrames)
    : target (file)
    , fifo (fifoFrames)
    , ring (2, fifoFrames)
{
    temp = std::make_unique<interrupts::TemporaryFile> (target);
    writer = audiofiles::FileWriter::create (temp->getFile(), ".wav", { sampleRate, 32, 6, 2 }, error);
    // The thread is not started without a writer; isOpen() is then false and close() fails.
    if (writer == nullptr)
        return;
    thread = std::thread ([this] {
        while (! stopping.load())
        {
            drain();
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        // Picks up what the callback handed over between the last pass and the stop.
        drain();
    });
}

Recorder::~Recorder()
{
    stopWriting();
    writer.reset(); // before the temporary file goes
}

void Recorder::stopWriting()
{
    stopping = true;
    // close() and the destructor both come here; the second time the thread is no longer joinable
    // and nothing happens.
    if (thread.joinable())
        thread.join();
}

bool Recorder::write (const float* const* channels, int numSamples) noexcept
{
    // A block goes in whole or not at all, and the callback never waits for room.
    if (fifo.getFreeSpace() < numSamples)
    {
        ++dropped;
        return false;
    }
    const auto scope = fifo.write (numSamples);
    forRegions (scope.startIndex1, scope.blockSize1, scope.startIndex2, scope.blockSize2, [&] (int at, int from, int count) {
        for (int c = 0; c < 2; ++c)
            ring.copyFrom (c, at, channels[c] + from, count);
    });
    return true;
}

void Recorder::drain()
{
    const auto scope = fifo.read (fifo.getNumReady());
    forRegions (scope.startIndex1, scope.blockSize1, scope.startIndex2, scope.blockSize2, [&] (int at, int, int count) {
        const float* channels[] = { ring.getReadPointer (0, at), ring.getReadPointer (1, at) };
        writer->write (channels, count);
    });
}

bool Recorder::close()
{
    if (writer == nullptr)
        return false;
    stopWriting();
    // The order matters: the thread has ended, so nothing else uses the writer, and the file is
    // closed before it replaces the target. If closing fails, the target stays as it was.
    const bool closed = writer->close();
    writer.reset();
    return closed && temp->overwriteTargetFileWithTemporary();
}

//==============================================================================
LiveCallback::LiveCallback (juce::AudioPluginInstance& p, int blockSize, FileFeeder* f, Recorder* r)
    : plugin (p)
    , feeder (f)
    , recorder (r)
    , maxBlock (juce::jmax (1, blockSize))
    , buffer (2, 1)
{
    // Sized by setSize, not the constructor: the two round their sizes
    // differently, and a buffer made by the constructor reallocates on the
    // callback's first setSize back up to the full block.
    buffer.setSize (2, maxBlock);
    midi.ensureSize (256);
}

void LiveCallback::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                                     int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedNoDenormals noDenormals;
    // Devices may deliver more than the block the plug-in was prepared for.
    for (int done = 0; done < numSamples;)
    {
        // With a maxBlock of 512, a call for 1200 frames runs as 512, 512 and 176.
        const int n = juce::jmin (numSamples - done, maxBlock);
        // The last argument keeps the memory already allocated, so a short block and the return to
        // a full one allocate nothing on the audio thread.
        buffer.setSize (2, n, false, false, true);
        if (feeder != nullptr)
            feeder->pull (buffer, 0, n);
        else
            for (int c = 0; c < 2; ++c)
            {
                // Mono input feeds both channels; no input is silence.
                const int source = juce::jmin (c, numInputs - 1);
                if (source >= 0 && inputs[source] != nullptr)
                    buffer.copyFrom (c, 0, inputs[source] + done, n);
                else
                    buffer.clear (c, 0, n);
            }

        midi.clear();
        plugin.processBlock (buffer, midi);

        // A mono device gets the left channel only; outputs past the second repeat the right one.
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::copy (outputs[c] + done, buffer.getReadPointer (juce::jmin (c, 1)), n);
        // Takes the plug-in's output, not its input. A block that does not fit is counted by the
        // recorder and playing goes on.
        if (recorder != nullptr)
            recorder->write (buffer.getArrayOfReadPointers(), n);
        done += n;
    }
    processed += numSamples;
}
