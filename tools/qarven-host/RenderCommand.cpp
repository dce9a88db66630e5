/*
 * Renders an audio file offline through the plug-in into a WAV file. Paths and format are checked
 * first, then the plug-in is loaded at the input's own sample rate, set up and prepared, and its
 * latency and tail decide how much has to be fed. The loop reads a block, processes it, cuts off
 * the latency and writes the rest to a temporary file, which takes the output name once the writer
 * is closed. Errors leave through failWith with exit code 1, and the temporary file is then
 * removed by its owner.
 */
#include "RenderCommand.h"

#include "PluginLoader.h"

#include <iostream>
#include <unistd.h>

namespace
{
// Returns the exit code, so a check can print and leave in one statement.
int failWith (const juce::String& message)
{
    std::cerr << "qarven-host: " << message << "\n";
    return 1;
}


// Progress on stderr in steps of 10 %, only for inputs longer than a few seconds.
struct Progress
{
    juce::int64 total;
    bool enabled;
    int lastTenth = 0;

    void update (juce::int64 done)
    {
        // The test on total also keeps the division below from dividing by zero.
        if (! enabled || total <= 0)
            return;
        // Whole tenths, rounded down: with a total of 480000, 47616 samples give 0 and 48128 give
        // 1. The product is formed in 64 bits, so long files do not overflow it.
        const int tenth = (int) (10 * done / total);
        if (tenth > lastTenth)
        {
            lastTenth = tenth;
            // Overwrite the line on a terminal; one line per step in a log.
            const bool terminal = isatty (STDERR_FILENO) != 0;
            std::cerr << (terminal ? "\r" : "") << "rendering: " << tenth * 10 << " %"
                      << (! terminal || tenth == 10 ? "\n" : "") << std::flush;
        }
    }
};
} // namespace

