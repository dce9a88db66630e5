#pragma once

#include <juce_graphics/juce_graphics.h>

// Captures the whole X display (the plug-in's own X window included) as PNG.
bool saveScreenshot (const juce::File& file);
