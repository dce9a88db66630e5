// SPDX-License-Identifier: AGPL-3.0-or-later
// What a misbehaving plug-in upstream or a broken automation lane can send:
// NaN, infinite and absurdly large samples, and non-finite parameter values,
// through the VST3 interface. Each damaged run is played beside a clean one
// on a second instance with the same settings. The plug-in takes a sample
// beyond 2^20 in magnitude, or not finite, as 0.0 and ignores a non-finite
// parameter value, so the clean run (those samples replaced by 0.0; for a
// parameter, what the framework delivers of the value, or no change) is the
// exact answer: both instances hold the same bits in every memory from the
// damaged block on, and their outputs must be equal bit for bit, not merely
// close. Where the audio is damaged, the frozen engine given the clean input
// must agree too, and it does the same beside silences long enough for the
// plug-in to rest.
#include "HostedPlugin.h"
#include "support/ReferenceEngine.h"

#include <cfloat>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>

using namespace host_testing;

namespace
{
constexpr int modeIndex = 0, onIndex = 1, mixIndex = 2;
constexpr int block = HostedPlugin::blockSize;
constexpr int oneSecond = (int) HostedPlugin::rate / block;
constexpr int damagedBlock = oneSecond;                   // the damage arrives after 1 s
constexpr int totalBlocks = damagedBlock + 1 + oneSecond; // and 1 s is played after it

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
constexpr float kBound = 1048576.0f; // 2^20: larger magnitudes count as damaged
const float kAboveBound = std::nextafter (kBound, kInf);

// The settings both instances play with, and the plain values the plug-in
// reads from them (the frozen engine takes plain values).
constexpr float kModeNormalised = 2.0f / 3.0f, kModePlain = 2.0f;
constexpr float kMixNormalised = (70.0f - 1.0f) / 99.0f;
float mixPlain()
{
    juce::AudioParameterFloat mix ({ "mix", 1 }, "Mix", juce::NormalisableRange<float> (1.0f, 100.0f, 0.01f, 1.0f), 50.0f);
    return mix.convertFrom0to1 (kMixNormalised);
}

// Which blocks run with "on" off.
struct OnPattern
{
    const char* name;
    std::function<bool (int blockIndex)> on;
};

const std::vector<OnPattern> kOnPatterns {
    { "on throughout", [] (int) { return true; } },
    { "off throughout", [] (int) { return false; } },
    { "off for the damaged block, on after", [] (int k) { return k != damagedBlock; } },
    { "on for the damaged block, off after", [] (int k) { return k <= damagedBlock; } },
};

// Plays the two instances side by side. At the damaged block, damageAudio
// changes the damaged instance's input (and may set the clean instance's
// version of it in `reference`), and damageParameter sets the parameters of
// both. With an oracle, the frozen engine plays the clean input as well.
struct SideBySide
{
    HostedPlugin damaged, clean;
    std::optional<reference::ReferenceEngine> oracle;
    juce::Random noise { 11 };
    juce::AudioBuffer<float> out { 2, block }, reference { 2, block }, frozen { 2, block };

    explicit SideBySide (bool withOracle = false)
    {
        if (withOracle)
            oracle.emplace().prepareToPlay (HostedPlugin::rate, block);
    }

