// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "audio/AudioFiles.h"
#include "hosting/Interrupt.h"
#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

struct RenderOptions
{
    juce::File input, output, bundle;
    bool standardInput = false;               // read from "-" instead of input
    bool standardOutput = false;              // write to "-" instead of output
    juce::String format;                      // the output's extension (".flac"); empty: output's own
    int mode = params::kDefaultModeIndex + 1; // 1..params::kModeCount
    float mix = params::kDefaultMix;          // params::kMixMin..kMixMax
    bool on = true;
    int bits = 24;   // 16 (dithered), 24, or 32 for float
    int quality = 6; // Ogg Vorbis, 0..10
    int blockSize = 512;
    bool quiet = false; // no progress and no summary, for callers that report themselves
};

struct RenderReport
{
    int latencySamples = 0;
    double audioSeconds = 0.0;
    double realTimeFactor = 0.0;
};

// One file through one plug-in instance. The three steps are separate so a
// batch can run process() on a worker thread: open() and finish() change the
// plug-in's set-up, which JUCE's VST3 hosting does on the message thread.
class RenderJob
{
public:
    explicit RenderJob (const RenderOptions& options)
        : o (options)
    {
    }
    ~RenderJob();

    // Opens the input and a temporary output beside the target (in the
    // temporary folder for standard output), and prepares the plug-in for the
    // input's rate.
    bool open (juce::AudioPluginInstance& plugin, juce::String& error);
    // Feeds the whole input plus latency and tail. Stops early, with an error,
    // once cancel is set or at a block holding samples beyond the plug-in's
    // range, before that block is processed. afterBlock, if given, runs after every block.
    bool process (const std::atomic<bool>& cancel, juce::String& error, const std::function<void()>& afterBlock = {});
    // Releases the plug-in, closes the file and renames it into place (or
    // copies it to standard output). Without
    // a call (a failure, an interrupt) the temporary file is deleted.
    bool finish (juce::String& error);

    int inputChannels() const { return reader->channels(); }
    double sampleRate() const { return reader->sampleRate(); }
    juce::int64 inputLength() const { return reader->length(); }
    // What the input holds worth a line on standard error, or empty.
    juce::String inputNote() const { return reader->note(); }
    // After process(): the NaN and infinite samples the input held, or empty.
    juce::String inputWarning() const { return reader->nonFiniteWarning(); }
    // Input samples processed so far; read from any thread.
    juce::int64 inputDone() const { return done.load(); }
    int latency() const { return latencySamples; }
    int tail() const { return (int) tailSamples; }
    juce::String outputDescription() const { return description; }
    double outputSeconds() const { return (double) (inputLength() + tailSamples) / sampleRate(); }

private:
    RenderOptions o;
    juce::AudioPluginInstance* plugin = nullptr;
    std::unique_ptr<interrupts::TemporaryFile> spooledInput;
    std::unique_ptr<audiofiles::AudioReader> reader;
    std::unique_ptr<interrupts::TemporaryFile> temp;
    std::unique_ptr<audiofiles::FileWriter> writer;
    juce::String description;
    int latencySamples = 0;
    juce::int64 tailSamples = 0;
    std::atomic<juce::int64> done { 0 };

    // The file's frames in runs independent of the block size: the input's
    // [inputStart, inputStart + inputHeld), and output not yet written.
    juce::AudioBuffer<float> inputRun, outputRun;
    juce::int64 inputStart = 0;
    int inputHeld = 0, outputHeld = 0;
    bool fillInput (juce::int64 from, juce::String& error);
    bool flushOutput (juce::String& error);
};

// How messages name the input and the output.
juce::String inputName (const RenderOptions&);
juce::String outputName (const RenderOptions&);

// Renders input through the plug-in into output; returns the exit code.
int runRender (const RenderOptions& options, RenderReport* report = nullptr);
