// SPDX-License-Identifier: AGPL-3.0-or-later
// The saved-state block and the four preset slots.
#include "state/StateBlock.h"
#include "support/ProcessorHelpers.h"
#include "support/StateHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// Checks that the processor saves its state as an exact byte block, takes such a block back, and
// keeps four preset slots inside it. The tests build state text, wrap it with makeBlock and feed
// it to a processor, then judge the result by the raw parameter values, the filled flags and a
// newly saved block. Comparing whole saved blocks before and after a call is how they show that
// nothing changed. No processor is shared between tests, so their order does not matter.
const std::string kNewInstanceText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QARVEN><PARAM id=\"mix\" value=\"50.0\"/>"
                                     "<PARAM id=\"mode\" value=\"1.0\"/><PARAM id=\"on\" value=\"1.0\"/><presets>"
                                     "<slot index=\"0\" filled=\"0\"/><slot index=\"1\" filled=\"0\"/><slot index=\"2\" filled=\"0\"/>"
                                     "<slot index=\"3\" filled=\"0\"/></presets></QARVEN>";

// Returns the plain value, such as 37.5 for mix, not the normalised 0 to 1 one. The id must exist,
// because the pointer is used unchecked.
float raw (QARVENAudioProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

// Puts the given text after three valid parameters, so a test can vary the slots alone. With no
// text the root has no presets child.
std::string withPresets (const std::string& presets)
{
    return header()
           + "<QARVEN><PARAM id=\"mix\" value=\"50.0\"/><PARAM id=\"mode\" value=\"1.0\"/>"
             "<PARAM id=\"on\" value=\"1.0\"/>"
           + presets + "</QARVEN>";
}
} // namespace

TEST (StateBlock, NewInstanceSavesTheExactBlock)
{
    QARVENAudioProcessor p;
    const auto block = saveState (p);
    // 284 is 4 bytes of magic, 4 of length, 275 of text and a closing zero. Both sizes are
    // asserted first because the checks below read up to index 283.
    ASSERT_EQ (kNewInstanceText.size(), 275u);
    ASSERT_EQ (block.getSize(), 284u);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // Compared as bytes so the order in memory is fixed: these four are the little-endian form of
    // 0x21324356.
    const juce::uint8 magic[] = { 0x56, 0x43, 0x32, 0x21 };
    EXPECT_EQ (std::memcmp (bytes, magic, 4), 0);
    // The stored length counts the text without its closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), 275u);
    EXPECT_EQ (std::string ((const char*) bytes + 8, 275), kNewInstanceText);
    EXPECT_EQ (bytes[283], 0);
}

TEST (StateBlock, StoredSlotIsWrittenInPropertyOrder)
{
    QARVENAudioProcessor p;
    setPlain (p, "mode", 2.0f);
    p.storePreset (0);
    const auto text = stateText (saveState (p));
    // Slots write mode and on as whole numbers but mix with a decimal, unlike the PARAM elements,
    // where mode reads 1.0.
    EXPECT_NE (text.indexOf ("<slot index=\"0\" filled=\"1\" mode=\"2\" on=\"1\" mix=\"50.0\"/>"), -1) << text;
}

