// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audio/BatchRender.h"

#include "audio/InputFormat.h"
#include "hosting/Interrupt.h"
#include "hosting/PluginLoader.h"

#include <iostream>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
struct Item
{
    juce::File input, output;
    double seconds = 0.0; // input length, for progress
    juce::String failure, note;
};

// The extension an output takes, without --format, for an input whose name
// has none of ours: its format's.
juce::String extensionFor (audiofiles::InputFormat format)
{
    using F = audiofiles::InputFormat;
    switch (format)
    {
        case F::wav:
        case F::rf64: return ".wav";
        case F::aiff: return ".aiff";
        case F::wave64: return ".w64";
        case F::caf: return ".caf";
        case F::flac: return ".flac";
        case F::oggVorbis:
        case F::oggFlac: return ".ogg";
        case F::oggOpus: return ".opus";
        case F::mp3: return ".mp3";
        case F::unknown: break;
    }
    return {};
}

struct Input
{
    juce::File file;
    juce::String extension; // the output's, without --format
};

// What a path is when it is no regular file (opening a FIFO waits for a
// writer, a device may never end); empty for a regular file, or none.
juce::String notARegularFile (const juce::File& f)
{
    struct stat s;
    if (::stat (f.getFullPathName().toRawUTF8(), &s) != 0 || S_ISREG (s.st_mode))
        return {};
    const char* what = S_ISFIFO (s.st_mode)                         ? "a FIFO"
                       : S_ISSOCK (s.st_mode)                       ? "a socket"
                       : S_ISCHR (s.st_mode) || S_ISBLK (s.st_mode) ? "a device"
                                                                    : "no regular file";
    return juce::String (what) + ", not a file to render";
}

// Folders stand for their audio files (not recursively), in name order, told
// by their bytes whatever their names. The rest, and anything given that is
// no regular file, are skipped, each named in `skipped` with the reason.
std::vector<Input> expandInputs (const juce::Array<juce::File>& given, juce::StringArray& skipped)
{
    std::vector<Input> files;
    for (const auto& g : given)
    {
        if (auto what = notARegularFile (g); what.isNotEmpty() && ! g.isDirectory())
        {
            skipped.add (g.getFullPathName() + ": " + what);
            continue;
        }
        if (! g.isDirectory())
        {
            files.push_back ({ g, g.getFileExtension() });
            continue;
        }
        auto found = g.findChildFiles (juce::File::findFiles, false, "*");
        found.sort();
        for (const auto& f : found)
        {
            if (auto what = notARegularFile (f); what.isNotEmpty())
            {
                skipped.add (f.getFullPathName() + ": " + what);
                continue;
            }
            juce::FileInputStream in (f);
            const auto format = in.failedToOpen() ? audiofiles::InputFormat::unknown : audiofiles::identify (in);
            const bool named = audiofiles::readableExtensions().contains (f.getFileExtension(), true);
            if (format != audiofiles::InputFormat::unknown)
                files.push_back ({ f, named ? f.getFileExtension() : extensionFor (format) });
            else
                skipped.add (f.getFullPathName() + ": "
                             + (in.failedToOpen() ? juce::String ("cannot be opened") : audiofiles::unknownFormatReason (in)));
        }
    }
    return files;
}

// Every problem that would make the batch write the wrong thing is found
// before anything starts: unwritable formats, two inputs for one output,
// an output that would replace an input, outputs that exist already.
juce::String plan (const BatchOptions& b, std::vector<Item>& items, juce::StringArray& skipped)
{
    const auto files = expandInputs (b.inputs, skipped);
    if (files.empty())
        return "no audio files in the inputs given"
               + (skipped.isEmpty()
                      ? juce::String()
                      : " (" + juce::String (skipped.size()) + " skipped: " + skipped[0] + (skipped.size() > 1 ? ", ..." : "") + ")");

    std::map<juce::String, juce::File> claimed;
    juce::StringArray existing;
    for (const auto& [in, ownExtension] : files)
    {
        const auto ext = b.extension.isNotEmpty() ? b.extension : ownExtension;
        const auto out = b.outDir.getChildFile (in.getFileNameWithoutExtension() + ext);
        if (auto problem = audiofiles::checkOutput (ext, out.getFileName(), b.render.bits); problem.isNotEmpty())
            return problem + (b.extension.isEmpty() ? "; choose one with --format" : "");
        const auto key = out.getFullPathName();
        if (auto seen = claimed.find (key); seen != claimed.end())
            return seen->second.getFullPathName() + " and " + in.getFullPathName() + " would both write " + key;
        claimed[key] = in;
        if (out == in || (out.exists() && out.getLinkedTarget() == in.getLinkedTarget()))
            return "the output for " + in.getFullPathName() + " would replace it; choose another --out-dir";
        if (out.exists() && ! b.overwrite)
            existing.add (out.getFullPathName());
        items.push_back ({ in, out, 0.0, {}, {} });
    }
    for (auto& item : items)
        for (const auto& [in, unused] : files)
            if (item.output == in && item.input != in)
                return "the output for " + item.input.getFullPathName() + " would replace the input " + in.getFullPathName();
    if (! existing.isEmpty())
        return juce::String (existing.size()) + " output file(s) exist already (" + existing[0] + (existing.size() > 1 ? ", ..." : "")
               + "); give --overwrite to replace them";
    return {};
}

