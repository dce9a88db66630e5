// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Where everything sits on the pedal, in logical pixels: painting and the
// mouse both read these, so a control is hit where it is drawn.
#include "plugin/Parameters.h"

#include <juce_graphics/juce_graphics.h>

namespace layout
{
inline constexpr int kEditorWidth = 330;
inline constexpr int kEditorHeight = 648;

// The mode keys: one per mode, from the first key's left edge at this pitch.
// A raised key sits at kKeyUpY, the selected one 22 px lower.
inline constexpr int kModeKeyCount = params::kModeCount;
inline constexpr int kFirstKeyX = 89;
inline constexpr int kKeyPitch = 44;
inline constexpr int kKeyWidth = 20, kKeyHeight = 24;
inline constexpr int kKeyUpY = 79, kKeyDownY = 101;
// A press goes to the key whose centre is nearest.
inline constexpr int kFirstKeyCentreX = 99;
inline const juce::Rectangle<int> kModeArea { 80, 56, 176, 64 };

// The preset slots A to D, one cell each, ending where WRITE begins.
inline constexpr int kSlotCellWidth = 45, kSlotCellHeight = 30;
inline const juce::Rectangle<int> kSlotRow { 72, 356, kSlotCellWidth * 4, kSlotCellHeight };
inline const juce::Rectangle<int> kWriteArea { 252, 356, 56, 30 };

inline const juce::Rectangle<int> kLedArea { 155, 32, 20, 20 };
inline const juce::Rectangle<int> kTreadleArea { 14, 400, 302, 230 };
inline const juce::Rectangle<int> kMixKnobArea { 146, 300, 38, 38 };
} // namespace layout
