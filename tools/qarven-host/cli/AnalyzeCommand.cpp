// SPDX-License-Identifier: AGPL-3.0-or-later
// analyze: the plug-in's measured character as pictures, numbers and a page.
#include "analysis/Analysis.h"
#include "cli/Commands.h"
#include "analysis/Figures.h"
#include "hosting/PluginLoader.h"
#include "analysis/ReportFiles.h"

#include <iostream>

// Measures the plug-in once and writes that one result as four pictures, a JSON file, a CSV file
// and an HTML page into a folder. addAnalyze ties the options to a shared settings object and
// stores an action; when the action runs, it finds the bundle and calls runAnalyze. The folder is
// created before the plug-in is loaded, so an unusable path fails before any measuring.
int cli::runAnalyze (const juce::File& outDir, const juce::File& bundle, double rate)
{
    // An existing folder counts as success, so a report can be written again into the same place.
    if (! outDir.createDirectory())
        return failWith ("cannot create " + outDir.getFullPathName());
    juce::String error;
    auto plugin = loadPlugin (bundle, rate, 512, error);
    if (plugin == nullptr)
        return failWith (error);

    std::cout << "analyze: measuring " << bundle.getFullPathName() << " at " << rate << " Hz\n";
    // The clock starts once the plug-in is loaded, so the seconds printed at the end cover
    // measuring, drawing and writing but not loading.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto a = analysePlugin (*plugin, rate);

    const std::pair<const char*, juce::Image> pictures[] = { { "response.png", figures::response (a) },
                                                             { "distortion.png", figures::distortion (a) },
                                                             { "modulation.png", figures::modulation (a) },
                                                             { "stereo.png", figures::stereo (a) } };
    // A failed write does not stop the others, and error keeps the name of the last one that
    // failed: if stereo.png and report.json both fail, the message names report.json.
    for (const auto& [name, image] : pictures)
        if (! plot::savePng (image, outDir.getChildFile (name)))
            error = name;
    if (! report::writeJson (a, outDir.getChildFile ("report.json")))
        error = "report.json";
    if (! report::writeCurves (a, outDir.getChildFile ("curves.csv")))
        error = "curves.csv";
    if (! report::writePage (a, outDir.getChildFile ("index.html")))
        error = "index.html";
    // Checked before the summary, so the delay figures and the report's path are printed only when
    // no write has failed.
    if (error.isNotEmpty())
        return failWith ("cannot write " + outDir.getChildFile (error).getFullPathName());

    for (const auto& m : a.modes)
        std::cout << "  mode " << m.mode << ": delay left " << juce::String (m.left.minMs, 2) << "-" << juce::String (m.left.maxMs, 2)
                  << " ms at " << juce::String (m.left.rateHz, 3) << " Hz, right " << juce::String (m.right.minMs, 2) << "-"
                  << juce::String (m.right.maxMs, 2) << " ms at " << juce::String (m.right.rateHz, 3) << " Hz\n";
    std::cout << "report in " << outDir.getChildFile ("index.html").getFullPathName() << " ("
              << juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) << " s)\n";
    return 0;
}

void cli::addAnalyze (CLI::App& app, Action& action)
{
    struct Settings
    {
        juce::File bundle;
        std::string outDir;
        double rate = 48000.0;
    };
    // The parser fills these fields after this function has returned, and the action reads them
    // later still. Each lambda holds its own copy of the pointer, which keeps the settings alive
    // until then.
    auto s = std::make_shared<Settings>();
    auto* sub = app.add_subcommand ("analyze", "measure the plug-in from its output: delay modulation, frequency response, "
                                               "distortion and stereo width of each mode, as pictures, report.json, "
                                               "curves.csv and a page (index.html) in OUTDIR");
    sub->add_option ("OUTDIR", s->outDir, "the folder to write into")->required();
    // The response reaches 20 kHz and the harmonics of 1 kHz need room above it.
    number (*sub, "--rate", s->rate, 44100.0, 192000.0, "a sample rate from 44100 to 192000 Hz", "HZ",
            "sample rate to measure at, 44100 to 192000 (default 48000)");
    pluginOption (*sub, s->bundle);
    // The callback only stores the work. The inner lambda does it later, and locateBundle must
    // come first there because it may fill in the bundle that runAnalyze is given. action is
    // captured by reference, so it has to outlive the parsing.
    sub->callback (
        [s, &action] { action = [s] { return locateBundle (s->bundle) ? runAnalyze (resolve (s->outDir), s->bundle, s->rate) : 1; }; });
}
