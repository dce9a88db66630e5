// SPDX-License-Identifier: AGPL-3.0-or-later
// Editor construction, painting and keeping the picture in step.
#include "editor/PluginEditor.h"

#include "BinaryData.h"
#include "editor/EditorLayout.h"
#include "plugin/Parameters.h"

namespace
{
using namespace layout;
constexpr int kTimerMs = 16;
// Share of the remaining distance covered per tick. From 0 towards 1 the treadle goes 0.35,
// 0.5775, 0.725, so the lamp changes on the second tick.
constexpr float kTreadleStep = 0.35f;
// A full swing leaves 0.65^n after n ticks, which drops below this at the 17th; the next tick
// snaps to the target, about 0.3 s after the start.
constexpr float kTreadleSettle = 0.001f;
const juce::Colour kBackground { 0xFF111111 };

juce::Image loadImage (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); }

// The constructor and destructor both walk this list, so each listener added is also removed. An
// ID left out would change without parameterChanged asking for a repaint.
constexpr std::initializer_list<const char*> kListenedIds { ParamID::mode, ParamID::on, ParamID::mix };
} // namespace

QARVENAudioProcessorEditor::QARVENAudioProcessorEditor (QARVENAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processorRef (p)
{
    faceplateImage = loadImage (BinaryData::faceplate_png, BinaryData::faceplate_pngSize);
    treadleUpImage = loadImage (BinaryData::treadleup_png, BinaryData::treadleup_pngSize);
    treadleDownImage = loadImage (BinaryData::treadledown_png, BinaryData::treadledown_pngSize);
    knobImage = loadImage (BinaryData::knob_png, BinaryData::knob_pngSize);
    ledStripImage = loadImage (BinaryData::ledstrip_png, BinaryData::ledstrip_pngSize);
    mixKnobImage = loadImage (BinaryData::mixknob_png, BinaryData::mixknob_pngSize);
    presetLettersImage = loadImage (BinaryData::presetletters_png, BinaryData::presetletters_pngSize);
    presetActiveImage = loadImage (BinaryData::presetactive_png, BinaryData::presetactive_pngSize);
    writeArmedImage = loadImage (BinaryData::writearmed_png, BinaryData::writearmed_pngSize);

    for (auto* id : kListenedIds)
        processorRef.apvts.addParameterListener (id, this);

    // Open on the settled treadle and lamp instead of animating into place.
    treadleAmount = params::isOn (rawValue (ParamID::on)) ? 1.0f : 0.0f;

    setSize (kEditorWidth, kEditorHeight);
    // Started last, so the first tick finds treadleAmount already at its opening value.
    startTimer (kTimerMs);
}

QARVENAudioProcessorEditor::~QARVENAudioProcessorEditor()
{
    // The timer and the parameter tree both hold a pointer to this editor, so both must let go
    // before its members are destroyed.
    stopTimer();
    for (auto* id : kListenedIds)
        processorRef.apvts.removeParameterListener (id, this);
}

// Gives the value in the parameter's own units, such as a mode index or a mix of 1 to 100, not the
// normalised 0 to 1. The load is atomic, so a change made on another thread is read whole.
float QARVENAudioProcessorEditor::rawValue (const char* id) const
{
    if (auto* value = processorRef.apvts.getRawParameterValue (id))
        return value->load();
    return 0.0f;
}

// Paints back to front, so the faceplate must come first. Opacity set on g carries over to later
// images, which is why it goes back to 1 after the slots and after the treadle.
void QARVENAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (kBackground);
    g.drawImage (faceplateImage, juce::Rectangle<float> (0.0f, 0.0f, (float) kEditorWidth, (float) kEditorHeight));

    // The selected key sits 22 px lower, pressed into its slot.
    const int selectedMode = static_cast<int> (rawValue (ParamID::mode));
    for (int i = 0; i < kModeKeyCount; ++i)
        g.drawImage (
            knobImage,
            juce::Rectangle<int> (kFirstKeyX + kKeyPitch * i, i == selectedMode ? kKeyDownY : kKeyUpY, kKeyWidth, kKeyHeight).toFloat());

    // The lamp follows the treadle's position, not the parameter, so it switches as the treadle
    // passes half-way. The strip stacks its 40 px frames vertically: unlit at y = 0, lit at y =
    // 40.
    const int ledFrame = treadleAmount > 0.5f ? 1 : 0;
    g.drawImage (ledStripImage, kLedArea.getX(), kLedArea.getY(), kLedArea.getWidth(), kLedArea.getHeight(), 0, 40 * ledFrame, 40, 40);

    // -135 degrees at mix 1, +135 at mix 100; worked out in single precision.
    const float v = rawValue (ParamID::mix);
    // The middle of the range, 50.5, gives 49.5 * 270 / 99 - 135 = 0, the bitmap's unrotated
    // position.
    const float degrees = ((v - params::kMixMin) * 270.0f) / (params::kMixMax - params::kMixMin) - 135.0f;
    const float radians = degrees * 0.017453292f;
    // A null image has width 0, and the scale below divides by that width.
    if (mixKnobImage.isValid())
    {
        const float scale = (float) kMixKnobArea.getWidth() / (float) mixKnobImage.getWidth();
        const auto centre = kMixKnobArea.getPosition() + juce::Point<int> (kMixKnobArea.getWidth() / 2, kMixKnobArea.getHeight() / 2);
        // The order matters: the bitmap is scaled at the origin, moved to its place, then turned
        // about the knob's centre (165, 319) in editor coordinates. Turning it before the move
        // would need a different pivot.
        g.drawImageTransformed (mixKnobImage, juce::AffineTransform::scale (scale)
                                                  .translated ((float) kMixKnobArea.getX(), (float) kMixKnobArea.getY())
                                                  .rotated (radians, (float) centre.x, (float) centre.y));
    }

    for (int i = 0; i < QARVENAudioProcessor::kSlotCount; ++i)
    {
        const bool filled = processorRef.isPresetFilled (i);
        // Both sheets share one layout, a 90 x 60 cell per slot stacked downwards at twice the
        // drawn size. Slot 2 reads from y = 120 and lands at x = 162. An empty slot never shows as
        // active, even if currentPreset names it.
        const auto& image = filled && processorRef.currentPreset == i ? presetActiveImage : presetLettersImage;
        g.setOpacity (filled ? 1.0f : 0.4f);
        g.drawImage (image, kSlotRow.getX() + kSlotCellWidth * i, kSlotRow.getY(), kSlotCellWidth, kSlotCellHeight, 0,
                     2 * kSlotCellHeight * i, 2 * kSlotCellWidth, 2 * kSlotCellHeight);
    }
    g.setOpacity (1.0f);

    if (writeArmed)
        g.drawImage (writeArmedImage, kWriteArea.getX(), kWriteArea.getY(), kWriteArea.getWidth(), kWriteArea.getHeight(), 0, 0,
                     2 * kWriteArea.getWidth(), 2 * kWriteArea.getHeight());

    const auto treadle = kTreadleArea.toFloat();
    // The two treadle images cross-fade while moving. At either end the invisible one is skipped,
    // so a settled treadle costs one draw.
    if (treadleAmount < 0.999f)
    {
        g.setOpacity (1.0f - treadleAmount);
        g.drawImage (treadleUpImage, treadle);
    }
    if (treadleAmount > 0.001f)
    {
        g.setOpacity (treadleAmount);
        g.drawImage (treadleDownImage, treadle);
    }
    g.setOpacity (1.0f);
}

