#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

int runInfo (const juce::File& bundle, double sampleRate, int blockSize);
// saveTo, if given, receives the first instance's state (mode 4, off, mix 37.5)
// as a host saves it, the form `play` keeps its settings in.
int runStateCheck (const juce::File& bundle, const juce::File& saveTo);
int runEditor (const juce::File& bundle, const juce::File& screenshotDir, int holdMs);
int runDemo (const juce::File& outDir, const juce::File& bundle);
int runSignal (const juce::File& out, double rate, bool mono);
int runAnalyze (const juce::File& outDir, const juce::File& bundle, double rate);
