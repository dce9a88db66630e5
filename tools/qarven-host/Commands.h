/*
 * Declares one command that takes a bundle, sample rate and block size.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

int runInfo (const juce::File& bundle, double sampleRate, int blockSize);