void QARVENAudioProcessorEditor::parameterChanged (const juce::String&, float)
{
    // May run on any thread (host automation, the audio thread): only post.
    juce::Component::SafePointer<QARVENAudioProcessorEditor> safe (this);
    juce::MessageManager::callAsync ([safe] {
        // The pointer is null if the editor was closed before the message ran. The repaint covers
        // the whole editor because the keys and the mix knob have no other trigger here: the timer
        // repaints only the treadle and the lamp.
        if (auto* editor = safe.getComponent())
            editor->repaint();
    });
}

// Reads the on parameter at every tick, so the treadle follows a change from the mouse or the host
// alike, and a reversal in mid-swing continues from the current position.
void QARVENAudioProcessorEditor::timerCallback()
{
    const float target = params::isOn (rawValue (ParamID::on)) ? 1.0f : 0.0f;
    const auto treadleDirty = kTreadleArea.expanded (6).getIntersection (getLocalBounds());

    if (std::abs (treadleAmount - target) > kTreadleSettle)
    {
        treadleAmount += (target - treadleAmount) * kTreadleStep;
        repaint (treadleDirty);
        // The lamp lies far above the treadle, outside treadleDirty, so it needs a region of its
        // own.
        repaint (kLedArea.expanded (4));
    }
    else if (! juce::exactlyEqual (treadleAmount, target))
    {
        // The last step cannot change the lamp, which switches half-way.
        treadleAmount = target;
        repaint (treadleDirty);
    }
}
