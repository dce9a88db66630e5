// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/Parameters.h"

// Builds the host-visible parameters from the constants in the params namespace: the layout asks
// for one parameter per ID, and a single one can be had the same way.
std::unique_ptr<juce::RangedAudioParameter> createParameter (juce::StringRef id)
{
    if (id == juce::StringRef (ParamID::mode))
    {
        juce::StringArray keys;
        // Key names count from 1 but the choice's value from 0, so default index 1 shows as "2".
        for (int key = 1; key <= params::kModeCount; ++key)
            keys.add (juce::String (key));
        return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParamID::mode, 1 }, "Mode", keys,
                                                             params::kDefaultModeIndex);
    }
    if (id == juce::StringRef (ParamID::on))
        return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParamID::on, 1 }, "On", params::kDefaultOn);
    // A skew of 1 keeps the range linear: 50 normalises to (50 - 1) / 99, about 0.495.
    if (id == juce::StringRef (ParamID::mix))
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { ParamID::mix, 1 }, "Mix",
            juce::NormalisableRange<float> (params::kMixMin, params::kMixMax, params::kMixStep, 1.0f), params::kDefaultMix);
    return nullptr;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // Registration order is the host's parameter order: Mode, On, Mix.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Each ID listed here needs its branch in createParameter, or a null pointer would go into the
    // layout.
    for (const char* id : { ParamID::mode, ParamID::on, ParamID::mix })
        layout.add (createParameter (id));
    return layout;
}
