// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audio/FileRender.h"

#include "hosting/PluginLoader.h"
#include "audio/StandardStreams.h"

#include <iostream>
#include <unistd.h>

namespace
{
// Progress on stderr in steps of 10 %, only for inputs longer than a few seconds.
struct Progress
{
    juce::int64 total;
    bool enabled;
    int lastTenth = 0;

    void update (juce::int64 done)
    {
        if (! enabled || total <= 0)
            return;
        // Integer division rounds down: at 132300 of 441000 samples the tenth is 3, shown as 30 %.
        // The guard above keeps a zero total out of the divisor.
        const int tenth = (int) (10 * done / total);
        // Blocks that stay within the same tenth print nothing. One long block can jump several
        // tenths and then prints only the last.
        if (tenth > lastTenth)
        {
            lastTenth = tenth;
            // Overwrite the line on a terminal; one line per step in a log.
            const bool terminal = isatty (STDERR_FILENO) != 0;
            // On a terminal the line is ended only at 100 %, so the messages that follow start on
            // a fresh line.
            std::cerr << (terminal ? "\r" : "") << "rendering: " << tenth * 10 << " %" << (! terminal || tenth == 10 ? "\n" : "")
                      << std::flush;
        }
    }
};

// An explicit format wins over the extension in the output's name. Both the check before loading
// and the writer go through here, so they judge the same format.
juce::String outputExtension (const RenderOptions& o) { return o.format.isNotEmpty() ? o.format : o.output.getFileExtension(); }

// What the single-file form refuses before loading anything.
juce::String checkPaths (const RenderOptions& o)
{
    if (! o.standardInput && ! o.input.existsAsFile())
        return "input file not found: " + o.input.getFullPathName();
    // Another program would misread a file whose name promises another format.
    if (auto problem = audiofiles::checkOutput (outputExtension (o), outputName (o), o.bits); problem.isNotEmpty())
        return problem;
    // The remaining checks concern the output path, which plays no part when the audio goes to
    // standard output.
    if (o.standardOutput)
        return {};
    // Links are resolved on both sides, so a symbolic link to the input is caught as well.
    // finish() replaces the target, which would destroy the source.
    if (! o.standardInput && (o.output == o.input || o.output.getLinkedTarget() == o.input.getLinkedTarget()))
        return "output path is the input file: " + o.output.getFullPathName();
    if (o.output.isDirectory())
        return "output path is a directory: " + o.output.getFullPathName();
    // The temporary file is created beside the target, so the folder has to be there before
    // rendering starts.
    if (! o.output.getParentDirectory().isDirectory())
        return "output folder does not exist: " + o.output.getParentDirectory().getFullPathName();
    return {};
}
} // namespace

juce::String inputName (const RenderOptions& o) { return o.standardInput ? juce::String ("standard input") : o.input.getFileName(); }
juce::String outputName (const RenderOptions& o) { return o.standardOutput ? juce::String ("standard output") : o.output.getFileName(); }

RenderJob::~RenderJob()
{
    // Close the writer before the temporary file it writes is deleted.
    writer.reset();
}

bool RenderJob::open (juce::AudioPluginInstance& instance, juce::String& error)
{
    auto input = o.input;
    if (o.standardInput)
    {
        // The reader needs a file, so standard input is saved to one first. It is held by the job
        // because the reader goes on using it until the job ends; being declared before the
        // reader, it is destroyed after it.
        spooledInput = std::make_unique<interrupts::TemporaryFile> (".qarven-input");
        input = spooledInput->getFile();
        if (error = audiofiles::saveStandardInput (input); error.isNotEmpty())
            return false;
    }
    reader = audiofiles::openReader (input, error);
    if (reader == nullptr)
    {
        error = inputName (o) + ": " + error;
        return false;
    }
    const int channels = reader->channels();
    if (channels < 1 || channels > 2)
    {
        error = inputName (o) + " has " + juce::String (channels) + " channels; only mono and stereo are supported";
        return false;
    }
    // The rate scales the tail and later divides in outputSeconds(), so zero cannot be let
    // through.
    if (reader->sampleRate() <= 0.0 || reader->length() < 0)
    {
        error = inputName (o) + " has no valid sample rate or length";
        return false;
    }

    if (! useStereoLayout (instance))
    {
        error = "the plug-in refused a stereo layout";
        return false;
    }

    applySettings (instance, o.mode, o.on, o.mix);
    instance.prepareToPlay (reader->sampleRate(), o.blockSize);
    plugin = &instance;
    // Asked for after prepareToPlay, as a plug-in's latency can depend on the rate and block size
    // it was prepared with.
    latencySamples = instance.getLatencySamples();
    // Rounded up so that a fraction of a sample is not cut off: 0.01 s at 11025 Hz is 110.25, kept
    // as 111.
    tailSamples = (juce::int64) std::ceil (instance.getTailLengthSeconds() * reader->sampleRate());

    // Written beside the target and renamed at the end, so an interrupted
    // render never leaves a partial file under the output name.
    temp = o.standardOutput ? std::make_unique<interrupts::TemporaryFile> (outputExtension (o))
                            : std::make_unique<interrupts::TemporaryFile> (o.output);
    // The output's length is known now, so a container that cannot hold it is
    // refused before anything is rendered.
    const auto outputFrames = reader->length() + tailSamples;
    // The output has two channels even for mono input, which fillInput() duplicates.
    writer = audiofiles::FileWriter::create (temp->getFile(), outputExtension (o),
                                             { reader->sampleRate(), o.bits, o.quality, 2, outputFrames }, error);
    if (writer == nullptr)
    {
        // The writer knows only the temporary file's name; the message should show the one the
        // user gave.
        error = error.replace (temp->getFile().getFileName(), outputName (o));
        return false;
    }
    // Kept as a copy because finish() destroys the writer before the summary is printed.
    description = writer->describe();
    return true;
}

