// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

struct PlayOptions
{
    juce::File bundle, input, record;
    bool loop = false;
    bool showWindow = true;
    double seconds = 0.0;    // 0: until the window closes, Ctrl-C, or the input ends
    double sampleRate = 0.0; // 0: the input's rate, else 48000
    int blockSize = 512;
    bool blockSizeGiven = false;
    juce::String driver; // "jack", "alsa", or empty to choose
};

// Plays live through an audio device; returns the exit code.
int runPlay (const PlayOptions& options);