// One line for the whole batch: rewritten in place on a terminal, one line
// per 10 % of the audio in a log.
class BatchProgress
{
public:
    BatchProgress (size_t files, double totalSeconds)
        : total (files)
        , totalAudio (totalSeconds)
    {
    }

    void update (size_t filesDone, double audioDone, bool last = false)
    {
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        const double speed = audioDone / juce::jmax (elapsed, 1e-3);
        const double left = speed > 0.0 ? (totalAudio - audioDone) / speed : 0.0;
        const int tenth = totalAudio > 0.0 ? (int) (10.0 * audioDone / totalAudio) : 0;
        juce::String line;
        line << "rendering: " << (int) filesDone << "/" << (int) total << " files, " << juce::String (audioDone, 1) << " of "
             << juce::String (totalAudio, 1) << " s of audio, " << juce::String (speed, 1) << "x real time, "
             << juce::roundToInt (juce::jmax (0.0, left)) << " s left";
        if (terminal)
        {
            std::cerr << "\r" << line << "\x1b[K" << (last ? "\n" : "") << std::flush;
        }
        // All the audio can be fed while the last file still renders its
        // tail: the line for 100 % waits for every file to be done.
        else if ((tenth > lastTenth && (tenth < 10 || filesDone == total)) || (last && ! printedLast))
        {
            lastTenth = tenth;
            printedLast = last || (tenth >= 10 && filesDone == total);
            std::cerr << line << "\n" << std::flush;
        }
    }

private:
    size_t total;
    double totalAudio;
    const double started = juce::Time::getMillisecondCounterHiRes();
    const bool terminal = isatty (STDERR_FILENO) != 0;
    int lastTenth = 0;
    bool printedLast = false;
};

// A worker: one file at a time, with its own plug-in instance, on its own thread.
struct Worker
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<RenderJob> job;
    size_t item = 0;
    std::thread thread;
    std::atomic<bool> finished { false };
    bool ok = false;
    juce::String error;

    bool busy() const { return job != nullptr; }
};

// Lengths first, for an honest time estimate; unreadable files fail here.
double measureInputs (std::vector<Item>& items)
{
    double totalSeconds = 0.0;
    for (auto& item : items)
    {
        if (! item.input.existsAsFile())
            item.failure = "file not found";
        else if (auto reader = audiofiles::openReader (item.input, item.failure); reader != nullptr && reader->sampleRate() > 0.0)
        {
            item.seconds = (double) reader->length() / reader->sampleRate();
            item.note = reader->note();
        }
        totalSeconds += item.seconds;
    }
    return totalSeconds;
}

// The batch's files through its workers. The plug-in's set-up (open, finish)
// runs here on the message thread; the workers only process.
class BatchRun
{
public:
    BatchRun (const BatchOptions& options, std::vector<Item>& itemsToRender, const juce::PluginDescription& plugin, double totalSeconds)
        : b (options)
        , items (itemsToRender)
        , description (plugin)
        , progress (items.size(), totalSeconds)
    {
        for (int i = 0; i < juce::jmin (b.jobs, (int) items.size()); ++i)
            workers.push_back (std::make_unique<Worker>());
    }

    // Returns how many outputs were written.
    size_t run()
    {
        for (;;)
        {
            for (auto& w : workers)
                while (! w->busy() && next < items.size())
                    start (*w, next++);
            const auto [anyBusy, anySettled, audioInFlight] = collect();
            if (! anyBusy && next >= items.size())
                break;
            progress.update (settled, audioSettled + audioInFlight);
            // A freed worker takes its next file at once; otherwise sleep
            // until one finishes, waking for the progress line.
            if (! anySettled)
                workerDone.wait (250);
        }
        progress.update (settled, audioSettled, true);
        return written;
    }

private:
    struct Collected
    {
        bool anyBusy, anySettled;
        double audioInFlight;
    };

