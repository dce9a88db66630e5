// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The command line: one subcommand per command, each declaring its options next
// to its code, and the checked option types they share.
#include <CLI/CLI.hpp>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>
#include <vector>

namespace cli
{
// What main runs once the command line has been read; the exit status.
using Action = std::function<int()>;

// Each adds its subcommand to app and, when that is the one chosen, sets action.
void addRender (CLI::App& app, Action& action);
void addInfo (CLI::App& app, Action& action);
void addStateCheck (CLI::App& app, Action& action);
void addEditor (CLI::App& app, Action& action);
void addDemo (CLI::App& app, Action& action);
void addAnalyze (CLI::App& app, Action& action);
void addPlay (CLI::App& app, Action& action);
void addSignal (CLI::App& app, Action& action);

// A usage error (exit status 2), reported on one line.
[[noreturn]] void usage (const juce::String& message);

// Options whose value is checked as it is read; a bad one is refused with
// "NAME takes WHAT, not 'TEXT'".
CLI::Option* wholeNumber (CLI::App& app, const std::string& name, int& target, int lo, int hi, const std::string& help);
CLI::Option* number (CLI::App& app, const std::string& name, double& target, double lo, double hi, const std::string& what,
                     const std::string& typeName, const std::string& help);
CLI::Option* choice (CLI::App& app, const std::string& name, juce::String& target, const std::vector<std::string>& values,
                     const std::string& help);
// A path, taken relative to the current folder.
CLI::Option* path (CLI::App& app, const std::string& name, juce::File& target, const std::string& typeName, const std::string& help);
CLI::Option* pluginOption (CLI::App& app, juce::File& bundle);

juce::File resolve (const std::string& path);

// The bundle given with --plugin, else the one found; false, with the places
// tried on standard error, when there is none.
bool locateBundle (juce::File& bundle);

// The commands themselves; each returns the exit status.
int runInfo (const juce::File& bundle, double sampleRate, int blockSize);
// saveTo, if given, receives the first instance's state (mode 4, off, mix 37.5)
// as a host saves it, the form `play` keeps its settings in.
int runStateCheck (const juce::File& bundle, const juce::File& saveTo);
int runEditor (const juce::File& bundle, const juce::File& screenshotDir, int holdMs);
int runDemo (const juce::File& outDir, const juce::File& bundle);
int runSignal (const juce::File& out, double rate, bool mono);
int runAnalyze (const juce::File& outDir, const juce::File& bundle, double rate);
} // namespace cli
