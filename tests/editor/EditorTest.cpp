// SPDX-License-Identifier: AGPL-3.0-or-later
// The pedal editor: what it paints, how it answers the mouse, how it follows
// parameter changes.
#include "support/EditorHelpers.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testing_support;

namespace
{
float raw (QARVENAudioProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }
float brightness (juce::Colour c) { return (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f; }
bool isGreen (juce::Colour c) { return c.getGreen() > 150 && c.getRed() < 130 && c.getBlue() < 170; }

struct EditorFixture : ::testing::Test
{
    QARVENAudioProcessor processor;
    std::unique_ptr<QARVENAudioProcessorEditor> editor { static_cast<QARVENAudioProcessorEditor*> (processor.createEditor()) };

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }
    void press (int x, int y)
    {
        editor->mouseDown (mouseAt (*editor, x, y));
        editor->mouseUp (mouseAt (*editor, x, y));
    }
};

// Smallest brightness inside a slot letter's cell: dark ink shows as a low value.
float darkestInCell (const juce::Image& img, int slot)
{
    float darkest = 255.0f;
    for (int y = 360; y < 382; ++y)
        for (int x = 72 + 45 * slot + 6; x < 72 + 45 * slot + 39; ++x)
            darkest = std::min (darkest, brightness (img.getPixelAt (x, y)));
    return darkest;
}
} // namespace

TEST_F (EditorFixture, DefaultPicture)
{
    const auto img = snapshot();
    ASSERT_EQ (img.getWidth(), 330);
    // key 2 lowered, the others raised (the cap shows at the slot's top when raised)
    for (int i = 0; i < 4; ++i)
    {
        const int x = 99 + 44 * i;
        EXPECT_EQ (brightness (img.getPixelAt (x, 118)) > 100.0f, i == 1) << "key " << i;
        EXPECT_EQ (brightness (img.getPixelAt (x, 96)) > 100.0f, i != 1) << "key " << i;
    }
    // only the pressed treadle: its top edge is lower, so the ground shows at y 412
    EXPECT_TRUE (isGreen (img.getPixelAt (165, 412)));
    EXPECT_LT (brightness (img.getPixelAt (165, 500)), 60.0f);
    // lamp lit
    EXPECT_GT (img.getPixelAt (165, 42).getRed(), 200);
    // four faint letters
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_GT (darkestInCell (img, slot), 70.0f) << slot;
    // the corners show the background
    EXPECT_EQ (img.getPixelAt (0, 0), juce::Colour (0xFF111111));
}

TEST_F (EditorFixture, ModeKeyFollowsTheParameter)
{
    setPlain (processor, "mode", 3.0f);
    const auto img = snapshot();
    EXPECT_GT (brightness (img.getPixelAt (231, 118)), 100.0f);
    EXPECT_LT (brightness (img.getPixelAt (143, 118)), 60.0f);
}

TEST_F (EditorFixture, MixKnobAngles)
{
    struct Case
    {
        float mix;
        double degrees;
    };
    const Case cases[] = { { 1.0f, -135.0 }, { 50.5f, 0.0 }, { 100.0f, 135.0 } };
    for (const auto& c : cases)
    {
        setPlain (processor, "mix", c.mix);
        const auto img = snapshot();
        const double a = juce::degreesToRadians (c.degrees);
        // Along the pointer, 12 px from the centre (165, 319), clockwise from up.
        const int px = juce::roundToInt (165.0 + 12.0 * std::sin (a));
        const int py = juce::roundToInt (319.0 - 12.0 * std::cos (a));
        EXPECT_TRUE (isGreen (img.getPixelAt (px, py))) << "mix " << c.mix << " at " << px << "," << py;
        // and not where the other extreme would point
        const int ox = juce::roundToInt (165.0 - 12.0 * std::sin (a));
        const int oy = juce::roundToInt (319.0 + 12.0 * std::cos (a));
        EXPECT_FALSE (isGreen (img.getPixelAt (ox, oy))) << "mix " << c.mix;
    }
}