int runRender (const RenderOptions& o, RenderReport* report)
{
    if (! o.input.existsAsFile())
        return failWith ("input file not found: " + o.input.getFullPathName());
    // The second comparison resolves symbolic links, so a link to the input is refused as well.
    // Without it the final move could replace the source recording.
    if (o.output == o.input || o.output.getLinkedTarget() == o.input.getLinkedTarget())
        return failWith ("output path is the input file: " + o.output.getFullPathName());
    if (o.output.isDirectory())
        return failWith ("output path is a directory: " + o.output.getFullPathName());
    // The file is WAV, so a name that promises another format is refused
    // before anything is processed: another program would misread it.
    if (! o.output.hasFileExtension ("wav"))
        return failWith ("unsupported output extension '" + o.output.getFileExtension() + "' for "
                         + o.output.getFileName() + " (supported: .wav)");
    // The temporary file is created in this folder too, so it has to exist beforehand.
    if (! o.output.getParentDirectory().isDirectory())
        return failWith ("output folder does not exist: " + o.output.getParentDirectory().getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (o.input));
    if (reader == nullptr)
        return failWith ("cannot read " + o.input.getFullPathName() + " as WAV or AIFF audio");
    const int inChannels = (int) reader->numChannels;
    if (inChannels < 1 || inChannels > 2)
        return failWith ("input has " + juce::String (inChannels) + " channels; only mono and stereo are supported");
    if (reader->sampleRate <= 0.0)
        return failWith ("input has no valid sample rate");
    if (inChannels == 1 && ! o.quiet)
        std::cerr << "qarven-host: mono input, duplicated to both channels\n";

    // The plug-in runs at the file's rate, so nothing is resampled.
    const double rate = reader->sampleRate;
    juce::String error;
    auto plugin = loadPlugin (o.bundle, rate, o.blockSize, error);
    if (plugin == nullptr)
        return failWith (error);

    // The layout is set before prepareToPlay, because buses cannot be changed on a prepared
    // processor. The loop below relies on two channels in and out.
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! plugin->setBusesLayout (stereo))
        return failWith ("the plug-in refused a stereo layout");

    // Through the plug-in's own parameters, as a host's automation would.
    setParameter (*plugin, 0, (float) (o.mode - 1) / 3.0f);
    setParameter (*plugin, 1, o.on ? 1.0f : 0.0f);
    // Maps 1..100 onto 0..1: 1 gives 0, 50 gives 49 / 99 = 0.495 and 100 gives 1. The mode above
    // is mapped the same way, so mode 2 of 1..4 becomes 1 / 3.
    setParameter (*plugin, 2, (o.mix - 1.0f) / 99.0f);

    plugin->prepareToPlay (rate, o.blockSize);
    // Read after prepareToPlay, since a plug-in may settle its latency there from the rate and
    // block size.
    const int latency = plugin->getLatencySamples();
    const auto tail = (juce::int64) std::ceil (plugin->getTailLengthSeconds() * rate);
    const juce::int64 inputLength = reader->lengthInSamples;
    const juce::int64 outputLength = inputLength + tail;

    // Written beside the target and renamed at the end, so an interrupted
    // render never leaves a partial file under the output name.
    juce::TemporaryFile temp (o.output);
    // Declared after temp, so an early return destroys the writer first and closes the file before
    // temp deletes it.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (! stream->openedOk())
            return failWith ("cannot write " + temp.getFile().getFullPathName());
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), rate, 2, o.floatOutput ? 32 : 24, {}, 0));
        // When no writer comes back, the stream still belongs to the unique_ptr and is freed
        // there. Ownership is given up just below, once a writer exists, which avoids deleting the
        // stream twice.
        if (writer == nullptr)
            return failWith ("cannot create a WAV writer for " + o.output.getFullPathName());
        stream.release(); // the writer owns it now
    }

    if (! o.quiet)
        std::cerr << "qarven-host: latency " << latency << " samples, tail " << (int) tail << " samples\n";

    juce::AudioBuffer<float> block (2, o.blockSize);
    juce::MidiBuffer midi;
    // Progress counts input samples, not the tail, and is shown for inputs of more than five
    // seconds.
    Progress progress { inputLength, ! o.quiet && inputLength > (juce::int64) (5.0 * rate) };
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // Feed input plus latency plus tail; drop the first `latency` output
    // samples so the output lines up with the input sample for sample.
    const juce::int64 toFeed = outputLength + latency;
    juce::int64 fed = 0, written = 0;
    while (fed < toFeed)
    {
        // The last block is usually shorter. It never exceeds the prepared block size, and setSize
        // then reuses the memory it has.
        const int n = (int) juce::jmin ((juce::int64) o.blockSize, toFeed - fed);
        block.setSize (2, n, false, false, true);
        block.clear();
        // Input left for this block, 0 once the file is used up. The cleared remainder goes in as
        // silence, which pushes the delayed samples and the tail out of the plug-in.
        const juce::int64 available = juce::jmax ((juce::int64) 0, juce::jmin ((juce::int64) n, inputLength - fed));
        if (available > 0)
        {
            reader->read (&block, 0, (int) available, fed, true, true);
            if (inChannels == 1)
                block.copyFrom (1, 0, block, 0, 0, (int) available);
        }
        plugin->processBlock (block, midi);

        // Latency samples still to be dropped. With latency 700 and blocks of 512, the first block
        // skips 512 and keeps none, the second skips 188 and keeps 324, and from then on the value
        // is clamped to 0.
        const int skip = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, (juce::int64) latency - fed);
        const int keep = (int) juce::jmin ((juce::int64) (n - skip), outputLength - written);
        if (keep > 0)
        {
            const float* channels[] = { block.getReadPointer (0, skip), block.getReadPointer (1, skip) };
            if (! writer->writeFromFloatArrays (channels, 2, keep))
                return failWith ("write failed for " + temp.getFile().getFullPathName());
            written += keep;
        }
        fed += n;
        // Clamped because fed runs on through latency and tail, so 100 % is reached when the input
        // ends.
        progress.update (juce::jmin (fed, inputLength));
    }

    const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    plugin->releaseResources();
    // Destroying the writer completes the WAV header and closes the file, so it has to come before
    // the move.
    writer.reset();

    if (! temp.overwriteTargetFileWithTemporary())
        return failWith ("cannot move the result to " + o.output.getFullPathName());

    const double audioSeconds = (double) outputLength / rate;
    // Audio length over processing time: 10 s rendered in 0.5 s gives 20. The lower bound avoids a
    // division by zero, and loading the plug-in is not part of the time.
    const double realTimeFactor = audioSeconds / juce::jmax (seconds, 1e-9);
    // Filled on success alone; the error returns above leave the caller's report as it was.
    if (report != nullptr)
        *report = { latency, audioSeconds, realTimeFactor };
    if (o.quiet)
        return 0;
    std::cout << "wrote " << o.output.getFullPathName() << ": " << juce::String (audioSeconds, 3) << " s, "
              << (o.floatOutput ? "32-bit float" : "24-bit") << ", " << rate << " Hz\n"
              << "latency: " << latency << " samples\n"
              << "real-time factor: " << juce::String (realTimeFactor, 1) << "\n";
    return 0;
}
