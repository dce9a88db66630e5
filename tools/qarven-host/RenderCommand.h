#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

struct RenderOptions
{
    juce::File input, output, bundle;
    int mode = 2;         // 1..4
    float mix = 50.0f;    // 1..100
    bool on = true;
    bool floatOutput = false;
    int blockSize = 512;
    bool quiet = false; // no progress and no summary, for callers that report themselves
};

struct RenderReport
{
    int latencySamples = 0;
    double audioSeconds = 0.0;
    double realTimeFactor = 0.0;
};

// Renders input through the plug-in into output (WAV); returns the exit code.
int runRender (const RenderOptions& options, RenderReport* report = nullptr);
