// SPDX-License-Identifier: AGPL-3.0-or-later
// Damaged component and controller streams, restored through the VST3
// interface of the built plug-in as hosts do: every restore returns promptly,
// leaves finite parameters in range and audio finite, keeps the plug-in's
// settings when only the framework's trailer is damaged, and either leaves the
// saved state byte-identical or accepts a state that saves and restores as itself.
#include "HostedPlugin.h"
#include "support/Environment.h"

#include <cstring>
#include <iostream>

using namespace host_testing;

namespace
{
int fuzzIterations() { return testing_support::intFromEnvironment ("QARVEN_HOST_FUZZ_ITERATIONS", 20000); }

juce::uint64 readLE64 (const juce::MemoryBlock& b, size_t at)
{
    return juce::ByteOrder::littleEndianInt64 (juce::addBytesToPointer (b.getData(), at));
}

void writeLE64 (juce::MemoryBlock& b, size_t at, juce::uint64 v)
{
    v = juce::ByteOrder::swapIfBigEndian (v);
    b.copyFrom (&v, at, sizeof v);
}

// How many leading bytes the framework's wrapper passes on to the plug-in:
// those before the trailer when its identifier is there and its size fits,
// otherwise all of them. Written from the stream format, not from the code.
size_t bytesForPlugin (const juce::MemoryBlock& d)
{
    const auto size = d.getSize();
    if (size >= (size_t) trailerFrame
        && std::memcmp (juce::addBytesToPointer (d.getData(), size - identifierSize), "JUCEPrivateData", identifierSize) == 0)
    {
        const auto privateSize = readLE64 (d, size - identifierSize - 8);
        if (privateSize <= size - trailerFrame)
            return (size_t) (size - privateSize - trailerFrame);
    }
    return size;
}

bool privateDataUsed (const juce::MemoryBlock& d) { return bytesForPlugin (d) != d.getSize(); }

struct Damaged
{
    juce::MemoryBlock bytes;
    const juce::MemoryBlock* seed; // the state it was made from
};

class Damager
{
public:
    explicit Damager (const std::vector<juce::MemoryBlock>& s)
        : seeds (s)
    {
    }

    Damaged next()
    {
        const auto& seed = seeds[(size_t) rng.nextInt ((int) seeds.size())];
        auto b = seed;
        auto* bytes = static_cast<juce::uint8*> (b.getData());
        const int size = (int) b.getSize(), block = blockBytes (seed);
        auto flip = [&] (int from, int to) {
            for (int k = 1 + rng.nextInt (4); --k >= 0;)
                bytes[from + rng.nextInt (to - from)] ^= (juce::uint8) (1 + rng.nextInt (255));
        };

        switch (rng.nextInt (7))
        {
            case 0: flip (0, block); break;
            case 1: flip (block, size); break;
            case 2: // the block's length field or the private data's size field
                if (rng.nextBool())
                    flip (4, 8);
                else
                    flip (size - identifierSize - 8, size - identifierSize);
                break;
            case 3: // huge and negative sizes
            {
                const juce::uint64 sizes[] = { 0x7fffffffffffffffull,
                                               ~0ull,
                                               0x8000000000000000ull,
                                               0x7fffffffull,
                                               (juce::uint64) - (juce::int64) size,
                                               (juce::uint64) size,
                                               0x100000000ull,
                                               (juce::uint64) rng.nextInt64() };
                const auto v = sizes[rng.nextInt ((int) std::size (sizes))];
                if (rng.nextBool())
                {
                    writeLE64 (b, (size_t) (size - identifierSize - 8), v);
                }
                else
                {
                    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) v);
                    b.copyFrom (&length, 4, 4);
                }
                break;
            }
            case 4: b.setSize ((size_t) rng.nextInt (size)); break;
            case 5: // extension: random bytes, or another state appended
                if (rng.nextBool())
                {
                    for (int k = 1 + rng.nextInt (64); --k >= 0;)
                    {
                        const auto byte = (juce::uint8) rng.nextInt (256);
                        b.append (&byte, 1);
                    }
                }
                else
                {
                    const auto& other = seeds[(size_t) rng.nextInt ((int) seeds.size())];
                    b.append (other.getData(), other.getSize());
                }
                break;
            default: // splice of two states
            {
                const auto& other = seeds[(size_t) rng.nextInt ((int) seeds.size())];
                const int cut = rng.nextInt (size), from = rng.nextInt ((int) other.getSize());
                b.setSize ((size_t) cut);
                b.append (juce::addBytesToPointer (other.getData(), from), other.getSize() - (size_t) from);
                break;
            }
        }
        return { b, &seed };
    }

