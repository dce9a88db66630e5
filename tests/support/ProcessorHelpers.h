// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/PluginProcessor.h"

#include <vector>

namespace testing_support
{
// Writes a plain value straight into the parameter's atomic, as the audio
// thread would see it, bypassing the parameter's own range and snapping.
inline void setRaw (QARVENAudioProcessor& p, const char* id, float value) { p.apvts.getRawParameterValue (id)->store (value); }

// Sets a parameter through its object, as a host does.
inline void setPlain (QARVENAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Deterministic stereo test signal: a chord of sines with a little noise.
inline juce::AudioBuffer<float> makeSignal (int numSamples, double sampleRate, int seed = 1)
{
    juce::AudioBuffer<float> b (2, numSamples);
    juce::Random rng (seed);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            const double s = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t + ch)
                             + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 331.0 * t) + 0.05 * (rng.nextFloat() * 2.0f - 1.0f);
            b.setSample (ch, i, static_cast<float> (s));
        }
    return b;
}

// Feeds the buffer through in blocks of the given size; returns it processed.
inline juce::AudioBuffer<float> processInBlocks (QARVENAudioProcessor& p, juce::AudioBuffer<float> audio, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
    return audio;
}

inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace testing_support
