// What a misbehaving plug-in upstream or a broken automation lane can send:
// NaN and infinite samples, and non-finite parameter values, through the VST3
// interface. Each damaged run is played beside a clean one on a second
// instance with the same settings. The plug-in takes a non-finite sample as
// 0.0 and ignores a non-finite parameter value, so the clean run (the damaged
// samples replaced by 0.0; for a parameter, what the framework delivers of the
// value, or no change) is the exact answer: both instances hold the same bits
// in every memory from the damaged block on, and their outputs must be equal
// bit for bit, not merely close.
#include "HostedPlugin.h"

#include <cstring>
#include <functional>
#include <limits>
#include <optional>

using namespace host_testing;

namespace
{
constexpr int modeIndex = 0, onIndex = 1, mixIndex = 2;
constexpr int block = HostedPlugin::blockSize;
constexpr int oneSecond = (int) HostedPlugin::rate / block;
constexpr int damagedBlock = oneSecond;        // the damage arrives after 1 s
constexpr int totalBlocks = damagedBlock + 1 + oneSecond; // and 1 s is played after it

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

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
// version of it in `reference`), and damageParameter sets the parameters of both.
struct SideBySide
{
    HostedPlugin damaged, clean;
    juce::Random noise { 11 };
    juce::AudioBuffer<float> out { 2, block }, reference { 2, block };

    ::testing::AssertionResult play (const OnPattern& pattern,
                                     const std::function<void (juce::AudioBuffer<float>&)>& damageAudio,
                                     const std::function<void (HostedPlugin& damaged, HostedPlugin& clean)>& damageParameter)
    {
        for (auto* p : { &damaged, &clean })
        {
            p->setParameter (modeIndex, 2.0f / 3.0f);
            p->setParameter (mixIndex, (70.0f - 1.0f) / 99.0f);
        }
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

            damaged.instance().processBlock (out, midi);
            clean.instance().processBlock (reference, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    const float a = out.getSample (ch, i), b = reference.getSample (ch, i);
                    if (! std::isfinite (a))
                        return ::testing::AssertionFailure() << "non-finite output " << a << " in block " << k;
                    if (std::memcmp (&a, &b, sizeof a) != 0)
                        return ::testing::AssertionFailure() << "block " << k << ", channel " << ch << ", sample " << i
                                                             << ": " << a << " vs " << b;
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
    for (auto [valueName, value] : { std::pair { "NaN", kNaN }, { "+inf", kInf }, { "-inf", -kInf } })
        for (auto [where, index] : { std::pair { "first", 0 }, { "middle", block / 2 }, { "last", block - 1 } })
            for (int ch : { 0, 1 })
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
    return cases;
}

void zeroNonFinite (juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                b.setSample (ch, i, 0.0f);
}
} // namespace

TEST (NonFiniteInput, DamagedSamplesCountAsSilenceOnEveryPath)
{
    for (const auto& pattern : kOnPatterns)
        for (const auto& d : audioDamage())
        {
            SCOPED_TRACE (d.name + ", " + pattern.name);
            SideBySide run;
            // The clean instance gets the same block with the damage replaced by 0.0.
            const auto damageAndRemember = [&] (juce::AudioBuffer<float>& b) {
                d.audio (b);
                run.reference.makeCopyOf (b);
                zeroNonFinite (run.reference);
            };
            EXPECT_TRUE (run.play (pattern, damageAndRemember, [] (HostedPlugin&, HostedPlugin&) {}));
        }
}

// The host's normalised value goes through the framework's parameter objects
// before the plug-in reads it. They clamp an infinite value to the end of the
// range, a real setting, and snap a NaN "mode" to the first choice; a NaN "on"
// or "mix" reaches the plug-in as it is and must be ignored there. The clean
// instance gets what the framework makes of the value, or nothing.
TEST (NonFiniteInput, NonFiniteParameterValuesAreIgnoredOrClamped)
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
            EXPECT_TRUE (run.play (pattern, [] (auto&) {}, [&c] (HostedPlugin& damaged, HostedPlugin& clean) {
                damaged.setParameter (c.index, c.sent);
                if (c.delivered)
                    clean.setParameter (c.index, *c.delivered);
            }));
        }
}
