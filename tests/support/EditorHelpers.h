// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "editor/PluginEditor.h"

#include <algorithm>
#include <vector>

namespace juce::detail
{
// JUCE's Linux message loop step; plug-in builds leave modal loops out.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace testing_support
{
inline juce::MouseEvent mouseAt (juce::Component& c, int x, int y, int clicks = 1)
{
    const auto pos = juce::Point<float> ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), clicks, false);
}

// Counts what the host would see: gestures and value changes per parameter.
struct ParameterEvents : juce::AudioProcessorParameter::Listener
{
    explicit ParameterEvents (juce::AudioProcessor& p)
        : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }
    ~ParameterEvents() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessor& processor;
    int changes = 0, begins = 0, ends = 0;
};

// Stands in for a component's cached image to record every repaint request
// (whole component or area) that reaches it.
struct RepaintRecorder : juce::CachedComponentImage
{
    std::vector<juce::Rectangle<int>> areas; // an empty rectangle marks "everything"

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.emplace_back();
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}
    int count (juce::Rectangle<int> area) const { return (int) std::count (areas.begin(), areas.end(), area); }
};

// Delivers every message already posted to this (the message) thread.
inline void pumpMessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
} // namespace testing_support
