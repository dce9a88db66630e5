// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The three parameters, declared once: their IDs, ranges, defaults and what
// their plain values mean. The processor, the saved state, the editor and the
// host tool all read them from here.
#include "engine/EngineConstants.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Parameter IDs. Hosts store automation under these.
namespace ParamID
{
inline constexpr const char* mode = "mode";
inline constexpr const char* on = "on";
inline constexpr const char* mix = "mix";
} // namespace ParamID

namespace params
{
// "mode" is a choice of one key per row of the engine's mode tables; its
// plain value is the key's index.
inline constexpr int kModeCount = ::kModeCount;
inline constexpr int kDefaultModeIndex = 1;

// "on" is on for a plain value above the threshold.
inline constexpr bool kDefaultOn = true;
inline constexpr float kOnThreshold = 0.5f;
inline bool isOn (float plain) noexcept { return plain > kOnThreshold; }

// "mix", in percent.
inline constexpr float kMixMin = 1.0f;
inline constexpr float kMixMax = 100.0f;
inline constexpr float kMixStep = 0.01f;
inline constexpr float kDefaultMix = 50.0f;
} // namespace params

// One parameter as the processor declares it, by ID (null for an unknown
// one): the layout is made of these, and the host tool takes each one's own
// normalisation from them.
std::unique_ptr<juce::RangedAudioParameter> createParameter (juce::StringRef id);

// "mode", "on" and "mix", in the host's parameter order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Changes a parameter the way a user does: nothing happens when it is not of
// the expected class, and the gesture is begun and ended even when `change`
// leaves the value as it is, so hosts see every press as the user's.
template <typename Param, typename Change> void changeInGesture (juce::RangedAudioParameter* base, Change&& change)
{
    if (auto* param = dynamic_cast<Param*> (base))
    {
        param->beginChangeGesture();
        change (*param);
        param->endChangeGesture();
    }
}
