// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/PluginProcessor.h"

#include <optional>
#include <string>

namespace testing_support
{
inline juce::MemoryBlock saveState (QARVENAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void restoreState (QARVENAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A state block in the host format around arbitrary text; the length field is
// the text's byte count unless given.
inline juce::MemoryBlock makeBlock (const std::string& text, std::optional<juce::int64> lengthField = {}, juce::uint32 magic = 0x21324356)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    out.writeInt ((int) magic);
    out.writeInt ((int) lengthField.value_or ((juce::int64) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return b;
}

// The XML text of a saved block, between the 8 header bytes and the final zero.
inline juce::String stateText (const juce::MemoryBlock& b)
{
    if (b.getSize() < 9)
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (b.getData()) + 8, (int) b.getSize() - 9);
}

inline std::string header() { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> "; }
} // namespace testing_support
