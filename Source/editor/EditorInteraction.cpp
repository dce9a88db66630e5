// SPDX-License-Identifier: AGPL-3.0-or-later
// Mouse handling: every control is a zone of the one editor component.
#include "editor/PluginEditor.h"

#include "editor/EditorLayout.h"
#include "plugin/Parameters.h"

namespace
{
using namespace layout;
// Mix units per pixel of vertical drag: 10 px is 6 units, so the full travel from 1 to 100 takes
// 165 px.
constexpr float kMixPerPixel = 0.6f;

// Returns an index from 0 to kModeKeyCount - 1 for whatever x it is given, so presses between keys
// or at the edge of kModeArea still select a key. The centres are 99, 143, 187 and so on: x = 130
// is 31 px from the first and 13 px from the second, which gives 1.
int nearestModeKey (int x)
{
    int best = 0;
    int bestDistance = std::abs (x - kFirstKeyCentreX);
    for (int i = 1; i < kModeKeyCount; ++i)
    {
        const int distance = std::abs (x - (kFirstKeyCentreX + kKeyPitch * i));
        if (distance < bestDistance) // ties go to the lower key
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}
} // namespace

void QARVENAudioProcessorEditor::setMode (int index)
{
    changeInGesture<juce::AudioParameterChoice> (processorRef.apvts.getParameter (ParamID::mode), [index] (auto& p) {
        // Pressing the key that is already selected sends the host nothing. setValueNotifyingHost
        // takes a normalised value, hence the conversion from the index.
        if (p.getIndex() != index)
            p.setValueNotifyingHost (p.convertTo0to1 ((float) index));
    });
}

void QARVENAudioProcessorEditor::setOn (bool on)
{
    changeInGesture<juce::AudioParameterBool> (processorRef.apvts.getParameter (ParamID::on), [on] (auto& p) {
        if (p.get() != on)
            p.setValueNotifyingHost (on ? 1.0f : 0.0f);
    });
}

void QARVENAudioProcessorEditor::setMix (float value)
{
    changeInGesture<juce::AudioParameterFloat> (processorRef.apvts.getParameter (ParamID::mix), [value] (auto& p) {
        // Compared with a tolerance because the stored value may have been through the 0 to 1
        // range and back. A drag held against either end stop therefore sends no repeats.
        if (! juce::approximatelyEqual (p.get(), value))
            p.setValueNotifyingHost (p.convertTo0to1 (value));
    });
}

void QARVENAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    const juce::Point<int> pos (event.x, event.y);

    if (kMixKnobArea.contains (pos))
    {
        draggingMix = true;
        dragStartMix = rawValue (ParamID::mix);
        dragStartY = pos.y;
    }
    else if (kTreadleArea.contains (pos))
    {
        setOn (! params::isOn (rawValue (ParamID::on)));
    }
    else if (kModeArea.contains (pos))
    {
        setMode (nearestModeKey (pos.x));
    }
    else if (kWriteArea.contains (pos))
    {
        writeArmed = ! writeArmed;
        repaint();
    }
    else if (kSlotRow.contains (pos))
    {
        // The row spans x = 72 to 251, since contains leaves out the right edge, so the quotient
        // stays within 0 to 3: x = 117 gives slot 1, x = 251 gives 179 / 45 = 3.
        const int slot = (pos.x - kSlotRow.getX()) / kSlotCellWidth;
        // Arming lasts for one store. When not armed, a press on an empty slot recalls nothing.
        if (writeArmed)
        {
            processorRef.storePreset (slot);
            writeArmed = false;
        }
        else if (processorRef.isPresetFilled (slot))
        {
            processorRef.recallPreset (slot);
        }
        repaint();
    }
}

void QARVENAudioProcessorEditor::mouseDrag (const juce::MouseEvent& event)
{
    // Only a press on the knob starts a drag, which then continues even when the pointer leaves
    // the knob.
    if (! draggingMix)
        return;

    // Absolute from the press point: the way back undoes the way out.
    const float value = dragStartMix + static_cast<float> (dragStartY - event.y) * kMixPerPixel;
    // The clamped result is not fed back into the start value: from 50, 100 px up gives 110, held
    // at 100, and the mix falls again only once the pointer is back within about 83 px of the
    // press.
    setMix (juce::jlimit (params::kMixMin, params::kMixMax, value));
}

void QARVENAudioProcessorEditor::mouseUp (const juce::MouseEvent&) { draggingMix = false; }

void QARVENAudioProcessorEditor::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (kMixKnobArea.contains (juce::Point<int> (event.x, event.y)))
        setMix (params::kDefaultMix);
}
