// SPDX-License-Identifier: AGPL-3.0-or-later
// The three parameters as a host sees them: order, ranges, defaults, texts.
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The processor owns the parameter, so the reference is valid only while that processor lives.
juce::RangedAudioParameter& param (QARVENAudioProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return *param;
}
} // namespace

// The order is part of what is tested: the stress tests pick parameters by index 0 to 2, and hosts
// list them in this order.
TEST (Parameters, RegisteredInTableOrderWithTheirClassesAndHints)
{
    QARVENAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 3);

    // The casts check the concrete classes and give access to members the base class lacks, such
    // as the choices and the range. The size is asserted above so that the three indices exist.
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (params[0]);
    auto* on = dynamic_cast<juce::AudioParameterBool*> (params[1]);
    auto* mix = dynamic_cast<juce::AudioParameterFloat*> (params[2]);
    ASSERT_TRUE (mode && on && mix);

    EXPECT_EQ (mode->getParameterID(), "mode");
    EXPECT_EQ (on->getParameterID(), "on");
    EXPECT_EQ (mix->getParameterID(), "mix");
    EXPECT_EQ (mode->getName (32), "Mode");
    EXPECT_EQ (on->getName (32), "On");
    EXPECT_EQ (mix->getName (32), "Mix");
    // The casts give the three pointers one common type, which the braced list needs for its
    // element type to be deduced.
    for (auto* hp : { static_cast<juce::RangedAudioParameter*> (mode), static_cast<juce::RangedAudioParameter*> (on),
                      static_cast<juce::RangedAudioParameter*> (mix) })
    {
        EXPECT_EQ (hp->getVersionHint(), 1);
        EXPECT_TRUE (hp->isAutomatable());
        EXPECT_FALSE (hp->isMetaParameter());
        EXPECT_FALSE (hp->isOrientationInverted());
        EXPECT_EQ (hp->getLabel(), "");
        EXPECT_EQ (hp->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }

    EXPECT_EQ (mode->choices, juce::StringArray ({ "1", "2", "3", "4" }));
    EXPECT_EQ (mix->range.start, 1.0f);
    EXPECT_EQ (mix->range.end, 100.0f);
    EXPECT_EQ (mix->range.interval, 0.01f);
    EXPECT_EQ (mix->range.skew, 1.0f);
}

// The raw values are in plain units, the parameters' own defaults in 0 to 1. Mode's default is
// index 1 of 0 to 3, so 1/3, and its text is "2" because the choices count from 1. Mix spans 1 to
// 100, so 50 becomes (50 - 1) / (100 - 1) = 49/99.
TEST (Parameters, DefaultsInPlainAndNormalisedForm)
{
    QARVENAudioProcessor p;
    EXPECT_EQ (p.apvts.getRawParameterValue ("mode")->load(), 1.0f);
    EXPECT_EQ (p.apvts.getRawParameterValue ("on")->load(), 1.0f);
    EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 50.0f);

    EXPECT_FLOAT_EQ (param (p, "mode").getDefaultValue(), 1.0f / 3.0f);
    EXPECT_EQ (param (p, "on").getDefaultValue(), 1.0f);
    EXPECT_FLOAT_EQ (param (p, "mix").getDefaultValue(), 49.0f / 99.0f);

    EXPECT_EQ (param (p, "mode").getCurrentValueAsText(), "2");
    EXPECT_EQ (param (p, "on").getCurrentValueAsText(), "On");
    EXPECT_EQ (param (p, "mix").getCurrentValueAsText(), "50.00");
}

TEST (Parameters, NormalisedValuesMapToPlainValues)
{
    struct Case
    {
        const char* id;
        float normalised;
        float plain;
    };
    // Values between steps snap to the nearest: mode at 0.5 is 0.5 * 3 = 1.5, which rounds to
    // index 2, and "on" at 0.4 falls to 0. Mix at 0 gives 1, since its range does not start at
    // zero.
    const Case cases[] = {
        { "mix", 0.0f, 1.0f },  { "mix", 1.0f, 100.0f }, { "mix", 49.0f / 99.0f, 50.0f },
        { "mode", 0.0f, 0.0f }, { "mode", 1.0f, 3.0f },  { "mode", 0.5f, 2.0f },
        { "on", 0.0f, 0.0f },   { "on", 1.0f, 1.0f },    { "on", 0.4f, 0.0f },
    };
    for (const auto& c : cases)
    {
        // A new processor per case starts from the defaults, so no case depends on the one before
        // it.
        QARVENAudioProcessor p;
        param (p, c.id).setValueNotifyingHost (c.normalised);
        EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue (c.id)->load(), c.plain) << c.id << " at " << c.normalised;
    }
}

// Typed text becomes a normalised value and that value becomes text again; the parameter itself is
// not changed. "12.345 %" is read as 12.345 without its unit and shown with two decimals as 12.35,
// and "7" counts as on because it is not zero.
TEST (Parameters, TextsShownAndAccepted)
{
    struct Case
    {
        const char* id;
        const char* typed;
        const char* shown; // text of the value the typed text gives
    };
    const Case cases[] = {
        { "mix", "75.5", "75.50" }, { "mix", "12.345 %", "12.35" }, { "mix", "1", "1.00" }, { "on", "yes", "On" },
        { "on", "TRUE", "On" },     { "on", "off", "Off" },         { "on", "no", "Off" },  { "on", "0", "Off" },
        { "on", "7", "On" },        { "mode", "3", "3" },           { "mode", "1", "1" },   { "mode", "4", "4" },
    };
    for (const auto& c : cases)
    {
        QARVENAudioProcessor p;
        auto& prm = param (p, c.id);
        const float v = prm.getValueForText (c.typed);
        EXPECT_EQ (prm.getText (v, 64), c.shown) << c.id << " typed " << c.typed;
    }
}

TEST (Parameters, ModeTextSelectsItsIndex)
{
    QARVENAudioProcessor p;
    auto& mode = param (p, "mode");
    // The text is matched against the choices, not taken as an index: "3" is the third choice,
    // index 2, which is 2/3 normalised and 2 as the raw value.
    mode.setValueNotifyingHost (mode.getValueForText ("3"));
    EXPECT_EQ (p.apvts.getRawParameterValue ("mode")->load(), 2.0f);
}
