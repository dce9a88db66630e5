// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Measuring the plug-in from its output alone: the signal analysis behind the
// demo's delay pictures and the analysis report.
namespace measure
{
// Delay of each click's wet copy in ms, one value per click of a click train
// with the given interval, found as the interpolated peak of the output.
std::vector<float> clickDelaysMs (const juce::AudioBuffer<float>& wet, int channel, int inputLength, int interval, double sampleRate);

// The frequency of the strongest periodic component between lowHz and highHz
// of a curve sampled at curveRate: a Hann-windowed DFT evaluated on a fine
// grid, refined by a parabola through the peak.
double dominantFrequency (const std::vector<float>& curve, double curveRate, double lowHz, double highHz);

// Welch's averaged power spectrum: Hann windows of 2^order samples, half
// overlapping. Bin k is at k * rate / 2^order.
std::vector<double> averagedPowerSpectrum (const float* x, int length, int order);

// 10 log10 (out / in), each power summed over a band of `fraction` octave
// around every frequency asked for.
std::vector<float> smoothedRatioDb (const std::vector<double>& out, const std::vector<double>& in, double binHz,
                                    const std::vector<float>& frequencies, double fraction);

struct SineAnalysis
{
    double harmonicsDb[4] {};    // H2..H5 relative to the fundamental
    double thdPlusNoiseDb = 0.0; // everything but the fundamental, 20 Hz to 20 kHz, relative to it
};

// A steady sine at f0 (with some frequency wobble, as a chorus gives it):
// Blackman-Harris window, each harmonic summed over +-30 Hz per order.
SineAnalysis analyseSine (const float* x, int length, double sampleRate, double f0);

// Pearson's correlation of two signals.
double correlation (const float* a, const float* b, int length);

// Frequencies from low to high, evenly spaced on a log scale.
std::vector<float> logSpaced (float low, float high, int count);
} // namespace measure