private:
    const std::vector<juce::MemoryBlock>& seeds;
    juce::Random rng { 20261213 };
};

juce::MemoryBlock head (const juce::MemoryBlock& b, size_t n) { return { b.getData(), juce::jmin (n, b.getSize()) }; }
juce::MemoryBlock tail (const juce::MemoryBlock& b, size_t from)
{
    return { juce::addBytesToPointer (b.getData(), from), b.getSize() - from };
}
} // namespace

TEST (DamagedStateFuzz, ComponentAndControllerStreams)
{
    HostedPlugin plugin;

    // Seeds: saved states with every parameter moved in turn.
    std::vector<juce::MemoryBlock> seeds;
    const float settings[][4] = { { 1.0f / 3.0f, 1.0f, 49.0f / 99.0f, 0.0f },
                                  { 1.0f, 0.0f, 36.5f / 99.0f, 0.0f },
                                  { 0.0f, 1.0f, 0.0f, 1.0f },
                                  { 2.0f / 3.0f, 0.0f, 1.0f, 1.0f } };
    for (const auto& s : settings)
    {
        for (int i = 0; i < 4; ++i)
            plugin.setParameter (i, s[i]);
        ASSERT_TRUE (plugin.processesFiniteBlock());
        seeds.push_back (plugin.componentState());
    }
    // Before each restore the plug-in holds a state none of the seeds has.
    plugin.setParameter (2, 76.0f / 99.0f);
    ASSERT_TRUE (plugin.processesFiniteBlock());
    const auto sentinel = plugin.componentState();

    Damager damager (seeds);
    int accepted = 0, rejected = 0;
    double slowest = 0.0;
    const int iterations = fuzzIterations();

    for (int i = 0; i < iterations; ++i)
    {
        plugin.restoreComponent (sentinel);
        const auto damaged = damager.next();
        const auto& d = damaged.bytes;
        const int path = i % 8;
        const bool controllerStream = path == 7;

        const auto start = juce::Time::getMillisecondCounterHiRes();
        switch (path)
        {
            case 4: plugin.restoreComponent (d, { true, 0 }); break;
            case 5: plugin.restoreComponent (d, { false, 0 }); break;
            case 6: plugin.restoreComponent (d, { true, 1 + i % 16 }); break;
            case 7: plugin.restoreAsHost (*damaged.seed, d); break;
            default: plugin.restoreAsHost (d, {}); break;
        }
        slowest = juce::jmax (slowest, juce::Time::getMillisecondCounterHiRes() - start);

        const auto after = plugin.componentState();
        const auto failure = [&] { return "iteration " + std::to_string (i) + ", path " + std::to_string (path); };

        if (controllerStream)
        {
            ASSERT_TRUE (after == *damaged.seed) << failure();
        }
        else
        {
            // The plug-in's settings survive whatever happened after its block.
            const auto block = (size_t) blockBytes (*damaged.seed);
            if (bytesForPlugin (d) >= block && head (d, block) == head (*damaged.seed, block))
            {
                ASSERT_TRUE (head (after, block) == head (*damaged.seed, block)) << failure();
            }
            // Private data that does not fit is ignored: Bypass stays as it was.
            if (! privateDataUsed (d))
            {
                ASSERT_TRUE (tail (after, (size_t) blockBytes (after)) == tail (sentinel, (size_t) blockBytes (sentinel))) << failure();
            }
        }

        if (after == sentinel)
            ++rejected;
        else
        {
            ++accepted;
            // What was accepted saves and restores as itself.
            plugin.hostRoundTrip();
            ASSERT_TRUE (plugin.componentState() == after) << failure();
        }
        ASSERT_TRUE (plugin.parametersFiniteAndInRange()) << failure();
        ASSERT_TRUE (plugin.processesFiniteBlock()) << failure();
    }

    std::cout << "damaged streams: " << iterations << " restores, " << accepted << " accepted, " << rejected
              << " rejected, slowest restore " << juce::String (slowest, 2) << " ms\n";
    EXPECT_LT (slowest, 1000.0); // a stall, not a speed figure: intact restores take well under a millisecond
}
