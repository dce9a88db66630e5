// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/Commands.h"
#include "hosting/Interrupt.h"
#include "hosting/PluginLoader.h"

#include <iostream>

namespace
{

// Checks that plug-in state survives a save and a restore. runStateCheck loads two instances,
// changes the first, hands its state to the second and compares both the state bytes and the
// parameter texts that describeValues joins as "name=text". The exit code is 0 only if both match
// and any requested file was written.
juce::String describeValues (juce::AudioPluginInstance& plugin)
{
    juce::String s;
    for (auto* p : plugin.getParameters())
        s << p->getName (32) << "=" << p->getCurrentValueAsText() << " ";
    return s.trimEnd();
}
} // namespace

int cli::runStateCheck (const juce::File& bundle, const juce::File& saveTo)
{
    juce::String error;
    auto first = loadPlugin (bundle, 48000.0, 512, error);
    // Tried only once the first load has succeeded, so error still holds the message of whichever
    // load failed.
    auto second = first != nullptr ? loadPlugin (bundle, 48000.0, 512, error) : nullptr;
    if (first == nullptr || second == nullptr)
    {
        std::cerr << "qarven-host: " << error << "\n";
        return 1;
    }

    // Mode "4", off, mix 37.5: all three away from their defaults.
    setParameter (*first, ParamID::mode, (float) (params::kModeCount - 1));
    setParameter (*first, ParamID::on, 0.0f);
    setParameter (*first, ParamID::mix, 37.5f);

    juce::MemoryBlock saved, resaved;
    first->getStateInformation (saved);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    // The second instance is saved again, so a value that the restore lost or changed shows up as
    // differing bytes.
    second->getStateInformation (resaved);

    const auto before = describeValues (*first);
    const auto after = describeValues (*second);
    std::cout << "saved bytes: " << (int) saved.getSize() << "\n"
              << "first: " << before << "\n"
              << "second: " << after << "\n";

    // Lives until the function returns, so a signal that comes during the write takes effect after
    // that, not between the write and the verdict.
    interrupts::Deferred whole;
    // A default File means no target was given, and the write is skipped.
    if (saveTo != juce::File() && ! saveTo.replaceWithData (saved.getData(), saved.getSize()))
    {
        std::cerr << "qarven-host: cannot write " << saveTo.getFullPathName() << "\n";
        return 1;
    }
    const bool same = saved == resaved && before == after;
    std::cout << "state round trip: " << (same ? "identical" : "DIFFERENT") << "\n";
    return same ? 0 : 1;
}

void cli::addStateCheck (CLI::App& app, Action& action)
{
    struct Settings
    {
        juce::File bundle, saveTo;
    };
    auto s = std::make_shared<Settings>();
    auto* sub = app.add_subcommand ("state-check", "save the state of one instance, restore it into another, compare");
    path (*sub, "--save", s->saveTo, "FILE", "also write that state (mode 4, off, mix 37.5) to FILE, as play keeps it");
    pluginOption (*sub, s->bundle);
    // If no bundle is located, the result is 1 and nothing is loaded.
    sub->callback ([s, &action] { action = [s] { return locateBundle (s->bundle) ? runStateCheck (s->bundle, s->saveTo) : 1; }; });
}