TEST_F (EditorFixture, SlotLettersShowFilledAndCurrent)
{
    processor.storePreset (2);
    processor.storePreset (0); // current is A; C is filled
    auto img = snapshot();
    EXPECT_LT (brightness (img.getPixelAt (74, 359)), 30.0f); // A: lit cell, near-black ground
    EXPECT_TRUE (isGreen (img.getPixelAt (164, 359)));        // C: plain ground around the letter
    EXPECT_LT (darkestInCell (img, 2), 50.0f);                // C: full-strength ink
    EXPECT_GT (darkestInCell (img, 1), 70.0f);                // B: faint

    // A state load that empties the current slot draws it faint, not lit.
    QARVENAudioProcessor fresh;
    juce::MemoryBlock empty;
    fresh.getStateInformation (empty);
    processor.setStateInformation (empty.getData(), (int) empty.getSize());
    EXPECT_EQ (processor.currentPreset, 0);
    img = snapshot();
    EXPECT_TRUE (isGreen (img.getPixelAt (74, 359)));
    EXPECT_GT (darkestInCell (img, 0), 70.0f);
}

TEST_F (EditorFixture, ArmedWriteShowsPick)
{
    EXPECT_TRUE (isGreen (snapshot().getPixelAt (262, 362)));
    press (280, 370);
    EXPECT_TRUE (editor->isWriteArmed());
    EXPECT_LT (brightness (snapshot().getPixelAt (262, 362)), 30.0f);
}

TEST_F (EditorFixture, TreadleCrossFadeAndLamp)
{
    struct Case
    {
        float amount;
        bool upVisible, downOnly, lampLit;
    };
    const Case cases[] = { { 0.0f, true, false, false }, { 0.5f, true, false, false }, { 1.0f, false, true, true } };
    for (const auto& c : cases)
    {
        editor->setTreadleAmount (c.amount);
        const auto img = snapshot();
        const auto at412 = img.getPixelAt (165, 412);
        EXPECT_EQ (isGreen (at412), c.downOnly) << c.amount;
        if (c.amount == 0.5f) // both at half opacity: between ground and rubber
        {
            EXPECT_TRUE (brightness (at412) > 40.0f && brightness (at412) < 120.0f) << brightness (at412);
        }
        if (c.amount == 0.0f)
        {
            EXPECT_LT (brightness (at412), 60.0f);
        }
        EXPECT_EQ (img.getPixelAt (165, 42).getRed() > 200, c.lampLit) << c.amount;
    }
}

TEST_F (EditorFixture, MouseZonesAndKeys)
{
    struct Case
    {
        int x, y;
        float mode, on;
        bool armed;
    };
    // Starting from mode index 1, on, idle.
    const Case cases[] = {
        { 121, 80, 0.0f, 1.0f, false }, // equidistant from keys 0 and 1: the lower wins
        { 165, 80, 1.0f, 1.0f, false },  { 209, 80, 2.0f, 1.0f, false }, { 80, 80, 0.0f, 1.0f, false },
        { 255, 80, 3.0f, 1.0f, false },  { 252, 370, 1.0f, 1.0f, true }, // WRITE
        { 251, 370, 1.0f, 1.0f, false },                                 // slot D, empty: nothing
        { 260, 386, 1.0f, 1.0f, false },                                 // below the row: nothing
        { 165, 500, 1.0f, 0.0f, false },                                 // treadle
    };
    for (const auto& c : cases)
    {
        QARVENAudioProcessor p;
        std::unique_ptr<QARVENAudioProcessorEditor> e (static_cast<QARVENAudioProcessorEditor*> (p.createEditor()));
        ParameterEvents events (p);
        e->mouseDown (mouseAt (*e, c.x, c.y));
        EXPECT_EQ (raw (p, "mode"), c.mode) << c.x << "," << c.y;
        EXPECT_EQ (raw (p, "on"), c.on) << c.x << "," << c.y;
        EXPECT_EQ (e->isWriteArmed(), c.armed) << c.x << "," << c.y;
        EXPECT_EQ (events.begins, events.ends);
        EXPECT_LE (events.changes, 1);
        EXPECT_EQ (p.currentPreset, -1);
    }
}

