// qarven-host: a small VST3 host for QARVEN, built on JUCE's VST3 hosting.
#include "AudioFiles.h"
#include "BatchRender.h"
#include "Commands.h"
#include "PlayCommand.h"
#include "PluginLoader.h"

#include <cstdlib>
#include <iostream>

namespace
{
const char* kUsage =
    "usage:\n"
    "  qarven-host render IN OUT [--mode 1..4] [--mix 1..100] [--off] [--bits 16|24|32] [--float]\n"
    "                     [--quality 0..10] [--block N] [--plugin PATH]\n"
    "  qarven-host render IN... --out-dir DIR [--format wav|aiff|flac|ogg] [--jobs N] [--overwrite]\n"
    "                     [the options of render above]\n"
    "  qarven-host info [--rate HZ] [--block N] [--plugin PATH]\n"
    "  qarven-host state-check [--save FILE] [--plugin PATH]\n"
    "  qarven-host editor [--screenshots DIR] [--hold MS] [--plugin PATH]\n"
    "  qarven-host demo OUTDIR [--plugin PATH]\n"
    "  qarven-host analyze OUTDIR [--rate HZ] [--plugin PATH]\n"
    "  qarven-host play [--input FILE [--loop]] [--record OUT.wav] [--seconds N] [--block N]\n"
    "                   [--rate HZ] [--no-window] [--driver jack|alsa] [--plugin PATH]\n"
    "  qarven-host signal OUT [--rate HZ] [--mono]\n"
    "  qarven-host --help | --version\n"
    "\n"
    "  render       process an audio file (mono or stereo; WAV, AIFF, FLAC, Ogg Vorbis or MP3, told\n"
    "               by its content) through QARVEN at its own sample rate; the output is aligned\n"
    "               with the input and followed by the plug-in's tail. The output's extension gives\n"
    "               its format: .wav, .aif/.aiff, .flac or .ogg; any other is refused\n"
    "    --mode     chorus mode 1 to 4 (default 2)\n"
    "    --mix      dry/wet mix in percent, 1 to 100 (default 50)\n"
    "    --off      switch the effect off (a latency-compensated bypass)\n"
    "    --bits     16, 24 (default) or 32 (float; WAV and AIFF only). 16-bit output is made\n"
    "               with TPDF dither; samples that are 16-bit values already are kept exactly.\n"
    "               FLAC takes 16 or 24; Ogg Vorbis ignores --bits\n"
    "    --float    the same as --bits 32\n"
    "    --quality  Ogg Vorbis quality, 0 to 10 (default 6)\n"
    "    --block    host block size in samples, 1 to 65536 (default 512)\n"
    "    --out-dir  batch: render every input (a folder means its audio files, not its\n"
    "               subfolders) into DIR under the same file name, in parallel; one progress\n"
    "               line, then a summary with one line per failed file\n"
    "    --format   batch: write this format instead of each input's own\n"
    "    --jobs     batch: files rendered at once, 1 to 64 (default: the number of cores)\n"
    "    --overwrite  batch: replace output files that exist (the one-file form always does)\n"
    "  info         load the plug-in and print what a host sees\n"
    "  state-check  save the state of one instance, restore it into another, compare;\n"
    "               --save writes that state (mode 4, off, mix 37.5) to FILE, as play keeps it\n"
    "  demo         render a built-in 10 s signal in each mode and switched off, and draw the\n"
    "               chorus delay each mode produces, into OUTDIR\n"
    "  analyze      measure the plug-in from its output: delay modulation, frequency response,\n"
    "               distortion and stereo width of each mode, as pictures, report.json,\n"
    "               curves.csv and a page (index.html) in OUTDIR\n"
    "  play         play live through JACK (when a server runs, or with --driver jack), else\n"
    "               ALSA's default device, with the pedal in a window titled QARVEN; closing it,\n"
    "               Ctrl-C or SIGTERM stop. Settings are kept in\n"
    "               $XDG_CONFIG_HOME/qarven/play-state.bin (default ~/.config/qarven/)\n"
    "    --input    play a file (any format render reads) instead of the device's input;\n"
    "               --loop repeats it, else playing ends after it and the plug-in's tail\n"
    "    --record   also write what goes out, as a 32-bit float WAV file\n"
    "    --seconds  stop after this many seconds\n"
    "    --no-window  no editor window, for scripts\n"
    "  signal       write the built-in 10 s test signal as a 32-bit float WAV file\n"
    "  editor       open the editor in a window, change parameters, close it; with\n"
    "               --screenshots, capture the display into DIR\n"
    "\n"
    "  --version    print the version and exit\n"
    "\n"
    "  --plugin PATH  the QARVEN.vst3 bundle (default: the one built beside this program, else the\n"
    "                 first QARVEN.vst3 in ~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3)\n"
    "\n"
    "exit status: 0 success, 1 failure (in a batch: any file failed), 2 wrong usage,\n"
    "             130 interrupted (Ctrl-C; unfinished outputs are removed)\n";

int usageError (const juce::String& message)
{
    std::cerr << "qarven-host: " << message << " (see qarven-host --help)\n";
    return 2;
}

// Where the bundle is looked for without --plugin, in order: the one built in
// the same tree (when run from a build folder), the user's VST3 folder, then
// the system folders that packages install into.
struct BundleLookup
{
    juce::File bundle;
    juce::StringArray tried;
};

BundleLookup findBundle()
{
    BundleLookup lookup;
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    lookup.tried.add ("the build tree above " + exe.getParentDirectory().getFullPathName());
    for (auto dir = exe.getParentDirectory(); dir != dir.getParentDirectory(); dir = dir.getParentDirectory())
    {
        for (const auto* config : { "Release", "RelWithDebInfo", "Debug" })
        {
            const auto built = dir.getChildFile ("QARVEN_artefacts").getChildFile (config).getChildFile ("VST3/QARVEN.vst3");
            if (built.isDirectory())
                return { built, lookup.tried };
        }
    }

    const juce::File folders[] = { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
                                   juce::File ("/usr/local/lib/vst3"), juce::File ("/usr/lib/vst3") };
    for (const auto& folder : folders)
    {
        lookup.tried.add (folder.getFullPathName());
        if (folder.getChildFile ("QARVEN.vst3").isDirectory())
            return { folder.getChildFile ("QARVEN.vst3"), lookup.tried };
    }
    return lookup;
}

// Strict number parsing: the whole text must be the number.
bool parseNumber (const juce::String& text, double& out)
{
    const auto t = text.trim().toStdString();
    char* end = nullptr;
    out = std::strtod (t.c_str(), &end);
    return ! t.empty() && end == t.c_str() + t.size() && std::isfinite (out);
}

bool parseInt (const juce::String& text, int lo, int hi, int& out)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789-+") || t.length() > 9)
        return false;
    out = t.getIntValue();
    return out >= lo && out <= hi;
}

