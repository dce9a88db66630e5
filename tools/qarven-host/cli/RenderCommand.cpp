// SPDX-License-Identifier: AGPL-3.0-or-later
// render: one file (IN OUT), or a batch of files and folders into --out-dir.
#include "audio/BatchRender.h"
#include "cli/Commands.h"
#include "audio/StandardStreams.h"
#include "plugin/Parameters.h"

#include <algorithm>
#include <memory>

namespace cli
{
namespace
{
// Holds the options of both forms; a single file uses only batch.render, plus the extension as its
// format. The mix is a double and the bits are text because number and choice write those types;
// addRender's callback converts them.
struct Settings
{
    BatchOptions batch;
    std::vector<std::string> paths;
    double mix = params::kDefaultMix;
    juce::String bitsText;
};

// The options that change the sound: --mode, --mix and --off.
void addSoundOptions (CLI::App& sub, Settings& s)
{
    // std::to_string would put six decimals on each float in the help.
    const auto text = [] (float v) { return juce::String (v).toStdString(); };
    const std::string modes = std::to_string (params::kModeCount), mixMin = text (params::kMixMin), mixMax = text (params::kMixMax);
    // Users count modes from 1 but the default is stored as an index from 0, hence the + 1: index
    // 2 is shown as mode 3.
    wholeNumber (sub, "--mode", s.batch.render.mode, 1, params::kModeCount,
                 "chorus mode 1 to " + modes + " (default " + std::to_string (params::kDefaultModeIndex + 1) + ")");
    number (sub, "--mix", s.mix, params::kMixMin, params::kMixMax, "a number from " + mixMin + " to " + mixMax, mixMin + ".." + mixMax,
            "dry/wet mix in percent, " + mixMin + " to " + mixMax + " (default " + text (params::kDefaultMix) + ")");
    // The reference is good while the shared Settings live, which addRender's callback sees to.
    sub.add_flag_callback (
        "--off", [&s] { s.batch.render.on = false; }, "switch the effect off (a latency-compensated bypass)");
}

// The whole argument must match, so a file that is really named - can still be given as ./-.
bool isStream (const std::string& p) { return p == audiofiles::kStandardStream; }

// A batch: every path an input, into --out-dir.
void setUpBatch (const std::shared_ptr<Settings>& s, const CLI::Option& outDir, Action& action)
{
    // Each usage call throws, so the action is set only when every check has passed.
    if (s->paths.empty())
        usage ("render --out-dir takes one or more input files or folders");
    if (std::any_of (s->paths.begin(), s->paths.end(), isStream))
        usage ("a batch reads files, not standard input (-)");
    // The raw text is tested, because path has already turned the stored value into a file in the
    // working directory.
    if (isStream (outDir.results().front()))
        usage ("--out-dir takes a folder, not standard output (-)");
    for (const auto& p : s->paths)
        s->batch.inputs.add (resolve (p));
    // The copied pointer keeps the settings alive until main runs the action.
    action = [s] { return locateBundle (s->batch.render.bundle) ? runBatch (s->batch) : 1; };
}

// One file, or a stream, IN OUT.
void setUpOneFile (const std::shared_ptr<Settings>& s, bool formatGiven, Action& action)
{
    auto& render = s->batch.render;
    // The one-file form takes exactly two paths, so a forgotten --out-dir with three inputs ends
    // here rather than overwriting one of them.
    if (s->paths.size() != 2)
        usage ("render takes an input and an output file");
    render.standardInput = isStream (s->paths[0]);
    render.standardOutput = isStream (s->paths[1]);
    // For a stream the file stays unset, and the flag above says where the audio comes from or
    // goes.
    if (! render.standardInput)
        render.input = resolve (s->paths[0]);
    if (! render.standardOutput)
        render.output = resolve (s->paths[1]);
    // Exactly one source of the format is allowed: "render a.wav -" needs --format, while "render
    // a.wav b.flac --format ogg" is refused because the name already decides.
    if (render.standardOutput && ! formatGiven)
        usage ("standard output (-) has no extension to take a format from; give --format wav|aiff|w64|caf|flac|ogg|mp3");
    if (! render.standardOutput && formatGiven)
        usage ("--format is for standard output and batches; a named output's extension gives its format");
    // Empty for a named output; for standard output it is the --format value with its dot, such as
    // ".flac".
    render.format = s->batch.extension;
    action = [s] { return locateBundle (s->batch.render.bundle) ? runRender (s->batch.render) : 1; };
}
} // namespace

void addRender (CLI::App& app, Action& action)
{
    // Shared for the same reason as in addPlay: the options refer into it long after this function
    // has returned, r included.
    auto s = std::make_shared<Settings>();
    auto& r = s->batch.render;
    // Kept to the range --jobs accepts: 128 cores give 64 jobs, and a count of 0 would give 1.
    s->batch.jobs = juce::jlimit (1, 64, juce::SystemStats::getNumCpus());

    auto* sub = app.add_subcommand (
        "render", "process an audio file (mono or stereo; WAV in any common encoding, RF64, AIFF, Wave64, CAF, FLAC, Ogg Vorbis, "
                  "Ogg FLAC or MP3, told by its content) through QARVEN at its own sample rate; the output is aligned with the input "
                  "and followed by the plug-in's tail. The output's extension gives its format: .wav (RF64 past 4 GiB), .aif/.aiff "
                  "(up to 4 GiB), .w64, .caf, .flac, .ogg or .mp3; any other is refused. - reads standard input or writes standard "
                  "output (with --format)");
    sub->footer ("One file:  qarven-host render IN OUT [OPTIONS]\nA pipe:    qarven-host render - - --format FORMAT [OPTIONS]\n"
                 "A batch:   qarven-host render IN... --out-dir DIR [OPTIONS]");
    // The paths are gathered in the order given, which the one-file form relies on to tell input
    // from output. The blank type name keeps the help row to the name alone.
    sub->add_option ("IN", s->paths,
                     "input file, or - for standard input (and, without --out-dir, the output file after it, "
                     "or - for standard output)")
        ->type_name ("");
    addSoundOptions (*sub, *s);
    auto* bits = choice (*sub, "--bits", s->bitsText, { "16", "24", "32" },
                         "16, 24 (default) or 32 (float; WAV, AIFF, Wave64 and CAF only). 16-bit output is made with TPDF dither; samples "
                         "that are 16-bit values already are kept exactly. FLAC takes 16 or 24; Ogg Vorbis and MP3 ignore --bits");
    auto* asFloat = sub->add_flag ("--float", "the same as --bits 32");
    wholeNumber (*sub, "--quality", r.quality, 0, 10, "Ogg Vorbis and MP3 quality, 0 to 10, 10 the best (default 6)");
    wholeNumber (*sub, "--block", r.blockSize, 1, 65536, "host block size in samples, 1 to 65536 (default 512)");
    pluginOption (*sub, r.bundle);
    // Its pointer is needed further down: --jobs and --overwrite depend on it, and its count
    // selects the batch form.
    auto* outDir = path (*sub, "--out-dir", s->batch.outDir, "DIR",
                         "batch: render every input (a folder means its audio files, not its subfolders) into DIR under the "
                         "same file name, in parallel; one progress line, then a summary with one line per failed file");
    auto* format = choice (*sub, "--format", s->batch.extension, { "wav", "aiff", "w64", "caf", "flac", "ogg", "mp3" },
                           "the format for standard output (required there), or for a batch instead of each input's own");
    wholeNumber (*sub, "--jobs", s->batch.jobs, 1, 64, "batch: files rendered at once, 1 to 64 (default: the number of cores)")
        ->needs (outDir);
    sub->add_flag ("--overwrite", s->batch.overwrite, "batch: replace output files that exist (the one-file form always does)")
        ->needs (outDir);

    // Runs once the command's options have all been read, so their order on the command line makes
    // no difference to the checks.
    sub->callback ([s, bits, asFloat, outDir, format, &action] {
        auto& render = s->batch.render;
        render.mix = (float) s->mix;
        // Without --bits the text is empty and would convert to 0, so the default in render.bits
        // is left alone.
        if (bits->count() > 0)
            render.bits = s->bitsText.getIntValue();
        if (asFloat->count() > 0)
        {
            // --float with --bits 32 says the same thing twice and is accepted; with --bits 16 it
            // is refused.
            if (bits->count() > 0 && render.bits != 32)
                usage ("--bits " + juce::String (render.bits) + " and --float contradict each other");
            render.bits = 32;
        }
        // choice stores "flac" and the rest works with ".flac". An empty value stays empty, which
        // lets a batch keep each input's own format. This has to come before setUpOneFile, which
        // copies the extension.
        if (! s->batch.extension.isEmpty())
            s->batch.extension = "." + s->batch.extension;
        if (outDir->count() > 0)
            setUpBatch (s, *outDir, action);
        else
            setUpOneFile (s, format->count() > 0, action);
    });
}
} // namespace cli