    ::testing::AssertionResult play (const OnPattern& pattern, const std::function<void (juce::AudioBuffer<float>&)>& damageAudio,
                                     const std::function<void (HostedPlugin& damaged, HostedPlugin& clean)>& damageParameter)
    {
        for (auto* p : { &damaged, &clean })
        {
            p->setParameter (modeIndex, kModeNormalised);
            p->setParameter (mixIndex, kMixNormalised);
        }
        const float mix = mixPlain();
        juce::MidiBuffer midi;
        for (int k = 0; k < totalBlocks; ++k)
        {
            for (auto* p : { &damaged, &clean })
                p->setParameter (onIndex, pattern.on (k) ? 1.0f : 0.0f);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    reference.setSample (ch, i, noise.nextFloat() - 0.5f);
            out.makeCopyOf (reference);
            if (k == damagedBlock)
            {
                damageAudio (out);
                damageParameter (damaged, clean);
            }
            frozen.makeCopyOf (reference);

            damaged.instance().processBlock (out, midi);
            clean.instance().processBlock (reference, midi);
            if (oracle)
                oracle->processBlock (frozen, kModePlain, pattern.on (k) ? 1.0f : 0.0f, mix);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    const float a = out.getSample (ch, i), b = reference.getSample (ch, i), c = frozen.getSample (ch, i);
                    if (! std::isfinite (a))
                        return ::testing::AssertionFailure() << "non-finite output " << a << " in block " << k;
                    if (std::memcmp (&a, &b, sizeof a) != 0 || (oracle && std::memcmp (&a, &c, sizeof a) != 0))
                        return ::testing::AssertionFailure()
                               << "block " << k << ", channel " << ch << ", sample " << i << ": " << a << " vs " << b
                               << (oracle ? " (clean), " : "") << (oracle ? std::to_string (c) + " (frozen engine)" : "");
                }
        }
        return ::testing::AssertionSuccess();
    }
};

struct Damage
{
    std::string name;
    std::function<void (juce::AudioBuffer<float>&)> audio;
};

std::vector<Damage> audioDamage()
{
    std::vector<Damage> cases;
    const std::pair<const char*, float> values[] = {
        { "NaN", kNaN },
        { "+inf", kInf },
        { "-inf", -kInf },
        { "+2^20 (kept)", kBound },
        { "-2^20 (kept)", -kBound },
        { "just above 2^20", kAboveBound },
        { "1e38", 1e38f },
        { "+FLT_MAX", FLT_MAX },
        { "-FLT_MAX", -FLT_MAX },
    };
    // Non-finite values at each end of the block and in the middle; the
    // magnitudes, which the same scan finds, in the middle.
    for (auto [valueName, value] : values)
        for (auto [where, index] : { std::pair { "first", 0 }, { "middle", block / 2 }, { "last", block - 1 } })
            for (int ch : { 0, 1 })
                if (! std::isfinite (value) || index == block / 2)
                    cases.push_back ({ std::string (valueName) + " at the " + where + " sample of channel " + std::to_string (ch),
                                       [=, v = value, i = index] (auto& b) { b.setSample (ch, i, v); } });
    cases.push_back ({ "a whole block of NaN", [] (auto& b) {
                          for (int ch = 0; ch < 2; ++ch)
                              juce::FloatVectorOperations::fill (b.getWritePointer (ch), kNaN, block);
                      } });
    cases.push_back ({ "NaN and infinities mixed with finite samples", [] (auto& b) {
                          for (int i = 0; i < block; i += 3)
                              b.setSample (i % 2, i, i % 9 == 0 ? kNaN : (i % 2 ? kInf : -kInf));
                      } });
    for (auto [valueName, value] : { std::pair { "2^20 (kept)", kBound }, { "FLT_MAX", FLT_MAX } })
        for (auto [channels, first, last] : { std::tuple { "both channels", 0, 1 }, { "channel 1", 1, 1 } })
            cases.push_back ({ std::string ("a whole block of alternating +/-") + valueName + " in " + channels,
                               [=, v = value, f = first, l = last] (auto& b) {
                                   for (int ch = f; ch <= l; ++ch)
                                       for (int i = 0; i < block; ++i)
                                           b.setSample (ch, i, i % 2 ? -v : v);
                               } });
    return cases;
}

// What the plug-in makes of a damaged block: 0.0 for every sample that is
// not finite or lies beyond the bound.
void zeroDamaged (juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! (std::abs (b.getSample (ch, i)) <= kBound))
                b.setSample (ch, i, 0.0f);
}
} // namespace

