#include "plugin/Parameters.h"

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::StringArray modeNames;
    for (int key = 1; key <= params::kModeCount; ++key)
        modeNames.add (juce::String (key));

    // Registration order is the host's parameter order: Mode, On, Mix.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParamID::mode, 1 }, "Mode", modeNames,
                                                              params::kDefaultModeIndex));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParamID::on, 1 }, "On", params::kDefaultOn));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { ParamID::mix, 1 }, "Mix",
        juce::NormalisableRange<float> (params::kMixMin, params::kMixMax, params::kMixStep, 1.0f), params::kDefaultMix));
    return layout;
}
