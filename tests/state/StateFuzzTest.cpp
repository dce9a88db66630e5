// SPDX-License-Identifier: AGPL-3.0-or-later
// Random state blocks: nothing may crash, a rejected block changes nothing and
// an accepted one leaves every parameter in range.
#include "support/ProcessorHelpers.h"
#include "state/StateBlock.h"
#include "support/Environment.h"
#include "support/StateHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
int fuzzIterations() { return intFromEnvironment ("QARVEN_FUZZ_ITERATIONS", 100000); }

// Oracle of the block format, written from the format itself.
bool formatAccepts (const juce::MemoryBlock& b)
{
    // Eight header bytes, a four-byte tag and a four-byte length, must be followed by at least one
    // byte of text.
    if (b.getSize() < 9)
        return false;
    const auto* bytes = static_cast<const juce::uint8*> (b.getData());
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356u)
        return false;
    // The length is read as signed, so 0x80000000 comes out negative and is refused below together
    // with zero.
    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return false;
    // A length beyond the end of the block is cut to the bytes present, not refused: in a 100-byte
    // block a length of 0x7fffffff gives n = 92. A shorter length leaves the bytes after it out of
    // the parse.
    const auto n = (int) juce::jmin ((juce::int64) length, (juce::int64) b.getSize() - 8);
    // XML must be valid UTF-8; the parser must never see anything else.
    if (! StateBlock::isWellFormedUtf8 ((const char*) bytes + 8, n))
        return false;
    // Any well-formed XML counts, whatever its root tag or attributes, so an accepted block may
    // still hold nonsense values.
    return juce::parseXML (juce::String::fromUTF8 ((const char*) bytes + 8, n)) != nullptr;
}

juce::MemoryBlock mutate (juce::Random& rng, const std::vector<juce::MemoryBlock>& seeds)
{
    // A copy, so the seeds stay intact for later iterations. The pointer taken next goes stale
    // once b is resized or inserted into.
    auto b = seeds[(size_t) rng.nextInt ((int) seeds.size())];
    auto* bytes = static_cast<juce::uint8*> (b.getData());
    const int size = (int) b.getSize();
    switch (rng.nextInt (7))
    {
        case 0: // flip a few bytes
            // One to four flips. The mask is never zero, so each flip really changes its byte.
            for (int k = 1 + rng.nextInt (4); --k >= 0;)
                bytes[rng.nextInt (size)] ^= (juce::uint8) (1 + rng.nextInt (255));
            break;
        case 1: // truncate
            // The new size runs from 0 to size - 1, so at least one byte goes and the block can
            // end inside the header or be empty.
            b.setSize ((size_t) rng.nextInt (size));
            break;
        case 2: // splice the head of one block onto the tail of another
        {
            const auto& other = seeds[(size_t) rng.nextInt ((int) seeds.size())];
            // Both stay below their block's size, so the tail has at least one byte. With a cut of
            // 8 or more the first block's length field survives and may no longer fit the spliced
            // text.
            const int cut = rng.nextInt (size), from = rng.nextInt ((int) other.getSize());
            juce::MemoryBlock spliced (bytes, (size_t) cut);
            spliced.append (static_cast<const char*> (other.getData()) + from, other.getSize() - (size_t) from);
            return spliced;
        }
        case 3: // random bytes, sometimes behind a valid header
        {
            juce::MemoryBlock r ((size_t) rng.nextInt (64));
            for (size_t i = 0; i < r.getSize(); ++i)
                static_cast<juce::uint8*> (r.getData())[i] = (juce::uint8) rng.nextInt (256);
            if (rng.nextBool() && r.getSize() >= 8)
                std::memcpy (r.getData(), bytes, 8);
            return r;
        }
        case 4: // damage the length field
        {
            // The text area is size - 8 bytes: size - 9 drops its last byte, while size claims 8
            // too many.
            const juce::int32 lengths[] = { 0, -1, 1, 8, size - 9, size, 0x7fffffff, (juce::int32) 0x80000000 };
            const auto length = lengths[rng.nextInt (8)];
            std::memcpy (bytes + 4, &length, 4);
            break;
        }
        case 5: // replace a digit inside the text by something odd
        {
            const char* odd[] = { "nan", "inf", "-inf", "1e39", "-0", "", "999999999999", "abc", "\"" };
            auto text = stateText (b);
            // The search starts past the first 8 characters; jmax keeps the bound given to nextInt
            // positive. With no digit from there on the result is -1 and the text stays as it was.
            const int at = text.indexOfAnyOf ("0123456789", 8 + rng.nextInt (juce::jmax (1, size - 9)));
            if (at > 0)
                text = text.replaceSection (at, 1, odd[rng.nextInt (9)]);
            // Replacements differ in length from the one digit they displace ("12" can become
            // "1e392"), so the block is built anew instead of patched in place.
            return makeBlock (text.substring (text.indexOf ("<")).toStdString());
        }
        default: // insert random bytes
        {
            juce::MemoryBlock r ((size_t) (1 + rng.nextInt (8)));
            for (size_t i = 0; i < r.getSize(); ++i)
                static_cast<juce::uint8*> (r.getData())[i] = (juce::uint8) rng.nextInt (256);
            // An insertion before offset 8 shifts the header fields; a later one only lengthens
            // the text.
            b.insert (r.getData(), r.getSize(), (size_t) rng.nextInt (size));
            break;
        }
    }
    return b;
}

