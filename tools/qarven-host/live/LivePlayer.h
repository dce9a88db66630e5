// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// live/: playing through an audio device, the callback and the threads that
// feed it from a file and take its output to disk.

#include "audio/AudioFiles.h"
#include "hosting/Interrupt.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

// Live playing: the plug-in in an audio device's callback. Disk work happens
// on background threads; the callback only moves samples through lock-free
// FIFOs and calls the plug-in.

// Streams a file (mono duplicated to stereo) into a FIFO from a background
// thread, looping if asked; the callback takes samples from it.
class FileFeeder : private juce::Thread
{
public:
    // Takes the reader; fills the FIFO before it returns, so playing starts full.
    FileFeeder (std::unique_ptr<audiofiles::AudioReader> reader, bool loop, int fifoFrames = 1 << 17);
    ~FileFeeder() override;

    // Audio thread: copies up to numSamples into both channels of dest from
    // startSample; the rest is silence. Returns the number copied.
    int pull (juce::AudioBuffer<float>& dest, int startSample, int numSamples) noexcept;

    // True once a file that does not loop has been played to its end.
    bool finished() const noexcept { return readerDone.load() && fifo.getNumReady() == 0; }
    // Times the callback found fewer samples than it needed before the end.
    int underruns() const noexcept { return shortfalls.load(); }
    double lengthSeconds() const noexcept { return (double) length / rate; }

private:
    void run() override;
    void fill();

    std::unique_ptr<audiofiles::AudioReader> reader;
    const bool loop;
    const juce::int64 length;
    const double rate;
    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> ring, chunk;
    juce::int64 position = 0;
    std::atomic<bool> readerDone { false };
    std::atomic<int> shortfalls { 0 };
    juce::WaitableEvent wanted;
};

// Writes what the callback hands it into a 32-bit float WAV file on a writer
// thread; the file is written beside the target and renamed by close(). The
// writer thread polls rather than being woken, because waking a thread takes
// a lock the callback must not take.
class Recorder
{
public:
    Recorder (const juce::File& target, double sampleRate, juce::String& error, int fifoFrames = 1 << 18);
    ~Recorder();

    bool isOpen() const { return writer != nullptr; }
    // Audio thread: hands over a stereo block; false (and counted) if the
    // writer fell so far behind that the block does not fit.
    bool write (const float* const* channels, int numSamples) noexcept;
    // Writes what is left, closes and renames the file into place.
    bool close();
    int droppedBlocks() const noexcept { return dropped.load(); }

private:
    void drain();
    void stopWriting(); // the writer thread writes what is left and ends

    juce::File target;
    std::unique_ptr<interrupts::TemporaryFile> temp;
    std::unique_ptr<audiofiles::FileWriter> writer;
    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> ring;
    std::thread thread;
    std::atomic<bool> stopping { false };
    std::atomic<int> dropped { 0 };
};

// The device callback: input (the device's, or a file's), the plug-in, the
// output, and a copy for the recorder.
class LiveCallback final : public juce::AudioIODeviceCallback
{
public:
    // The plug-in must already be prepared for blockSize at the device's rate.
    LiveCallback (juce::AudioPluginInstance& plugin, int blockSize, FileFeeder* feeder, Recorder* recorder);

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    juce::int64 samplesProcessed() const noexcept { return processed.load(); }

private:
    juce::AudioPluginInstance& plugin;
    FileFeeder* feeder;
    Recorder* recorder;
    const int maxBlock;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::atomic<juce::int64> processed { 0 };
};
