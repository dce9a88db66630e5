// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/Commands.h"
#include "hosting/PluginLoader.h"

#include <iostream>

namespace
{
// Loads the plug-in and prints its identity, buses, abilities, parameters and latency on standard
// output, one item to a line. Description and parameters are read from the plug-in as loaded; the
// latency comes last, after prepareToPlay, because a plug-in may settle it only then. A plug-in
// that fails to load gives one line on standard error and status 1.
juce::String describeBus (const juce::AudioProcessor::Bus* bus)
{
    // A plug-in without a bus in that direction, such as an instrument with no audio input, gives
    // a null pointer here.
    if (bus == nullptr)
        return "none";
    return bus->getName() + " " + juce::String (bus->getNumberOfChannels()) + " ch " + (bus->isEnabled() ? "enabled" : "disabled");
}

void printParameter (int index, juce::AudioProcessorParameter& p)
{
    // Read once, so the number and the text on the line describe the same value even if the
    // parameter moves meanwhile. The value is normalised from 0 to 1 and printed to six places, a
    // half as 0.500000; getText turns it into the plug-in's own wording.
    const float value = p.getValue();
    juce::String line;
    line << "parameter " << index << ": name=\"" << p.getName (64) << "\""
         << " default=" << juce::String (p.getDefaultValue(), 6) << " value=" << juce::String (value, 6) << " text=\""
         << p.getText (value, 64) << "\""
         << " steps=" << p.getNumSteps() << " automatable=" << (p.isAutomatable() ? 1 : 0) << " meta=" << (p.isMetaParameter() ? 1 : 0);
    // The base parameter class has no ID, so the cast asks for the hosted kind. For another kind
    // it gives null and the line ends without an id.
    if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p))
        line << " id=\"" << withId->getParameterID() << "\"";
    std::cout << line << "\n";
}
} // namespace

int cli::runInfo (const juce::File& bundle, double sampleRate, int blockSize)
{
    juce::String error;
    auto plugin = loadPlugin (bundle, sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        std::cerr << "qarven-host: " << error << "\n";
        return 1;
    }

    const auto desc = plugin->getPluginDescription();
    std::cout << "bundle: " << bundle.getFullPathName() << "\n"
              << "name: " << desc.name << "\n"
              << "vendor: " << desc.manufacturerName << "\n"
              << "version: " << desc.version << "\n"
              << "category: " << desc.category << "\n"
              << "format: " << desc.pluginFormatName << "\n"
              << "uid: " << juce::String::toHexString (desc.uniqueId) << "\n"
              << "is instrument: " << (desc.isInstrument ? 1 : 0) << "\n";

    // The first argument picks the direction, true for input, and index 0 is the main bus. Further
    // buses, such as a side chain, are not listed.
    std::cout << "input bus: " << describeBus (plugin->getBus (true, 0)) << "\n"
              << "output bus: " << describeBus (plugin->getBus (false, 0)) << "\n"
              << "accepts midi: " << (plugin->acceptsMidi() ? 1 : 0) << "\n"
              << "produces midi: " << (plugin->producesMidi() ? 1 : 0) << "\n"
              << "tail seconds: " << plugin->getTailLengthSeconds() << "\n"
              << "programs: " << plugin->getNumPrograms() << "\n"
              << "has editor: " << (plugin->hasEditor() ? 1 : 0) << "\n";

    const auto& params = plugin->getParameters();
    std::cout << "parameters: " << params.size() << "\n";
    // The index printed is the position in the plug-in's own list, counted from 0.
    for (int i = 0; i < params.size(); ++i)
        printParameter (i, *params[i]);

    // Latency can depend on the sample rate and block size, so it is asked for between preparing
    // and releasing, at the values given on the command line.
    plugin->prepareToPlay (sampleRate, blockSize);
    std::cout << "latency samples: " << plugin->getLatencySamples() << "\n";
    plugin->releaseResources();
    return 0;
}

void cli::addInfo (CLI::App& app, Action& action)
{
    struct Settings
    {
        juce::File bundle;
        double rate = 48000.0;
        int block = 512;
    };
    // The defaults set in Settings stay in force for options that are not given: 48000 Hz and
    // blocks of 512 samples.
    auto s = std::make_shared<Settings>();
    auto* sub = app.add_subcommand ("info", "load the plug-in and print what a host sees");
    number (*sub, "--rate", s->rate, 1000.0, 768000.0, "a sample rate from 1000 to 768000 Hz", "HZ",
            "sample rate to prepare the plug-in at, 1000 to 768000 (default 48000)");
    wholeNumber (*sub, "--block", s->block, 1, 65536, "host block size in samples, 1 to 65536 (default 512)");
    pluginOption (*sub, s->bundle);
    // Parsing only stores the action. When it runs, runInfo is called only if a bundle was found;
    // otherwise the status is 1.
    sub->callback ([s, &action] { action = [s] { return locateBundle (s->bundle) ? runInfo (s->bundle, s->rate, s->block) : 1; }; });
}