TEST_F (EditorFixture, PressOnTheSelectedKeyIsAGestureWithoutChange)
{
    ParameterEvents events (processor);
    press (143, 80);
    EXPECT_EQ (events.begins, 1);
    EXPECT_EQ (events.ends, 1);
    EXPECT_EQ (events.changes, 0);
}

TEST_F (EditorFixture, StoreWhileArmedThenRecall)
{
    press (280, 370); // arm
    press (165, 500); // treadle: off, still armed
    EXPECT_TRUE (editor->isWriteArmed());
    EXPECT_EQ (raw (processor, "on"), 0.0f);
    press (170, 370); // slot C stores and disarms
    EXPECT_FALSE (editor->isWriteArmed());
    EXPECT_TRUE (processor.isPresetFilled (2));
    EXPECT_EQ (processor.currentPreset, 2);

    press (165, 500); // on again
    setPlain (processor, "mix", 90.0f);
    press (170, 370); // recall C
    EXPECT_EQ (raw (processor, "on"), 0.0f);
    EXPECT_EQ (raw (processor, "mix"), 50.0f);

    press (280, 370); // arm, then cancel: nothing stored
    press (280, 370);
    press (80, 370);
    EXPECT_FALSE (processor.isPresetFilled (0));
}

TEST_F (EditorFixture, DragLawClampsAndComesBack)
{
    setPlain (processor, "mix", 90.0f);
    ParameterEvents events (processor);
    editor->mouseDown (mouseAt (*editor, 165, 320));
    EXPECT_EQ (events.begins, 0); // a press on the knob changes nothing

    struct Step
    {
        int y;
        float mix;
    };
    const Step steps[] = {
        { 319, 90.6f }, { 270, 100.0f }, { 303, 100.0f }, // 17 px up is 100.2: still clamped
        { 304, 99.6f }, { 320, 90.0f },  { 500, 1.0f },   { 455, 9.0f },
    };
    for (const auto& s : steps)
    {
        editor->mouseDrag (mouseAt (*editor, 900, s.y)); // x is ignored, outside the window too
        EXPECT_NEAR (raw (processor, "mix"), s.mix, 0.006f) << "y " << s.y;
    }
    editor->mouseUp (mouseAt (*editor, 165, 455));
    EXPECT_EQ (events.begins, (int) std::size (steps));
    EXPECT_EQ (events.ends, (int) std::size (steps));

    editor->mouseDrag (mouseAt (*editor, 165, 100)); // not dragging any more
    EXPECT_NEAR (raw (processor, "mix"), 9.0f, 0.006f);
}

TEST_F (EditorFixture, DoubleClickResetsTheMixOnTheKnobOnly)
{
    setPlain (processor, "mix", 80.0f);
    editor->mouseDoubleClick (mouseAt (*editor, 100, 320, 2));
    EXPECT_EQ (raw (processor, "mix"), 80.0f);
    editor->mouseDoubleClick (mouseAt (*editor, 165, 320, 2));
    EXPECT_EQ (raw (processor, "mix"), 50.0f);
}

