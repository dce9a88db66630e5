// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "analysis/Analysis.h"
#include "analysis/Plot.h"

// The report's pictures, and the delay panel the demo shares with them.
namespace figures
{
// 0, step, 2 step, ...: the time axis of a curve sampled every `step` seconds.
std::vector<float> timeAxis (size_t count, double step);

// The measured delay of one mode over time, left and right.
plot::Panel delayPanel (const juce::String& title, const std::vector<float>& leftMs, const std::vector<float>& rightMs,
                        double clickIntervalSeconds);

juce::Image response (const Analysis& a);
juce::Image distortion (const Analysis& a);
juce::Image modulation (const Analysis& a);
juce::Image stereo (const Analysis& a);

// How each picture was measured, one sentence or two; also the page's text.
juce::String responseMethod (const Analysis& a);
juce::String distortionMethod (const Analysis& a);
juce::String modulationMethod (const Analysis& a);
juce::String stereoMethod (const Analysis& a);
} // namespace figures
