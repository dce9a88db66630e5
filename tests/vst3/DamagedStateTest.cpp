// SPDX-License-Identifier: AGPL-3.0-or-later
// Damaged project data handed to the built plug-in through the VST3 interface,
// the way a host restores a saved session: nothing may crash or stall, and the
// plug-in's own settings survive damage to what the framework appends to them.
#include "HostedPlugin.h"

#include <functional>

using namespace host_testing;

namespace
{
// Host parameter indices.
constexpr int modeIndex = 0, onIndex = 1, mixIndex = 2, bypassIndex = 3;

float mixNormalised (float percent) { return (percent - 1.0f) / 99.0f; }

juce::uint8* bytesOf (juce::MemoryBlock& b) { return static_cast<juce::uint8*> (b.getData()); }

// How many reads the framework's tree reader (the same patched source as the
// bundle's) asks of a stream over private data: a reader that checks each
// count against what is left asks a few per byte; one that loops over a
// damaged count asks about two billion.
juce::int64 readsToParse (const juce::MemoryBlock& privateData)
{
    struct CountingStream : juce::MemoryInputStream
    {
        using juce::MemoryInputStream::MemoryInputStream;
        int read (void* destination, int bytes) override
        {
            ++reads;
            return juce::MemoryInputStream::read (destination, bytes);
        }
        juce::int64 reads = 0;
    };
    CountingStream in (privateData, false);
    in.readString(); // "JUCEPrivateData"
    juce::ValueTree::readFromStream (in);
    return in.reads;
}

// The bound: every byte read a few times over, and a few reads besides.
bool boundedReads (const juce::MemoryBlock& privateData)
{
    return readsToParse (privateData) <= 4 * (juce::int64) privateData.getSize() + 64;
}

// The private data at the end of a block: its bytes, then their size and the marker.
juce::MemoryBlock privateDataOf (const juce::MemoryBlock& block)
{
    constexpr size_t marker = 15; // "JUCEPrivateData", unterminated
    const auto* end = static_cast<const char*> (block.getData()) + block.getSize() - marker;
    juce::int64 size;
    std::memcpy (&size, end - sizeof size, sizeof size);
    size = (juce::int64) juce::ByteOrder::swapIfBigEndian ((juce::uint64) size);
    return { end - sizeof size - size, (size_t) size };
}

// The plug-in's block from one stream, then the given private data framed the
// way the framework frames it.
juce::MemoryBlock withPrivateData (const juce::MemoryBlock& stream, const juce::MemoryBlock& privateData)
{
    juce::MemoryOutputStream out;
    out.write (stream.getData(), (size_t) blockBytes (stream));
    out.writeInt64 (0);
    out << privateData;
    out.writeInt64 ((juce::int64) privateData.getSize());
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

juce::MemoryBlock blockOf (const juce::MemoryBlock& stream)
{
    return { stream.getData(), (size_t) juce::jmin (blockBytes (stream), (int) stream.getSize()) };
}

// Mode 4, off, mix 37.5: away from every default.
void changeAwayFromDefaults (HostedPlugin& p)
{
    p.setParameter (modeIndex, 1.0f);
    p.setParameter (onIndex, 0.0f);
    p.setParameter (mixIndex, mixNormalised (37.5f));
    ASSERT_TRUE (p.processesFiniteBlock()); // the component takes the changes with a block
}
} // namespace

TEST (DamagedState, PrivateDataSizeBeyondTheStreamKeepsTheSettingsAndBypass)
{
    HostedPlugin fresh, target;
    auto saved = fresh.componentState();
    ASSERT_EQ (saved.getSize(), 344u);
    ASSERT_EQ (bytesOf (saved)[327], 0x00); // bits 48..55 of the private data's size

    changeAwayFromDefaults (target);
    target.setParameter (bypassIndex, 1.0f);
    ASSERT_TRUE (target.processesFiniteBlock());

    bytesOf (saved)[327] = 0x02;
    target.restoreAsHost (saved, {});

    EXPECT_EQ (target.parameter (modeIndex), fresh.parameter (modeIndex));
    EXPECT_EQ (target.parameter (onIndex), fresh.parameter (onIndex));
    EXPECT_EQ (target.parameter (mixIndex), fresh.parameter (mixIndex));
    EXPECT_EQ (target.parameter (bypassIndex), 1.0f);
    EXPECT_TRUE (blockOf (target.componentState()) == blockOf (saved));
    EXPECT_TRUE (target.processesFiniteBlock());
}

TEST (DamagedState, PropertyCountBeyondTheStreamReturnsPromptlyAndChangesNothing)
{
    HostedPlugin fresh, target;
    auto saved = fresh.componentState();
    ASSERT_EQ (saved.getSize(), 344u);
    ASSERT_EQ (bytesOf (saved)[308], 0x01); // length byte of the private tree's property count
    const auto before = target.componentState();

    bytesOf (saved)[308] = 0x04; // reads a count of about 1.9 billion
    EXPECT_TRUE (boundedReads (privateDataOf (saved)));
    target.restoreAsHost (saved, {});

    EXPECT_TRUE (target.componentState() == before);
    EXPECT_TRUE (target.parametersFiniteAndInRange());
    EXPECT_TRUE (target.processesFiniteBlock());
}

// Private data whose counts, sizes or nesting cannot be real: the reader
// must stop without looping over the counts, reserving the sizes or
// recursing as deep as the data asks.
TEST (DamagedState, ImpossiblePrivateDataIsIgnoredPromptly)
{
    constexpr int huge = 0x7fffffff;
    constexpr int deep = 200000;
    const auto tree = [] (const std::function<void (juce::MemoryOutputStream&)>& body) {
        juce::MemoryOutputStream out;
        out.writeString ("JUCEPrivateData");
        body (out);
        return out.getMemoryBlock();
    };

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "property count", tree ([] (auto& o) {
              o.writeCompressedInt (huge);
              o.writeString ("Bypass");
          }) },
        { "child count", tree ([] (auto& o) {
              o.writeCompressedInt (0);
              o.writeCompressedInt (huge);
          }) },
        { "array length", tree ([] (auto& o) {
              o.writeCompressedInt (1);
              o.writeString ("Bypass");
              o.writeCompressedInt (6);
              o.writeByte (7);
              o.writeCompressedInt (huge);
          }) },
        { "binary size", tree ([] (auto& o) {
              o.writeCompressedInt (1);
              o.writeString ("Bypass");
              o.writeCompressedInt (huge);
              o.writeByte (8);
              o.writeInt64 (0);
          }) },
        { "nested trees", tree ([] (auto& o) {
              for (int i = 0; i < deep; ++i)
              {
                  o.writeCompressedInt (0);
                  o.writeCompressedInt (1);
                  o.writeString ("a");
              }
              o.writeCompressedInt (0);
              o.writeCompressedInt (0);
          }) },
        { "nested arrays", tree ([] (auto& o) {
              o.writeCompressedInt (1);
              o.writeString ("Bypass");
              for (int i = 0; i < deep; ++i)
              {
                  o.writeCompressedInt (6);
                  o.writeByte (7);
                  o.writeCompressedInt (1);
              }
              o.writeCompressedInt (0);
          }) },
    };

    HostedPlugin source, target;
    changeAwayFromDefaults (source);
    const auto saved = source.componentState();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.first);
        const auto& privateData = c.second;
        // Reading is linear in the data (up to a megabyte here); a loop over
        // a damaged count would read for minutes.
        EXPECT_TRUE (boundedReads (privateData));
        target.restoreComponent (withPrivateData (saved, privateData));
        EXPECT_TRUE (blockOf (target.componentState()) == blockOf (saved));
        EXPECT_TRUE (target.processesFiniteBlock());
    }
}

// Hosts hand over streams that hide their size or deliver a few bytes per read.
TEST (DamagedState, StreamsReadInPiecesRestoreTheWholeState)
{
    HostedPlugin source, target;
    changeAwayFromDefaults (source);
    source.setParameter (bypassIndex, 1.0f);
    ASSERT_TRUE (source.processesFiniteBlock());
    const auto saved = source.componentState();

    const std::vector<Vst3TestStream::Options> deliveries { { true, 0 }, { true, 1 }, { true, 7 }, { false, 0 }, { false, 5 } };
    for (const auto& d : deliveries)
    {
        SCOPED_TRACE (juce::String (d.sizeable ? "sized" : "unsized") + ", " + juce::String (d.maxBytesPerRead) + " bytes per read");
        HostedPlugin fresh;
        EXPECT_EQ (fresh.restoreComponent (saved, d), Steinberg::kResultTrue);
        EXPECT_TRUE (fresh.componentState() == saved);
    }
}