TEST (EditorUpdates, TreadleTickSequence)
{
    QARVENAudioProcessor p;
    setPlain (p, "on", 0.0f);
    QARVENAudioProcessorEditor e (p);
    EXPECT_EQ (e.getTreadleAmount(), 0.0f); // opens settled
    e.tick();
    EXPECT_EQ (e.getTreadleAmount(), 0.0f);

    setPlain (p, "on", 1.0f);
    std::vector<float> seen;
    for (int tick = 1; tick <= 19; ++tick)
    {
        e.tick();
        seen.push_back (e.getTreadleAmount());
    }
    EXPECT_FLOAT_EQ (seen[0], 0.35f);
    EXPECT_FLOAT_EQ (seen[1], 0.5775f); // the lamp lights here, at the 2nd tick
    EXPECT_FLOAT_EQ (seen[2], 0.725375f);
    EXPECT_LE (seen[0], 0.5f);
    EXPECT_NE (seen[16], 1.0f);
    EXPECT_LT (std::abs (1.0f - seen[16]), 0.001f); // 17th within 0.001
    EXPECT_EQ (seen[17], 1.0f);                     // 18th exact
    EXPECT_EQ (seen[18], 1.0f);

    // Reversal mid-movement continues from where it stands.
    setPlain (p, "on", 0.0f);
    e.tick();
    e.tick();
    setPlain (p, "on", 1.0f);
    const float before = e.getTreadleAmount();
    e.tick();
    EXPECT_FLOAT_EQ (e.getTreadleAmount(), before + (1.0f - before) * 0.35f);
}

TEST (EditorUpdates, ChangesFromAnyThreadRepaintSafelyAfterDeletion)
{
    QARVENAudioProcessor p;
    auto editor = std::make_unique<QARVENAudioProcessorEditor> (p);

    // Host automation from another thread while the editor exists...
    std::thread automation ([&p] {
        for (int i = 0; i < 100; ++i)
            setPlain (p, "mix", 1.0f + (float) i);
    });
    automation.join();
    // ...then the editor goes away before its queued repaints are delivered,
    // and a new one opens: the old messages come due and must touch nothing
    // (under AddressSanitizer, a freed editor would be reported), and the new
    // editor gets exactly the repaint of its own next change.
    editor.reset();
    QARVENAudioProcessorEditor next (p);
    auto* recorder = new RepaintRecorder();
    next.setCachedComponentImage (recorder); // the editor owns it
    next.setVisible (true);
    pumpMessages();
    recorder->areas.clear();
    setPlain (p, "mix", 42.0f);
    pumpMessages();
    EXPECT_EQ (recorder->count ({}), 1);
}

TEST (EditorUpdates, RepaintRequestsOfAParameterChangeAndTheTreadle)
{
    QARVENAudioProcessor p;
    QARVENAudioProcessorEditor e (p);
    auto* recorder = new RepaintRecorder();
    e.setCachedComponentImage (recorder); // the editor owns it
    e.setVisible (true);
    pumpMessages();
    recorder->areas.clear();

    for (int tick = 0; tick < 5; ++tick) // settled: ticks ask for nothing
        e.tick();
    EXPECT_TRUE (recorder->areas.empty());

    e.mouseDown (mouseAt (e, 165, 500));   // treadle: "on" off
    EXPECT_TRUE (recorder->areas.empty()); // the press itself repaints nothing
    pumpMessages();
    // The listener's posted message asks for one whole repaint. The editor's
    // own timer may also have ticked during the pump on a slow machine; the
    // movement is the same whoever ticks, so the counts below cover both.
    EXPECT_EQ (recorder->count ({}), 1);

    for (int tick = 0; tick < 20; ++tick)
        e.tick();
    const juce::Rectangle<int> treadle (8, 394, 314, 242), lamp (151, 28, 28, 28);
    EXPECT_EQ (recorder->count (treadle), 18);
    EXPECT_EQ (recorder->count (lamp), 17);
    EXPECT_EQ ((int) recorder->areas.size(), 36);
    EXPECT_EQ (e.getTreadleAmount(), 0.0f);
}

TEST (EditorUpdates, EveryHostChangePostsOneWholeRepaint)
{
    QARVENAudioProcessor p;
    QARVENAudioProcessorEditor e (p);
    auto* recorder = new RepaintRecorder();
    e.setCachedComponentImage (recorder);
    e.setVisible (true);
    pumpMessages();
    recorder->areas.clear();

    std::thread host ([&p] {
        for (int i = 0; i < 100; ++i)
            setPlain (p, "mix", 1.0f + (float) i * 0.5f);
    });
    host.join();
    pumpMessages();
    EXPECT_EQ (recorder->count ({}), 100);
    EXPECT_EQ ((int) recorder->areas.size(), 100);
}
