// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// hosting/: loading the plug-in through JUCE's VST3 hosting, X errors,
// interrupts (Ctrl-C, SIGTERM) and screenshots of its window.

#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace Steinberg::Vst
{
class IComponent;
}

// Loads the plug-in from a .vst3 bundle path. Returns null and fills error on
// failure. Call on the message thread, with the JUCE GUI initialised, so the
// VST3 instance is created synchronously.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

// The two halves of loadPlugin, for a caller that makes many instances: the
// bundle is scanned once.
std::unique_ptr<juce::PluginDescription> describePlugin (const juce::File& bundle, juce::String& error);
std::unique_ptr<juce::AudioPluginInstance> createPlugin (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                                         juce::String& error);

// The instance's VST3 component, for its raw state streams; null if the
// instance is no VST3 plug-in.
Steinberg::Vst::IComponent* vst3Component (juce::AudioPluginInstance& plugin);

// Sets the parameter with the plug-in's ID (ParamID::mix) to a plain value,
// normalised as that parameter normalises it, inside a gesture, the way a
// host's automation or generic editor does. False if the plug-in has no such
// parameter.
bool setParameter (juce::AudioPluginInstance& plugin, const char* id, float plain);
// The plain value the host holds for that parameter; none if it has no such
// parameter.
std::optional<float> parameterValue (juce::AudioPluginInstance& plugin, const char* id);

// Mode 1..4, on, and mix 1..100 through the plug-in's parameters, as a host's
// automation would set them.
void applySettings (juce::AudioPluginInstance& plugin, int mode, bool on, float mix);

// Stereo in, stereo out; false if the plug-in refuses it.
bool useStereoLayout (juce::AudioPluginInstance& plugin);

// "qarven-host: message" on stderr; returns the failure exit code, 1.
int failWith (const juce::String& message);

// Runs the message loop (ours and, through the VST3 run loop, the plug-in's)
// for the given time.
void pumpMessages (int milliseconds);

// X errors under a bare Xvfb (no window manager) are harmless to us but would
// otherwise end the process; this installs a handler that ignores them.
void installForgivingXErrorHandler();
