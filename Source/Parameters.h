#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Parameter IDs, spelled once. Hosts store automation under these.
namespace ParamID
{
inline constexpr const char* mode = "mode";
inline constexpr const char* on = "on";
inline constexpr const char* mix = "mix";
} // namespace ParamID

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
