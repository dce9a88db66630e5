// SPDX-License-Identifier: AGPL-3.0-or-later
// The host's own bypass, as a DAW's bypass button or a control surface sets
// it: the parameter the framework's VST3 client adds (flagged as the bypass)
// on the built bundle. A bypassed block must be the input delayed by the
// latency the plug-in reports, since the host goes on compensating it; and
// bypassing, "on" off and processing in any order must leave the timing
// where the frozen engine has it with "on" off for the bypassed blocks.
#include "HostedPlugin.h"
#include "support/ReferenceEngine.h"

#include <cstring>
#include <vector>

using namespace host_testing;

namespace
{
constexpr int block = HostedPlugin::blockSize;
constexpr int onIndex = 1;

juce::AudioProcessorParameter& hostBypass (HostedPlugin& p)
{
    auto* bypass = p.instance().getBypassParameter();
    if (bypass == nullptr)
        throw std::runtime_error ("the host sees no bypass parameter");
    return *bypass;
}

void setNow (juce::AudioProcessorParameter& parameter, float value)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
}

juce::AudioBuffer<float> noiseBlock (juce::Random& random)
{
    juce::AudioBuffer<float> b (2, block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            b.setSample (ch, i, random.nextFloat() - 0.5f);
    return b;
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }
} // namespace

TEST (HostBypass, BypassedBlocksAreTheInputDelayedByTheReportedLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        HostedPlugin p (rate);
        // Four parameters as before: the three and the host's bypass.
        ASSERT_EQ (p.instance().getParameters().size(), 4) << rate;
        // The oversampler's filters delay by the same number of host samples
        // at every rate (the README gives it).
        const int latency = p.instance().getLatencySamples();
        ASSERT_EQ (latency, 61) << rate;
        setNow (hostBypass (p), 1.0f);

        juce::Random random (5);
        std::vector<float> in[2];
        juce::MidiBuffer midi;
        for (int k = 0; k < 8; ++k)
        {
            auto buffer = noiseBlock (random);
            for (int ch = 0; ch < 2; ++ch)
                in[ch].insert (in[ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
            p.instance().processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    const int at = k * block + i;
                    const float want = at < latency ? 0.0f : in[ch][(size_t) (at - latency)];
                    ASSERT_TRUE (sameBits (buffer.getSample (ch, i), want))
                        << rate << " Hz, channel " << ch << ", sample " << at << ": " << buffer.getSample (ch, i) << " for " << want;
                }
        }
    }
}

// Blocks bypassed by the host, with "on" off, processing, and both at once,
// in an order that visits every switch between them; the frozen engine plays
// the same input with "on" off wherever either is.
TEST (HostBypass, SwitchingPathsKeepsTheDryTiming)
{
    struct Step
    {
        bool bypassed, on;
    };
    const Step steps[] = { { false, true }, { true, true },   { false, true }, { false, false }, { true, false },
                           { true, true },  { false, false }, { true, true },  { false, true } };
    HostedPlugin p;
    reference::ReferenceEngine frozen;
    frozen.prepareToPlay (HostedPlugin::rate, block);
    juce::Random random (9);
    juce::MidiBuffer midi;
    int k = 0;
    for (const auto& step : steps)
    {
        setNow (hostBypass (p), step.bypassed ? 1.0f : 0.0f);
        p.setParameter (onIndex, step.on ? 1.0f : 0.0f);
        for (int repeat = 0; repeat < 40; ++repeat, ++k) // long enough for the glides and the latency to show
        {
            auto buffer = noiseBlock (random);
            juce::AudioBuffer<float> expected (buffer);
            p.instance().processBlock (buffer, midi);
            frozen.processBlock (expected, 1.0f, step.on && ! step.bypassed ? 1.0f : 0.0f, 50.0f);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    ASSERT_TRUE (sameBits (buffer.getSample (ch, i), expected.getSample (ch, i)))
                        << "block " << k << " (bypassed " << step.bypassed << ", on " << step.on << "), channel " << ch << ", sample " << i;
        }
    }
}
