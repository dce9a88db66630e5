// SPDX-License-Identifier: AGPL-3.0-or-later
// The demo: a built-in signal rendered through the real plug-in in each mode
// and switched off, plus a picture per mode of the delay modulation measured
// from the output.
#include "cli/Commands.h"
#include "analysis/Figures.h"
#include "analysis/Measurements.h"
#include "audio/FileRender.h"
#include "hosting/Interrupt.h"
#include "analysis/TestSignals.h"

#include <iostream>

namespace
{
// Renders a ten-second signal five times, in modes 1 to 4 and then in mode 2 switched off, and
// afterwards sends clicks through each mode to measure and draw its delay. One RenderOptions
// object serves both parts, so a field keeps its value until a later step changes it, and the
// order of the steps matters. The first render that fails ends the demo with its own status.
constexpr double kRate = 48000.0;
// The click generator and the delay measurement must be given the same spacing, so both take it
// from here.
constexpr int kClickInterval = 1920; // 40 ms

// Returns an empty buffer if the file cannot be opened or read in full, so a partly filled one is
// never measured. The length is cast to int, which the ten-second files here fit easily.
juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::String error;
    auto reader = audiofiles::openReader (file, error);
    juce::AudioBuffer<float> b;
    if (reader != nullptr)
    {
        b.setSize (reader->channels(), (int) reader->length());
        if (! reader->read (b, 0, b.getNumSamples()))
            b.setSize (0, 0);
    }
    return b;
}
} // namespace

int cli::runDemo (const juce::File& outDir, const juce::File& bundle)
{
    if (! outDir.createDirectory())
    {
        std::cerr << "qarven-host: cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }
    const auto input = outDir.getChildFile ("input.wav");
    // writing is declared in the if statement, so it lives through the write and the failure
    // branch and is gone before the renders start.
    if (interrupts::Unfinished writing (input); ! audiofiles::writeFloatWav (input, makeDemoSignal (kRate, 10.0), kRate))
    {
        std::cerr << "qarven-host: cannot write " << input.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "demo: " << input.getFullPathName() << " (10 s, 48 kHz stereo) through " << bundle.getFullPathName() << "\n";
    RenderOptions o;
    o.bundle = bundle;
    o.input = input;
    o.quiet = true;
    // Takes o by reference, so it renders with whatever mode and on were set just before the call.
    // Only the output name is its own.
    auto renderTo = [&] (const juce::String& name) {
        o.output = outDir.getChildFile (name);
        RenderReport report;
        const int rc = runRender (o, &report);
        if (rc == 0)
            std::cout << "  " << o.output.getFullPathName() << ": latency " << report.latencySamples << " samples, real-time factor "
                      << juce::String (report.realTimeFactor, 1) << "\n";
        return rc;
    };
    for (int mode = 1; mode <= 4; ++mode)
    {
        o.mode = mode;
        if (const int rc = renderTo ("mode" + juce::String (mode) + ".wav"); rc != 0)
            return rc;
    }
    // The loop left mode at 4, so the switched-off render sets its own.
    o.mode = 2;
    o.on = false;
    if (const int rc = renderTo ("off.wav"); rc != 0)
        return rc;

    // Delay modulation: clicks through the fully wet chorus.
    interrupts::TemporaryFile clicksIn (".wav"), clicksOut (".wav");
    audiofiles::writeFloatWav (clicksIn.getFile(), makeClickTrain (kRate, 10.0, kClickInterval), kRate);
    o.input = clicksIn.getFile();
    // The render before this one switched the plug-in off; left that way, the clicks would not
    // show the chorus.
    o.on = true;
    o.mix = 100.0f;
    o.bits = 32;
    for (int mode = 1; mode <= 4; ++mode)
    {
        o.mode = mode;
        // The same temporary file serves all four modes, so each result has to be read back before
        // the next render replaces it.
        o.output = clicksOut.getFile();
        if (const int rc = runRender (o); rc != 0)
            return rc;
        const auto wet = readWav (clicksOut.getFile());
        const auto picture = outDir.getChildFile ("mode" + juce::String (mode) + "-delay.png");
        // 10 s at 48000 Hz is 480000 samples, room for 250 clicks 1920 samples apart.
        const int inputLength = (int) (10.0 * kRate);
        // Left and right are measured separately, as channels 0 and 1. The last argument is the
        // click spacing in seconds: 1920 / 48000 = 0.04.
        const auto panel =
            figures::delayPanel ({}, measure::clickDelaysMs (wet, 0, inputLength, kClickInterval, kRate),
                                 measure::clickDelaysMs (wet, 1, inputLength, kClickInterval, kRate), kClickInterval / kRate);
        plot::savePng (
            plot::draw ("QARVEN mode " + juce::String (mode) + ": chorus delay over time, measured at the output", { panel }, {}), picture);
        std::cout << "  " << picture.getFullPathName() << ": measured delay modulation of mode " << mode << "\n";
    }
    std::cout << "demo files in " << outDir.getFullPathName() << "\n";
    return 0;
}

void cli::addDemo (CLI::App& app, Action& action)
{
    struct Settings
    {
        juce::File bundle;
        std::string outDir;
    };
    // Owned jointly by the callback and the action, since both run after this function has
    // returned.
    auto s = std::make_shared<Settings>();
    auto* sub = app.add_subcommand ("demo", "render a built-in 10 s signal in each mode and switched off, and draw the "
                                            "chorus delay each mode produces, into OUTDIR");
    sub->add_option ("OUTDIR", s->outDir, "the folder to write into")->required();
    pluginOption (*sub, s->bundle);
    sub->callback ([s, &action] { action = [s] { return locateBundle (s->bundle) ? runDemo (resolve (s->outDir), s->bundle) : 1; }; });
}
