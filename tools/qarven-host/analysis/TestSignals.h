// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The demo's music: plucked chords, then a sustained pad, in stereo.
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds);

// Single-sample clicks at a fixed interval on both channels, for measuring
// the delay the chorus applies over time.
juce::AudioBuffer<float> makeClickTrain (double sampleRate, double seconds, int interval);
