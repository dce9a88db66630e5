// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// analysis/: the measurements behind analyze and demo, the signals they
// play, and the figures, data files and page they write.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

// What `analyze` measures of the plug-in, every number taken from its output.
struct ModeCharacter
{
    struct Delay
    {
        double minMs = 0.0, maxMs = 0.0, rateHz = 0.0;
        std::vector<float> curveMs; // one value per click
    };
    int mode = 1;
    Delay left, right;
    std::vector<float> responseDb; // at Analysis::responseFrequencies
    double responseAt100 = 0.0, responseAt1k = 0.0, responseAt10k = 0.0;
    double thdPlusNoiseAtMinus12 = 0.0;
    std::vector<float> correlation; // one value per correlation window
    double correlationMean = 0.0;
};

struct Analysis
{
    double rate = 48000.0;
    int latencyReported = 0, latencyMeasured = 0;
    bool silenceGivesZero = false;
    std::array<ModeCharacter, 4> modes;

    std::vector<float> responseFrequencies;
    std::vector<float> responseMix50Db; // mode 2 at mix 50

    std::vector<float> levelsDbfs;
    std::array<std::vector<float>, 4> harmonicsDb; // H2..H5 against level, mode 2
    std::vector<float> thdPlusNoiseDb;

    // How each figure was measured, for captions and the page.
    double clickIntervalMs = 20.0, delaySeconds = 40.0, noiseSeconds = 20.0, stereoSeconds = 10.0, correlationWindowMs = 500.0;
    int welchOrder = 15;
};

// Runs every measurement through the plug-in instance at the given rate.
Analysis analysePlugin (juce::AudioPluginInstance& plugin, double rate);
