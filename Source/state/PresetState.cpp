// SPDX-License-Identifier: AGPL-3.0-or-later
// Preset slots and the host's saved-state block.
#include "state/PresetState.h"

#include "plugin/Parameters.h"
#include "state/StateBlock.h"

namespace
{
const juce::Identifier kPresets { "presets" };
const juce::Identifier kSlot { "slot" };
const juce::Identifier kFilled { "filled" };
const juce::Identifier kMode { "mode" };
const juce::Identifier kOn { "on" };
const juce::Identifier kMix { "mix" };

// After a restore every property is text; converting on each read works for
// both the written values and their text form.
int slotIndexOf (const juce::ValueTree& slot) { return static_cast<int> (slot.getProperty ("index", -1)); }

// First child of the given type whose index matches; duplicates after it are
// never seen.
juce::ValueTree findSlot (const juce::ValueTree& presets, int index)
{
    for (const auto& child : presets)
        if (child.hasType (kSlot) && slotIndexOf (child) == index)
            return child;
    return {};
}
} // namespace

namespace presets
{
juce::ValueTree presetsNode (juce::AudioProcessorValueTreeState& apvts)
{
    auto existing = apvts.state.getChildWithName (kPresets);
    if (existing.isValid())
        return existing;

    juce::ValueTree presets (kPresets);
    apvts.state.appendChild (presets, nullptr);
    return presets;
}

juce::ValueTree slotNode (juce::AudioProcessorValueTreeState& apvts, int index)
{
    auto presets = presetsNode (apvts);
    if (auto slot = findSlot (presets, index); slot.isValid())
        return slot;

    juce::ValueTree slot (kSlot);
    slot.setProperty ("index", index, nullptr);
    slot.setProperty (kFilled, false, nullptr);
    presets.appendChild (slot, nullptr);
    return slot;
}

bool isFilled (const juce::AudioProcessorValueTreeState& apvts, int index)
{
    const auto presets = apvts.state.getChildWithName (kPresets);
    if (! presets.isValid())
        return false;

    const auto slot = findSlot (presets, index);
    return slot.isValid() && static_cast<bool> (slot.getProperty (kFilled, false));
}

void store (juce::AudioProcessorValueTreeState& apvts, int index)
{
    auto slot = slotNode (apvts, index);
    const float mode = apvts.getRawParameterValue (ParamID::mode)->load();
    const float on = apvts.getRawParameterValue (ParamID::on)->load();
    const float mix = apvts.getRawParameterValue (ParamID::mix)->load();

    slot.setProperty (kMode, static_cast<int> (mode), nullptr);
    slot.setProperty (kOn, params::isOn (on), nullptr);
    slot.setProperty (kMix, static_cast<double> (mix), nullptr);
    slot.setProperty (kFilled, true, nullptr);
}

void recall (juce::AudioProcessorValueTreeState& apvts, int index)
{
    const auto slot = slotNode (apvts, index);

    changeInGesture<juce::AudioParameterChoice> (apvts.getParameter (ParamID::mode), [&] (auto& p) {
        const int mode = juce::jlimit (0, params::kModeCount - 1, static_cast<int> (slot.getProperty (kMode, params::kDefaultModeIndex)));
        if (mode != p.getIndex())
            p = mode;
    });

    changeInGesture<juce::AudioParameterBool> (apvts.getParameter (ParamID::on), [&] (auto& p) {
        const bool on = static_cast<bool> (slot.getProperty (kOn, params::kDefaultOn));
        if (on != p.get())
            p = on;
    });

    changeInGesture<juce::AudioParameterFloat> (apvts.getParameter (ParamID::mix), [&] (auto& p) {
        const auto stored = static_cast<float> (static_cast<double> (slot.getProperty (kMix, (double) params::kDefaultMix)));
        // A damaged slot can hold NaN, which no clamp turns into a number.
        const float mix = std::isfinite (stored) ? juce::jlimit (params::kMixMin, params::kMixMax, stored) : params::kDefaultMix;
        if (! juce::approximatelyEqual (mix, p.get()))
            p = mix;
    });
}
} // namespace presets

void savedState::write (juce::AudioProcessorValueTreeState& apvts, juce::MemoryBlock& destData)
{
    // copyState flushes the parameter values into the tree and copies it under
    // the tree's lock; the XML work happens outside it.
    const auto copy = apvts.copyState();
    if (const auto xml = copy.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void savedState::read (juce::AudioProcessorValueTreeState& apvts, const void* data, int sizeInBytes)
{
    const auto xml = StateBlock::readXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    // A value text such as "nan" reads as NaN, which no range clamps and
    // which would reach the audio as NaN. Treat it as missing: the parameter
    // then takes its default, as for any child without a value.
    for (auto child : tree)
        if (child.hasProperty ("id") && std::isnan (static_cast<float> (child.getProperty ("value", 0.0f))))
            child.removeProperty ("value", nullptr);

    // replaceState swaps the tree under its lock; the parameters then bind to
    // the new PARAM children.
    apvts.replaceState (tree);
}
