// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// Captures an area of the X display as PNG. Reading the display, not a
// component, includes the plug-in's own X window.
bool saveScreenshot (const juce::File& file, juce::Rectangle<int> area);
// The same capture as an image; invalid if there is no display or the area
// lies outside it (an area partly outside is cut to the display).
juce::Image captureDisplay (juce::Rectangle<int> area);