    void settle (size_t index, const juce::String& failure)
    {
        items[index].failure = failure;
        audioSettled += items[index].seconds;
        ++settled;
        if (failure.isEmpty())
            ++written;
    }

    void start (Worker& w, size_t index)
    {
        if (items[index].failure.isNotEmpty())
            return settle (index, items[index].failure);
        // A fresh instance for every file: the plug-in keeps some settings
        // across a new prepareToPlay, and each output must equal the same
        // file rendered on its own.
        juce::String error;
        w.plugin = createPlugin (description, 48000.0, b.render.blockSize, error);
        if (w.plugin == nullptr)
            return settle (index, error);
        auto options = b.render;
        options.input = items[index].input;
        options.output = items[index].output;
        auto job = std::make_unique<RenderJob> (options);
        if (! job->open (*w.plugin, error))
            return settle (index, error);
        w.job = std::move (job);
        w.item = index;
        w.finished = false;
        w.thread = std::thread ([this, worker = &w] {
            worker->ok = worker->job->process (interrupted, worker->error);
            worker->finished = true;
            workerDone.signal();
        });
    }

    Collected collect()
    {
        Collected c { false, false, 0.0 };
        for (auto& w : workers)
        {
            if (! w->busy())
                continue;
            if (! w->finished.load())
            {
                c.anyBusy = true;
                c.audioInFlight += (double) w->job->inputDone() / w->job->sampleRate();
                continue;
            }
            w->thread.join();
            juce::String error = w->error;
            if (w->ok && ! w->job->finish (error))
                w->ok = false;
            if (auto& note = items[w->item].note; w->ok && w->job->inputWarning().isNotEmpty())
                note = note.isEmpty() ? w->job->inputWarning() : note + "; " + w->job->inputWarning();
            settle (w->item, w->ok ? juce::String() : error);
            w->job.reset(); // deletes the temporary file of an unfinished job
            w->plugin.reset();
            c.anySettled = true;
        }
        return c;
    }

    const BatchOptions& b;
    std::vector<Item>& items;
    const juce::PluginDescription& description;
    // An interrupt ends the program where it is and deletes the unfinished
    // outputs' temporary files (Interrupt.h).
    const std::atomic<bool>& interrupted = interrupts::requested();
    juce::WaitableEvent workerDone;
    std::vector<std::unique_ptr<Worker>> workers;
    BatchProgress progress;
    size_t next = 0, settled = 0, written = 0;
    double audioSettled = 0.0;
};

int report (const std::vector<Item>& items, const juce::StringArray& skipped, size_t written)
{
    const auto failed = items.size() - written;
    std::cerr << "batch: " << (int) written << " written, " << (int) failed << " failed";
    if (! skipped.isEmpty())
        std::cerr << ", " << skipped.size() << " skipped (not audio)";
    std::cerr << "\n";
    for (const auto& s : skipped)
        std::cerr << "skipped: " << s << "\n";
    for (const auto& item : items)
        if (item.failure.isNotEmpty())
            std::cerr << "failed: " << item.input.getFullPathName() << ": " << item.failure << "\n";
        else if (item.note.isNotEmpty())
            std::cerr << "note: " << item.input.getFullPathName() << ": " << item.note << "\n";
    return failed == 0 ? 0 : 1;
}
} // namespace

int runBatch (const BatchOptions& b)
{
    std::vector<Item> items;
    juce::StringArray skipped;
    if (auto problem = plan (b, items, skipped); problem.isNotEmpty())
        return failWith (problem);
    if (! b.outDir.createDirectory())
        return failWith ("cannot create " + b.outDir.getFullPathName());
    const double totalSeconds = measureInputs (items);

    // A bundle that does not load fails every file alike: the batch stops here.
    juce::String loadError;
    const auto description = describePlugin (b.render.bundle, loadError);
    if (description == nullptr || createPlugin (*description, 48000.0, b.render.blockSize, loadError) == nullptr)
        return failWith (loadError);

    BatchRun batch (b, items, *description, totalSeconds);
    const size_t written = batch.run();
    return report (items, skipped, written);
}
