// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// editor/: the pedal on screen: painting from the bitmaps, the mouse, and
// following the parameters. It sees the processor's public face only.

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The pedal: one component painted from bitmaps, with every control a region
// of it that the mouse handlers hit-test themselves.
class QARVENAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   private juce::AudioProcessorValueTreeState::Listener,
                                   private juce::Timer
{
public:
    explicit QARVENAudioProcessorEditor (QARVENAudioProcessor&);
    ~QARVENAudioProcessorEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Editor state that tests observe; none of it is saved.
    bool isWriteArmed() const noexcept { return writeArmed; }
    float getTreadleAmount() const noexcept { return treadleAmount; }
    void setTreadleAmount (float amount) noexcept { treadleAmount = amount; }
    void tick() { timerCallback(); }

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    float rawValue (const char* id) const;
    void setMode (int index);
    void setOn (bool on);
    void setMix (float value);

    QARVENAudioProcessor& processorRef;

    juce::Image faceplateImage;
    juce::Image treadleUpImage;
    juce::Image treadleDownImage;
    juce::Image knobImage;
    juce::Image ledStripImage;
    juce::Image mixKnobImage;
    juce::Image presetLettersImage;
    juce::Image presetActiveImage;
    juce::Image writeArmedImage;

    bool writeArmed = false;
    bool draggingMix = false;
    float dragStartMix = 0.0f;
    int dragStartY = 0;
    float treadleAmount = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QARVENAudioProcessorEditor)
};