juce::File resolve (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty())
    {
        std::cerr << kUsage;
        return 2;
    }
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << kUsage;
        return 0;
    }
    if (args.contains ("--version"))
    {
        std::cout << "qarven-host " << QARVEN_VERSION << "\n";
        return 0;
    }

    // Makes main() the message thread, which JUCE's VST3 hosting needs.
    juce::ScopedJuceInitialiser_GUI gui;
    installForgivingXErrorHandler();

    const auto command = args[0];
    PlayOptions play;
    juce::File saveState;
    bool rateGiven = false;
    juce::StringArray positional;
    RenderOptions render;
    BatchOptions batch;
    batch.jobs = juce::jlimit (1, 64, juce::SystemStats::getNumCpus());
    bool batchOptionGiven = false;
    int bitsGiven = 0;
    bool bundleGiven = false;
    double rate = 48000.0;
    juce::File screenshots;
    int holdMs = 1500;
    bool mono = false;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const bool hasValue = i + 1 < args.size();
        auto value = [&]() { return args[++i]; };

        if (a == "--plugin" && hasValue)
        {
            render.bundle = resolve (value());
            bundleGiven = true;
        }
        else if (a == "--mode" && hasValue)
        {
            if (! parseInt (value(), 1, 4, render.mode))
                return usageError ("--mode takes a whole number from 1 to 4, not '" + args[i] + "'");
        }
        else if (a == "--mix" && hasValue)
        {
            double mix = 0.0;
            if (! parseNumber (value(), mix) || mix < 1.0 || mix > 100.0)
                return usageError ("--mix takes a number from 1 to 100, not '" + args[i] + "'");
            render.mix = (float) mix;
        }
        else if (a == "--block" && hasValue)
        {
            if (! parseInt (value(), 1, 65536, render.blockSize))
                return usageError ("--block takes a whole number from 1 to 65536, not '" + args[i] + "'");
        }
        else if ((a == "--bits" && hasValue) || a == "--float")
        {
            int bits = 32;
            if (a == "--bits" && (! parseInt (value(), 16, 32, bits) || (bits != 16 && bits != 24 && bits != 32)))
                return usageError ("--bits takes 16, 24 or 32, not '" + args[i] + "'");
            if (bitsGiven != 0 && bitsGiven != bits)
                return usageError ("--bits " + juce::String (bitsGiven) + " and --bits " + juce::String (bits) + " (or --float) contradict each other");
            bitsGiven = render.bits = bits;
        }
        else if (a == "--quality" && hasValue)
        {
            if (! parseInt (value(), 0, 10, render.quality))
                return usageError ("--quality takes a whole number from 0 to 10, not '" + args[i] + "'");
        }
        else if (a == "--out-dir" && hasValue)
            batch.outDir = resolve (value());
        else if (a == "--format" && hasValue)
        {
            batch.extension = audiofiles::extensionForFormatName (value());
            if (batch.extension.isEmpty())
                return usageError ("--format takes wav, aiff, flac or ogg, not '" + args[i] + "'");
            batchOptionGiven = true;
        }
        else if (a == "--jobs" && hasValue)
        {
            if (! parseInt (value(), 1, 64, batch.jobs))
                return usageError ("--jobs takes a whole number from 1 to 64, not '" + args[i] + "'");
            batchOptionGiven = true;
        }
        else if (a == "--overwrite")
            batch.overwrite = batchOptionGiven = true;
        else if (a == "--rate" && hasValue)
        {
            if (! parseNumber (value(), rate) || rate < 1000.0 || rate > 768000.0)
                return usageError ("--rate takes a sample rate from 1000 to 768000 Hz, not '" + args[i] + "'");
            rateGiven = true;
        }
        else if (a == "--save" && hasValue)
            saveState = resolve (value());
        else if (a == "--input" && hasValue)
            play.input = resolve (value());
        else if (a == "--record" && hasValue)
            play.record = resolve (value());
        else if (a == "--seconds" && hasValue)
        {
            if (! parseNumber (value(), play.seconds) || play.seconds <= 0.0 || play.seconds > 1.0e6)
                return usageError ("--seconds takes a positive number of seconds, not '" + args[i] + "'");
        }
        else if (a == "--driver" && hasValue)
        {
            play.driver = value();
            if (play.driver != "jack" && play.driver != "alsa")
                return usageError ("--driver takes jack or alsa, not '" + args[i] + "'");
        }
        else if (a == "--loop")
            play.loop = true;
        else if (a == "--no-window")
            play.showWindow = false;
        else if (a == "--screenshots" && hasValue)
            screenshots = resolve (value());
        else if (a == "--hold" && hasValue)
        {
            if (! parseInt (value(), 0, 60000, holdMs))
                return usageError ("--hold takes milliseconds from 0 to 60000, not '" + args[i] + "'");
        }
        else if (a == "--off")
            render.on = false;
        else if (a == "--mono")
            mono = true;
        else if (a.startsWith ("-") && a.length() > 1)
            return usageError ("unknown option or missing value: " + a);
        else
            positional.add (a);
    }

    const juce::StringArray commands { "render", "info", "state-check", "editor", "demo", "signal", "analyze", "play" };
    if (! commands.contains (command))
        return usageError ("unknown command: " + command);

    if (! bundleGiven && command != "signal")
    {
        const auto lookup = findBundle();
        if (lookup.bundle == juce::File())
        {
            std::cerr << "qarven-host: no QARVEN.vst3 found in " << lookup.tried.joinIntoString (", ")
                      << "; give one with --plugin PATH\n";
            return 1;
        }
        render.bundle = lookup.bundle;
    }

    if (command == "render")
    {
        if (batch.outDir != juce::File())
        {
            if (positional.isEmpty())
                return usageError ("render --out-dir takes one or more input files or folders");
            for (const auto& p : positional)
                batch.inputs.add (resolve (p));
            batch.render = render;
            return runBatch (batch);
        }
        if (batchOptionGiven)
            return usageError ("--format, --jobs and --overwrite are for a batch with --out-dir");
        if (positional.size() != 2)
            return usageError ("render takes an input and an output file");
        render.input = resolve (positional[0]);
        render.output = resolve (positional[1]);
        return runRender (render);
    }
    if (command == "demo" || command == "signal" || command == "analyze")
    {
        if (positional.size() != 1)
            return usageError (command + " takes one output path");
        if (command == "demo")
            return runDemo (resolve (positional[0]), render.bundle);
        if (command == "analyze")
        {
            // The response reaches 20 kHz and the harmonics of 1 kHz need room above it.
            if (rate < 44100.0 || rate > 192000.0)
                return usageError ("analyze measures at 44100 to 192000 Hz, not " + juce::String (rate));
            return runAnalyze (resolve (positional[0]), render.bundle, rate);
        }
        return runSignal (resolve (positional[0]), rate, mono);
    }
    if (! positional.isEmpty())
        return usageError ("unexpected argument: " + positional[0]);
    if (command == "info")
        return runInfo (render.bundle, rate, render.blockSize);
    if (command == "play")
    {
        if (play.loop && play.input == juce::File())
            return usageError ("--loop repeats an --input file");
        play.bundle = render.bundle;
        play.sampleRate = rateGiven ? rate : 0.0;
        play.blockSize = render.blockSize;
        play.blockSizeGiven = args.contains ("--block");
        return runPlay (play);
    }
    if (command == "state-check")
        return runStateCheck (render.bundle, saveState);
    // The editor: the last of the commands checked above.
    if (screenshots != juce::File() && ! screenshots.createDirectory())
        return usageError ("cannot create " + screenshots.getFullPathName());
    return runEditor (render.bundle, screenshots, holdMs);
}