TEST (DamagedInput, DamagedSamplesCountAsSilenceOnEveryPath)
{
    for (const auto& pattern : kOnPatterns)
        for (const auto& d : audioDamage())
        {
            SCOPED_TRACE (d.name + ", " + pattern.name);
            SideBySide run (true);
            // The clean instance gets the same block with the damage replaced by 0.0.
            const auto damageAndRemember = [&] (juce::AudioBuffer<float>& b) {
                d.audio (b);
                run.reference.makeCopyOf (b);
                zeroDamaged (run.reference);
            };
            EXPECT_TRUE (run.play (pattern, damageAndRemember, [] (HostedPlugin&, HostedPlugin&) {}));
        }
}

// The host's normalised value goes through the framework's parameter objects
// before the plug-in reads it. They clamp an infinite value to the end of the
// range, a real setting, and snap a NaN "mode" to the first choice; a NaN "on"
// or "mix" reaches the plug-in as it is and must be ignored there. The clean
// instance gets what the framework makes of the value, or nothing.
TEST (DamagedInput, NonFiniteParameterValuesAreIgnoredOrClamped)
{
    struct Case
    {
        const char* name;
        int index;
        float sent;
        std::optional<float> delivered; // normalised; none: the change is left out
    };
    const Case cases[] = {
        { "mode", modeIndex, kNaN, 0.0f }, { "mode", modeIndex, kInf, 1.0f }, { "mode", modeIndex, -kInf, 0.0f },
        { "on", onIndex, kNaN, {} },       { "on", onIndex, kInf, 1.0f },     { "on", onIndex, -kInf, 0.0f },
        { "mix", mixIndex, kNaN, {} },     { "mix", mixIndex, kInf, 1.0f },   { "mix", mixIndex, -kInf, 0.0f },
    };
    for (const auto& c : cases)
        for (const auto& pattern : kOnPatterns)
        {
            SCOPED_TRACE (std::string (c.name) + " = " + std::to_string (c.sent) + ", " + pattern.name);
            // A bad "on" replaces the pattern's value for one block (the
            // pattern sets it again after); left out, the switch must not move.
            if (c.index == onIndex && pattern.on (damagedBlock) != pattern.on (damagedBlock - 1))
                continue;
            SideBySide run;
            EXPECT_TRUE (run.play (
                pattern, [] (auto&) {},
                [&c] (HostedPlugin& damaged, HostedPlugin& clean) {
                    damaged.setParameter (c.index, c.sent);
                    if (c.delivered)
                        clean.setParameter (c.index, *c.delivered);
                }));
        }
}

// The resting path through the VST3 interface: bursts of noise between
// silences long enough for the plug-in to rest (about 0.45 s at 48 kHz), sound
// returning inside a block, settings changed during silence; every sample as
// the frozen engine gives it.
TEST (DamagedInput, SilencesBetweenSoundAsTheFrozenEngine)
{
    HostedPlugin plugin;
    reference::ReferenceEngine oracle;
    oracle.prepareToPlay (HostedPlugin::rate, block);
    plugin.setParameter (modeIndex, kModeNormalised);
    plugin.setParameter (mixIndex, kMixNormalised);
    float mode = kModePlain, mix = mixPlain();
    juce::Random rng (5);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> out (2, block), frozen (2, block);
    int k = 0;
    for (int burst = 0; burst < 6; ++burst)
    {
        const int soundBlocks = 10 + rng.nextInt (100), silentBlocks = 500 + rng.nextInt (500);
        const int returnsAt = rng.nextInt (block);
        if (burst == 3)
        {
            plugin.setParameter (modeIndex, 0.0f);
            plugin.setParameter (mixIndex, 1.0f);
            mode = 0.0f, mix = 100.0f;
        }
        for (int j = 0; j < soundBlocks + silentBlocks; ++j, ++k)
        {
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    out.setSample (ch, i, j < soundBlocks && (j > 0 || i >= returnsAt) ? rng.nextFloat() - 0.5f : 0.0f);
            frozen.makeCopyOf (out);
            plugin.instance().processBlock (out, midi);
            oracle.processBlock (frozen, mode, 1.0f, mix);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (out.getReadPointer (ch), frozen.getReadPointer (ch), sizeof (float) * block), 0)
                    << "block " << k << ", channel " << ch;
        }
    }
}
