// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Line plots for the demo and the analysis report, drawn in the editor's
// colours: dark display window, light print, the pedal's green and its lamp.
namespace plot
{
namespace colours
{
inline const juce::Colour window { 0xff0e0f10 };
inline const juce::Colour grid { 0xff2e3234 };
inline const juce::Colour print { 0xffd6dcd8 };
inline const juce::Colour green { 0xff20ea73 };
inline const juce::Colour lamp { 0xffff4a1c };
inline const juce::Colour darkGreen { 0xff129648 };
inline const juce::Colour rim { 0xff8a9096 };
} // namespace colours

struct Series
{
    std::vector<float> x, y;
    juce::Colour colour;
    juce::String label;
    bool dashed = false;
};

struct Axis
{
    float min = 0.0f, max = 1.0f;
    bool logarithmic = false;
    std::vector<float> ticks;
    juce::String unit; // appended to tick labels: "ms", " dB"...
    juce::String title;
};

struct Panel
{
    juce::String title;
    Axis x, y;
    std::vector<Series> series;
};

// An image of the given panels stacked vertically, each panelHeight high,
// under a heading and over a caption that says how the data were made.
juce::Image draw (const juce::String& heading, const std::vector<Panel>& panels, const juce::String& caption, int width = 960,
                  int panelHeight = 360);

bool savePng (const juce::Image& image, const juce::File& file);

// "20", "1k", "10k": compact labels for frequency ticks.
juce::String hertzLabel (float hz);
} // namespace plot