TEST (StateBlock, RoundTripRestoresParametersAndSlots)
{
    QARVENAudioProcessor source;
    // Slot 1 takes mix 37.5, mode 3 and on 1; slot 3 takes 80, 3 and 0. Mode then goes to 0, so
    // the live parameters match neither slot.
    setPlain (source, "mix", 37.5f);
    setPlain (source, "mode", 3.0f);
    source.storePreset (1);
    setPlain (source, "on", 0.0f);
    setPlain (source, "mix", 80.0f);
    source.storePreset (3);
    setPlain (source, "mode", 0.0f);
    const auto block = saveState (source);

    QARVENAudioProcessor target;
    // Slot 2 is empty in the source, so a restore that merged instead of replacing would leave it
    // filled here.
    target.storePreset (2);
    ASSERT_EQ (target.currentPreset, 2);
    restoreState (target, block);

    EXPECT_EQ (target.currentPreset, 2); // not part of the state
    EXPECT_EQ (raw (target, "mode"), 0.0f);
    EXPECT_EQ (raw (target, "on"), 0.0f);
    EXPECT_EQ (raw (target, "mix"), 80.0f);
    EXPECT_FALSE (target.isPresetFilled (0));
    EXPECT_TRUE (target.isPresetFilled (1));
    EXPECT_FALSE (target.isPresetFilled (2));
    EXPECT_TRUE (target.isPresetFilled (3));
    EXPECT_EQ (saveState (target), block);

    // Restored properties are text; a recall converts them back exactly.
    target.recallPreset (1);
    // Exact equality is intended, since 37.5 has to survive the trip through text without
    // rounding.
    EXPECT_EQ (raw (target, "mix"), 37.5f);
    EXPECT_EQ (raw (target, "mode"), 3.0f);
    EXPECT_EQ (raw (target, "on"), 1.0f);
    EXPECT_EQ (target.currentPreset, 1);
}

TEST (PresetSlots, FilledFlagsAndNodeCreation)
{
    QARVENAudioProcessor p;
    EXPECT_FALSE (p.isPresetFilled (2));
    p.storePreset (2);
    EXPECT_TRUE (p.isPresetFilled (2));
    EXPECT_EQ (p.currentPreset, 2);

    const auto before = saveState (p);
    // An index beyond the four slots counts as not filled rather than as an error.
    EXPECT_FALSE (p.isPresetFilled (7));
    EXPECT_EQ (saveState (p), before); // a query adds nothing
    // Unlike the query, slotNode creates the node it does not find, so the four children become
    // five.
    p.slotNode (7);
    EXPECT_EQ (p.presetsNode().getNumChildren(), 5);
}

TEST (PresetSlots, RecallClampsAndDefaults)
{
    struct Case
    {
        const char* name;
        std::string slot;
        float mode, on, mix;
    };
    // Expected values are in the order mode, on, mix. Mode is held to 0 to 3 and mix to 1 to 100,
    // so mix 0 gives 1 and mode 9 gives 3; missing or unreadable values give 1, 1 and 50.
    const Case cases[] = {
        { "all missing", "<slot index=\"0\" filled=\"1\"/>", 1.0f, 1.0f, 50.0f },
        { "mix 0", "<slot index=\"0\" filled=\"1\" mode=\"0\" on=\"0\" mix=\"0\"/>", 0.0f, 0.0f, 1.0f },
        { "mix 250, mode 9", "<slot index=\"0\" filled=\"1\" mode=\"9\" on=\"1\" mix=\"250\"/>", 3.0f, 1.0f, 100.0f },
        { "mode -4", "<slot index=\"0\" filled=\"1\" mode=\"-4\" on=\"0\" mix=\"12.5\"/>", 0.0f, 0.0f, 12.5f },
        { "mix not a number", "<slot index=\"0\" filled=\"1\" mix=\"nan\"/>", 1.0f, 1.0f, 50.0f },
        { "first duplicate counts", "<slot index=\"0\" filled=\"1\" mode=\"2\"/><slot index=\"0\" filled=\"1\" mode=\"3\"/>", 2.0f, 1.0f,
          50.0f },
    };
    for (const auto& c : cases)
    {
        QARVENAudioProcessor p;
        setPlain (p, "mode", 2.0f);
        setPlain (p, "on", 0.0f);
        setPlain (p, "mix", 70.0f);
        restoreState (p, makeBlock (withPresets ("<presets>" + c.slot + "</presets>")));
        ASSERT_TRUE (p.isPresetFilled (0)) << c.name;
        p.recallPreset (0);
        EXPECT_EQ (raw (p, "mode"), c.mode) << c.name;
        EXPECT_EQ (raw (p, "on"), c.on) << c.name;
        EXPECT_EQ (raw (p, "mix"), c.mix) << c.name;
        EXPECT_EQ (p.currentPreset, 0) << c.name;
    }
}