::testing::AssertionResult parametersInRange (QARVENAudioProcessor& p)
{
    const float mode = p.apvts.getRawParameterValue ("mode")->load();
    const float on = p.apvts.getRawParameterValue ("on")->load();
    const float mix = p.apvts.getRawParameterValue ("mix")->load();
    // Each range is tested as a negated "inside", so NaN, for which every comparison is false,
    // fails too.
    if (! (mode >= 0.0f && mode <= 3.0f && mode == std::floor (mode)))
        return ::testing::AssertionFailure() << "mode " << mode;
    if (! (on == 0.0f || on == 1.0f))
        return ::testing::AssertionFailure() << "on " << on;
    if (! (mix >= 1.0f && mix <= 100.0f))
        return ::testing::AssertionFailure() << "mix " << mix;
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (StateFuzz, MutatedBlocksNeverCrashOrCorrupt)
{
    // Seeds: a new instance, filled slots with odd values, and text-typed slots.
    std::vector<juce::MemoryBlock> seeds;
    {
        QARVENAudioProcessor p;
        seeds.push_back (saveState (p));
        setPlain (p, "mix", 37.5f);
        setPlain (p, "mode", 3.0f);
        p.storePreset (0);
        setPlain (p, "on", 0.0f);
        p.storePreset (3);
        seeds.push_back (saveState (p));
        seeds.push_back (makeBlock (header()
                                    + "<QARVEN><PARAM id=\"mix\" value=\"12\"/><presets><slot index=\"1\" "
                                      "filled=\"1\" mode=\"2\" on=\"0\" mix=\"99.5\"/></presets></QARVEN>"));
    }

    QARVENAudioProcessor p;
    // The fixed seed repeats the same sequence of blocks, so a failing iteration number can be
    // reproduced.
    juce::Random rng (20261213);
    const int iterations = fuzzIterations();
    int accepted = 0;
    auto before = saveState (p);

    for (int i = 0; i < iterations; ++i)
    {
        const auto block = mutate (rng, seeds);
        // Decided by the oracle alone, because setStateInformation returns no verdict.
        const bool shouldAccept = formatAccepts (block);
        p.setStateInformation (block.getData(), (int) block.getSize());
        auto after = saveState (p);

        if (! shouldAccept)
        {
            // Nothing is restored on this path: the state still equals before, which stays valid
            // for the next block.
            ASSERT_EQ (after, before) << "iteration " << i << " changed the state with a rejected block";
            continue;
        }
        ++accepted;
        ASSERT_TRUE (parametersInRange (p)) << "iteration " << i << ": " << stateText (block);
        const int slot = rng.nextInt (4);
        if (p.isPresetFilled (slot))
        {
            // Recalling a slot brings its stored values into the parameters, which the check above
            // has not covered.
            p.recallPreset (slot);
            ASSERT_TRUE (parametersInRange (p)) << "iteration " << i << " after recall: " << stateText (block);
        }
        // Back to a known state so later mutations start from the real format.
        restoreState (p, seeds[(size_t) (i % (int) seeds.size())]);
        // Taken again after the restore, or the next rejected block would be compared with an
        // outdated state.
        before = saveState (p);
    }
    RecordProperty ("iterations", iterations);
    RecordProperty ("accepted", accepted);
    std::cout << "[ fuzz     ] " << iterations << " blocks, " << accepted << " accepted\n";
    // Guards against mutations so destructive that the accepted path hardly runs: 100000
    // iterations need more than 5000 accepted blocks.
    EXPECT_GT (accepted, iterations / 20);
}