namespace
{
// The file is read and written in runs of this many frames whatever the
// plug-in's block size (at least 64 KiB even as 16-bit mono), so that a
// block of one sample does not cost a system call or two.
constexpr int kIoFrames = 32768;
} // namespace

bool RenderJob::fillInput (juce::int64 from, juce::String& error)
{
    inputStart = from;
    // The last run is shorter: an input of 100000 frames is read as three runs of 32768 and one of
    // 1696.
    inputHeld = (int) juce::jmin ((juce::int64) inputRun.getNumSamples(), reader->length() - from);
    if (! reader->read (inputRun, 0, inputHeld))
    {
        error = inputName (o) + ": it could not be read past sample " + juce::String (from) + " of its " + juce::String (reader->length())
                + " per channel";
        return false;
    }
    // A negative position means no such sample was found. Checking the whole run here stops the
    // render before the plug-in sees any of it.
    if (reader->firstSampleBeyondRange() >= 0)
    {
        error = inputName (o) + ": " + reader->rangeFault();
        return false;
    }
    if (reader->channels() == 1)
        inputRun.copyFrom (1, 0, inputRun, 0, 0, inputHeld);
    return true;
}

bool RenderJob::flushOutput (juce::String& error)
{
    const float* channels[] = { outputRun.getReadPointer (0), outputRun.getReadPointer (1) };
    if (outputHeld > 0 && ! writer->write (channels, outputHeld))
    {
        error = "cannot write " + outputName (o) + " (" + writer->error() + "); nothing kept";
        return false;
    }
    // Reset only after a successful write, so the next block is stored from the start of the run
    // again.
    outputHeld = 0;
    return true;
}

bool RenderJob::process (const std::atomic<bool>& cancel, juce::String& error, const std::function<void()>& afterBlock)
{
    juce::AudioBuffer<float> block (2, o.blockSize);
    juce::MidiBuffer midi;
    // At least one block long, so that a block always fits in the output run once it has been
    // flushed.
    const int ioFrames = juce::jmax (kIoFrames, o.blockSize);
    inputRun.setSize (2, ioFrames);
    outputRun.setSize (2, ioFrames);
    // An empty input window makes the first block call fillInput() at frame 0.
    inputStart = inputHeld = outputHeld = 0;
    const juce::int64 length = reader->length();
    // For example, 1000 input samples with a tail of 200 and a latency of 700 give 1200 output
    // samples and 1900 to feed. With blocks of 512 these go in as 512, 512, 512 and 364.
    const juce::int64 outputLength = length + tailSamples;

    // Feed input plus latency plus tail; drop the first `latency` output
    // samples so the output lines up with the input sample for sample.
    const juce::int64 toFeed = outputLength + latencySamples;
    juce::int64 fed = 0, written = 0;
    while (fed < toFeed)
    {
        if (cancel.load())
        {
            error = "interrupted";
            return false;
        }
        const int n = (int) juce::jmin ((juce::int64) o.blockSize, toFeed - fed);
        // The final true keeps the existing allocation when the last block is shorter.
        block.setSize (2, n, false, false, true);
        // Whatever the input does not fill stays silent, which is what drives out the latency and
        // the tail.
        block.clear();
        // Input samples in this block, zero once the input has run out: 512, 488, 0 and 0 in the
        // example above.
        const int available = (int) juce::jmax ((juce::int64) 0, juce::jmin ((juce::int64) n, length - fed));
        // A block can straddle two input runs, so it is copied in pieces, with a refill whenever
        // the current run is used up.
        for (int copied = 0; copied < available;)
        {
            if (fed + copied >= inputStart + inputHeld && ! fillInput (fed + copied, error))
                return false;
            const int offset = (int) (fed + copied - inputStart);
            const int take = juce::jmin (available - copied, inputHeld - offset);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, copied, inputRun, ch, offset, take);
            copied += take;
        }
        plugin->processBlock (block, midi);

        // The part of the block still inside the latency: a latency of 700 skips 512 samples of
        // the first block, 188 of the second and none after that.
        const int skip = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, (juce::int64) latencySamples - fed);
        const int keep = (int) juce::jmin ((juce::int64) (n - skip), outputLength - written);
        if (keep > 0)
        {
            // Flushed before the copy, since the run may lack room for the whole block.
            if (outputHeld + keep > outputRun.getNumSamples() && ! flushOutput (error))
                return false;
            for (int ch = 0; ch < 2; ++ch)
                outputRun.copyFrom (ch, outputHeld, block, ch, skip, keep);
            outputHeld += keep;
            written += keep;
        }
        fed += n;
        // Capped at the input's length, so progress reaches 100 % while the latency and tail are
        // still being fed.
        done.store (juce::jmin (fed, length));
        if (afterBlock)
            afterBlock();
    }
    return flushOutput (error);
}