TEST (PresetSlots, RecallMakesGesturesAndNotifiesOnlyOnChange)
{
    // One counter listens to all parameters, so its numbers are sums. It is declared before the
    // processor and therefore outlives it.
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        int changes = 0, gestureBegins = 0, gestureEnds = 0;
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override { ++(starting ? gestureBegins : gestureEnds); }
    } counter;

    QARVENAudioProcessor p;
    for (auto* param : p.getParameters())
        param->addListener (&counter);

    p.storePreset (0);
    p.recallPreset (0); // same values: gestures but no changes
    EXPECT_EQ (counter.gestureBegins, 3);
    EXPECT_EQ (counter.gestureEnds, 3);
    EXPECT_EQ (counter.changes, 0);

    setPlain (p, "mix", 20.0f);
    // Setting mix to 20 has itself been counted as a change, so that count is cleared. The gesture
    // counts run on: 3 from the first recall and 3 from the second make 6, while only mix changes
    // back.
    counter.changes = 0;
    p.recallPreset (0);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_EQ (counter.gestureBegins, 6);
    for (auto* param : p.getParameters())
        param->removeListener (&counter);
}

TEST (StateBlock, RejectedBlocksChangeNothing)
{
    const auto good = withPresets ("<presets><slot index=\"0\" filled=\"1\" mode=\"3\" on=\"0\" mix=\"20.0\"/></presets>");
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    // Eight bytes hold the magic and the length but no text.
    auto truncated = makeBlock (good);
    truncated.setSize (8);
    // Offset 8 is the first text byte, so the text ends at once although the length field promises
    // more.
    auto zeroAt8 = makeBlock (good);
    static_cast<char*> (zeroAt8.getData())[8] = 0;

    // The second argument of makeBlock sets the length field and the third the magic, so each can
    // disagree with the text. The cut case carries half the text but declares its full size.
    const Case cases[] = {
        { "fewer than 9 bytes", truncated },
        { "empty", juce::MemoryBlock() },
        { "wrong magic", makeBlock (good, {}, 0x12345678) },
        { "magic in the wrong byte order", makeBlock (good, {}, 0x56433221) },
        { "length 0", makeBlock (good, 0) },
        { "negative length", makeBlock (good, -5) },
        { "zero byte at offset 8", zeroAt8 },
        { "malformed XML", makeBlock (header() + "<QARVEN><PARAM id=\"mix\" value=\"5\"></QARVEN>") },
        { "not XML at all", makeBlock ("garbage") },
        { "cut inside the text", makeBlock (good.substr (0, good.size() / 2), (juce::int64) good.size()) },
        // A lead byte promising three more bytes right before the end made the
        // framework's parser read past the data.
        { "broken UTF-8 at the end", makeBlock (header() + "<QARVEN>x\xf0") },
        { "invalid UTF-8 in a value", makeBlock (withPresets ("<presets><slot index=\"0\" filled=\"\xff\"/></presets>")) },
    };

    for (const auto& c : cases)
    {
        QARVENAudioProcessor p;
        // The state is moved away from a new instance's, so a rejected block that reset everything
        // to defaults would show up as well.
        setPlain (p, "mix", 64.0f);
        p.storePreset (1);
        const auto before = saveState (p);
        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (saveState (p), before) << c.name;
        EXPECT_EQ (raw (p, "mix"), 64.0f) << c.name;
    }
    QARVENAudioProcessor p;
    const auto before = saveState (p);
    // A null pointer has to be refused even though the size given with it looks valid.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (saveState (p), before);
}

