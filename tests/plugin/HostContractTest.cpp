// SPDX-License-Identifier: AGPL-3.0-or-later
// What the host asks the processor and the fixed answers it must get.
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Each set in a list becomes one bus, in list order. An empty list therefore gives a side with no
// bus at all, which is a different layout from one bus whose set is disabled; the layout cases
// below test both.
juce::AudioProcessor::BusesLayout layoutOf (std::vector<Set> ins, std::vector<Set> outs)
{
    juce::AudioProcessor::BusesLayout layout;
    for (auto& s : ins)
        layout.inputBuses.add (s);
    for (auto& s : outs)
        layout.outputBuses.add (s);
    return layout;
}
} // namespace

TEST (HostContract, AnswersTheFixedQuestions)
{
    QARVENAudioProcessor p;
    EXPECT_EQ (p.getName(), "QARVEN");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.1);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.currentPreset, -1);
}

TEST (HostContract, OneProgramWhoseSelectionIsIgnored)
{
    QARVENAudioProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 1);
    // Index 3 lies beyond the single program. The call must leave the current program at 0, and
    // renaming is ignored in the same way.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // The VST3 program list needs a name for its one program; no other index has one.
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getProgramName (5), "");
    p.changeProgramName (0, "Renamed");
    EXPECT_EQ (p.getProgramName (0), "Default");
}

// Moves the three parameters away from their defaults first: mode to its last choice, "on" to off,
// mix to its maximum of 100. The tail must not follow any of them, not even when the effect is
// off.
TEST (HostContract, TailIsFixedWhateverTheSettings)
{
    QARVENAudioProcessor p;
    p.apvts.getParameter ("mode")->setValueNotifyingHost (1.0f);
    p.apvts.getParameter ("on")->setValueNotifyingHost (0.0f);
    p.apvts.getParameter ("mix")->setValueNotifyingHost (1.0f);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.1);
}

TEST (HostContract, BusesAreOneStereoInputAndOneStereoOutput)
{
    QARVENAudioProcessor p;
    // The counts are asserted first because getBus returns null for an index without a bus, and
    // the checks below dereference its result.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    EXPECT_FALSE (p.canAddBus (true));
    EXPECT_FALSE (p.canRemoveBus (false));
}

// The host's question goes through checkBusesLayoutSupported, which compares the number of buses
// before it asks the processor about the channel sets. The case without an input bus is thus
// refused by its count, the other refusals by their sets.
TEST (HostContract, OnlyStereoInStereoOutIsAccepted)
{
    struct Case
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };
    const Case cases[] = {
        { "stereo/stereo", layoutOf ({ Set::stereo() }, { Set::stereo() }), true },
        { "mono/stereo", layoutOf ({ Set::mono() }, { Set::stereo() }), false },
        { "stereo/mono", layoutOf ({ Set::stereo() }, { Set::mono() }), false },
        { "disabled/stereo", layoutOf ({ Set::disabled() }, { Set::stereo() }), false },
        { "stereo/disabled", layoutOf ({ Set::stereo() }, { Set::disabled() }), false },
        { "no input bus", layoutOf ({}, { Set::stereo() }), false },
        { "5.1/5.1", layoutOf ({ Set::create5point1() }, { Set::create5point1() }), false },
        { "quad/stereo", layoutOf ({ Set::quadraphonic() }, { Set::stereo() }), false },
    };
    QARVENAudioProcessor p;
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (c.layout), c.accepted) << c.name;
}

TEST (HostContract, CreatesItsEditorAtTheFixedSize)
{
    QARVENAudioProcessor p;
    // createEditor hands ownership to the caller. The pointer is declared after the processor so
    // that the editor, which refers to the processor, is destroyed first.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (dynamic_cast<QARVENAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 330);
    EXPECT_EQ (editor->getHeight(), 648);
    EXPECT_FALSE (editor->isResizable());
}

// Without prepareToPlay the block must come back as it went in, and releasing, resetting and
// saving the state must still work.
TEST (HostContract, HostCallsBeforePrepareAreHarmless)
{
    QARVENAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 64);
    // A new AudioBuffer's samples are uninitialised, so the one sample written here is the one
    // compared after processing.
    buffer.setSample (0, 3, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 3), 0.5f);
    p.releaseResources();
    p.reset();
    juce::MemoryBlock state;
    p.getStateInformation (state);
    EXPECT_GT (state.getSize(), 9u);
}
