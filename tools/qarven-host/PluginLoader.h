#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads the plug-in from a .vst3 bundle path. Returns null and fills error on
// failure. Call on the message thread, with the JUCE GUI initialised, so the
// VST3 instance is created synchronously.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String& error);

// The two halves of loadPlugin, for a caller that makes many instances: the
// bundle is scanned once.
std::unique_ptr<juce::PluginDescription> describePlugin (const juce::File& bundle, juce::String& error);
std::unique_ptr<juce::AudioPluginInstance> createPlugin (const juce::PluginDescription& description, double sampleRate,
                                                         int blockSize, juce::String& error);

// Sets a parameter by its host index to a normalised value, inside a gesture,
// the way a host's automation or generic editor does.
void setParameter (juce::AudioPluginInstance& plugin, int index, float normalised);

// Runs the message loop (ours and, through the VST3 run loop, the plug-in's)
// for the given time.
void pumpMessages (int milliseconds);

// X errors under a bare Xvfb (no window manager) are harmless to us but would
// otherwise end the process; this installs a handler that ignores them.
void installForgivingXErrorHandler();