TEST (StateBlock, Utf8CheckIsStrict)
{
    struct Case
    {
        const char* text;
        bool wellFormed;
    };
    const Case cases[] = {
        { "plain ascii", true },
        { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8", true }, // 2, 3 and 4 byte forms
        { "stops at the zero\0\xff", true },
        { "\xdb\x36", false },         // lead byte without its continuation
        { "\x80", false },             // stray continuation byte
        { "\xc0\xaf", false },         // overlong
        { "\xed\xa0\x80", false },     // surrogate
        { "\xf4\x90\x80\x80", false }, // above U+10FFFF
        { "cut \xe2\x82", false },     // sequence cut by the end
        { "\xf0\0\0\0", false },       // zero inside a sequence
    };
    for (const auto& c : cases)
    {
        // strlen stops at the first zero, so the case naming a zero gets 2 more bytes, 17 + 2 =
        // 19, which brings the bad byte behind the zero into range. The minimum of 4 does the same
        // for the last case, where strlen gives 1 but the three zeros must count as input.
        const int n = (int) std::strlen (c.text) + (std::strstr (c.text, "zero") != nullptr ? 2 : 0);
        EXPECT_EQ (StateBlock::isWellFormedUtf8 (c.text, juce::jmax (n, 4)), c.wellFormed) << c.text;
    }
}

TEST (StateBlock, AcceptedOddBlocks)
{
    // Length larger than the data: the text is cut to the bytes present.
    {
        QARVENAudioProcessor p;
        restoreState (p, makeBlock (withPresets (""), 100000));
        EXPECT_FALSE (p.isPresetFilled (0));
        EXPECT_EQ (p.presetsNode().getNumChildren(), 0);
    }
    // No presets child: all slots empty, and the next save has none until a store.
    {
        QARVENAudioProcessor p;
        // Fills a slot first, so the restore has something to remove.
        p.storePreset (0);
        restoreState (p, makeBlock (withPresets ("")));
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE (p.isPresetFilled (i));
        EXPECT_EQ (stateText (saveState (p)).indexOf ("presets"), -1);
        p.storePreset (2);
        // The store creates the presets node again with slot 2 as its first child; the lower slots
        // are not filled in before it.
        EXPECT_NE (stateText (saveState (p)).indexOf ("<presets><slot index=\"2\" filled=\"1\""), -1);
    }
    // Another root name is taken over as it is.
    {
        QARVENAudioProcessor p;
        restoreState (p, makeBlock (header() + "<OTHER><PARAM id=\"mix\" value=\"10.0\"/></OTHER>"));
        EXPECT_EQ (raw (p, "mix"), 10.0f);
        EXPECT_TRUE (stateText (saveState (p)).contains ("<OTHER>"));
    }
    // A value that reads as NaN gives the parameter its default instead of NaN.
    {
        QARVENAudioProcessor p;
        // Both start away from their defaults, so 50 and 1 below cannot be values that were merely
        // left alone.
        setPlain (p, "mix", 20.0f);
        setPlain (p, "mode", 3.0f);
        restoreState (p, makeBlock (header() + "<QARVEN><PARAM id=\"mix\" value=\"nan\"/><PARAM id=\"mode\" value=\"-nan\"/></QARVEN>"));
        EXPECT_EQ (raw (p, "mix"), 50.0f);
        EXPECT_EQ (raw (p, "mode"), 1.0f);
    }
    // A slot without index never matches; out-of-range parameter values clamp.
    {
        QARVENAudioProcessor p;
        restoreState (p, makeBlock (header()
                                    + "<QARVEN><PARAM id=\"mix\" value=\"250\"/><PARAM id=\"mode\" value=\"-3\"/>"
                                      "<presets><slot filled=\"1\"/></presets></QARVEN>"));
        EXPECT_EQ (raw (p, "mix"), 100.0f);
        EXPECT_EQ (raw (p, "mode"), 0.0f);
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE (p.isPresetFilled (i));
    }
}
