// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// engine/: the chorus itself: the engine record with its preparation and
// block processing, the oversampler, the delay lines, the wet path, the
// resting path for silence and the guard against damaged samples. It sees the
// arithmetic below it, never the processor, the editor or the saved state.

#include "engine/DelayLines.h"
#include "engine/EngineConstants.h"
#include "engine/EngineOptions.h"
#include "engine/Oversampler.h"
#include "engine/RestingReads.h"
#include "engine/WetPath.h"
#include "engine/WetState.h"
#include "math/Kernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <memory>
#include <vector>

// All signal-processing state of the chorus, and the operations on it. The
// processor's prepareToPlay, releaseResources and processBlock call them, and
// those never run at the same time, so nothing here is atomic or locked.
struct QARVENEngine
{
    // Sizes and clears everything for a sample rate and the largest block
    // the host announces; the latency is in latencySamples afterwards.
    void prepare (double sampleRate, int samplesPerBlock);
    // Clears the run-time memories; keeps coefficients, targets and allocations.
    void resetState();
    // One host block in place, from the parameters' raw values: the mode's
    // index and "mix"; "on" is isOn, which the processor sets. Flushes
    // denormals for the call. A block the host bypasses takes the path of "on"
    // off, the input delayed by the latency, so that the host's compensation
    // keeps it in time; the parameters are read all the same.
    void process (juce::AudioBuffer<float>& buffer, float modeValue, float mixValue, bool hostBypassed = false) noexcept;
    // The wet path alone over n oversampled samples of each channel (n a
    // multiple of four), in place; the block processing calls it between
    // up- and downsampling, and the benchmark calls it directly.
    void processWet (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    double oversampledRate = 176400.0;
    int latencySamples = 0;
    int mode = 2;     // one-based
    bool isOn = true; // the "on" switch, as the processor last read it

    // Rebuilt on every prepareToPlay; empty means "never prepared".
    std::unique_ptr<Oversampler> oversampler;

    DelayLines chorusDelay; // oversampled, read with Lagrange interpolation
    DelayLines dryDelay;    // at the host rate, whole samples

    // The wet chain's stages, oscillators and glides, in the one form the
    // wet path, the resting path and the preparation all work on.
    wet::State wet;

    float dryGainCurrent = 0.70710677f; // cos (pi/4): a 50 % mix
    float dryGainTarget = 0.70710677f;
    float smoothingCoefBase = 0.0f;

    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> dryGainRamp; // the dry gain's glide over a chunk, for both channels

    // The wet path is at rest (RestingPath.h): silent chunks skip it. Cleared
    // by every chunk it processes and by every reset.
    bool wetAtRest = false;
    // What the resting path's check last worked out for each channel's delay
    // reads (RestingReads.h), kept while the value they hold stays.
    rest::ReadRange restingReads[2];

    const kernels::Table* kernels = nullptr; // taken at preparation
    const wet::Path* wetPath = nullptr;      // compiled for the same instruction set
    wet::Scratch scratch;                    // the wet path's room for a tile

    // What tests and benchmarks change or watch; the product leaves it as it is.
    EngineOptions options;

    // The "mix" value the gains below were worked out from (none yet: NaN
    // equals nothing), and those gains, the targets' values for it.
    float mixOfGains = std::numeric_limits<float>::quiet_NaN();
    float wetGainOfMix = 0.0f, dryGainOfMix = 0.0f;
};
