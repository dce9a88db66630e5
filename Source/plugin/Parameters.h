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

// Changes a parameter the way a user does: nothing happens when it is not of
// the expected class, and the gesture is begun and ended even when `change`
// leaves the value as it is, so hosts see every press as the user's.
template <typename Param, typename Change>
void changeInGesture (juce::RangedAudioParameter* base, Change&& change)
{
    if (auto* param = dynamic_cast<Param*> (base))
    {
        param->beginChangeGesture();
        change (*param);
        param->endChangeGesture();
    }
}
