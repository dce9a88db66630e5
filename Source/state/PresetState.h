// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The preset slots and the host's saved-state block, over the processor's
// parameter tree: the processor's preset and state operations call these.
#include <juce_audio_processors/juce_audio_processors.h>

namespace presets
{
// Slots 0..3 (A..D), kept in the parameter tree so they travel with the
// host's saved state. Message thread only.
inline constexpr int kSlotCount = 4;

juce::ValueTree presetsNode (juce::AudioProcessorValueTreeState&);
juce::ValueTree slotNode (juce::AudioProcessorValueTreeState&, int index);
bool isFilled (const juce::AudioProcessorValueTreeState&, int index);
void store (juce::AudioProcessorValueTreeState&, int index);
void recall (juce::AudioProcessorValueTreeState&, int index);
} // namespace presets

namespace savedState
{
void write (juce::AudioProcessorValueTreeState&, juce::MemoryBlock& destData);
// A block to ignore (StateBlock::readXml) leaves everything as it was.
void read (juce::AudioProcessorValueTreeState&, const void* data, int sizeInBytes);
} // namespace savedState