bool RenderJob::finish (juce::String& error)
{
    plugin->releaseResources();
    const bool closed = writer->close();
    // The writer's error is copied before the writer is destroyed on the next line.
    const auto why = writer->error();
    writer.reset();
    if (! closed)
    {
        error = "cannot finish " + outputName (o) + " (" + why + "); nothing kept";
        return false;
    }
    // An empty message means success, so the assignment both reports the error and decides the
    // result.
    if (o.standardOutput)
        return (error = audiofiles::copyToStandardOutput (temp->getFile())).isEmpty();
    if (! temp->overwriteTargetFileWithTemporary())
    {
        error = "cannot move the result to " + o.output.getFullPathName();
        return false;
    }
    return true;
}

int runRender (const RenderOptions& o, RenderReport* report)
{
    if (auto problem = checkPaths (o); problem.isNotEmpty())
        return failWith (problem);

    // The input's rate is only known once it is open; the plug-in is prepared
    // again for it in open().
    juce::String error;
    auto plugin = loadPlugin (o.bundle, 48000.0, o.blockSize, error);
    if (plugin == nullptr)
        return failWith (error);

    // Declared after the plug-in, so it is destroyed first; the job holds only a plain pointer to
    // the instance.
    RenderJob job (o);
    if (! job.open (*plugin, error))
        return failWith (error);
    if (job.inputNote().isNotEmpty() && ! o.quiet)
        std::cerr << "qarven-host: " << inputName (o) << ": " << job.inputNote() << "\n";
    if (job.inputChannels() == 1 && ! o.quiet)
        std::cerr << "qarven-host: mono input, duplicated to both channels\n";
    if (! o.quiet)
        std::cerr << "qarven-host: latency " << job.latency() << " samples, tail " << job.tail() << " samples\n";

    const double rate = job.sampleRate();
    Progress progress { job.inputLength(), ! o.quiet && job.inputLength() > (juce::int64) (5.0 * rate) };
    const auto started = juce::Time::getMillisecondCounterHiRes();
    if (! job.process (interrupts::requested(), error, [&] { progress.update (job.inputDone()); }))
        return failWith (error);
    // Covers process() alone: loading the plug-in, opening the input and finishing the output are
    // not counted.
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    if (job.inputWarning().isNotEmpty() && ! o.quiet)
        std::cerr << "qarven-host: " << inputName (o) << ": " << job.inputWarning() << "\n";
    if (! job.finish (error))
        return failWith (error);

    const double audioSeconds = job.outputSeconds();
    // The lower bound avoids dividing by zero on a very short render. 60 s of audio rendered in
    // 0.5 s gives a factor of 120.
    const double realTimeFactor = audioSeconds / juce::jmax (seconds, 1e-9);
    // Filled before the quiet return, because quiet callers are the ones that print their own
    // report.
    if (report != nullptr)
        *report = { job.latency(), audioSeconds, realTimeFactor };
    if (o.quiet)
        return 0;
    // Standard output carries the audio; the summary goes beside the messages.
    auto& summary = o.standardOutput ? std::cerr : std::cout;
    summary << "wrote " << (o.standardOutput ? outputName (o) : o.output.getFullPathName()) << ": " << juce::String (audioSeconds, 3)
            << " s, " << job.outputDescription() << ", " << rate << " Hz\n"
            << "latency: " << job.latency() << " samples\n"
            << "real-time factor: " << juce::String (realTimeFactor, 1) << "\n";
    return 0;
}
