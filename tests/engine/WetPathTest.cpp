// SPDX-License-Identifier: AGPL-3.0-or-later
// The wet path's two orders of work agree: tiles whose delay reads are taken
// ahead of the serial chain, its stages a sample apart, against the same
// tiles sample by sample (write, read, chain), on every instruction set this
// processor runs. Fed directly, so the values a host block never brings
// (NaN, infinities, subnormals, huge ones) reach the chain too.
#include "engine/QARVENEngine.h"
#include "support/EngineMemories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace testing_support;

namespace
{
float wild (juce::Random& rng)
{
    switch (rng.nextInt (40))
    {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return rng.nextBool() ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        case 2: return (rng.nextFloat() - 0.5f) * 1e-38f; // subnormal or nearly
        case 3: return (rng.nextFloat() - 0.5f) * 1e30f;
        case 4: return -0.0f;
        default: return (rng.nextFloat() - 0.5f) * 2.0f;
    }
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }
} // namespace

TEST (WetPath, ReadsAheadGiveWhatSampleBySampleGives)
{
    const auto tables = kernels::available();
    for (const auto* table : tables)
        for (double rate : { 8000.0, 44100.0, 48000.0, 192000.0 })
            for (bool wildValues : { false, true })
            {
                SCOPED_TRACE (std::string (table->name) + " at " + std::to_string (rate) + (wildValues ? ", wild values" : ", noise"));
                ASSERT_TRUE (kernels::use (*table));
                QARVENEngine ahead, serial;
                serial.options.readsAhead = false;
                for (auto* e : { &ahead, &serial })
                {
                    e->prepare (rate, 512);
                    // A glide from the second mode's depth to past the deepest,
                    // so that some tiles' reads reach their own writes.
                    e->wet.depthTarget *= 4.0f;
                    e->wet.rateTarget = 0.8f;
                }
                juce::Random rng (7);
                for (int block = 0; block < 12; ++block)
                {
                    // 4 to 2048 oversampled samples: tiles full and short.
                    const int n = 4 * (1 + rng.nextInt (512));
                    std::vector<float> l ((size_t) n), r ((size_t) n);
                    for (int i = 0; i < n; ++i)
                    {
                        l[(size_t) i] = wildValues ? wild (rng) : rng.nextFloat() - 0.5f;
                        r[(size_t) i] = wildValues ? wild (rng) : rng.nextFloat() - 0.5f;
                    }
                    auto l2 = l, r2 = r;
                    {
                        const juce::ScopedNoDenormals noDenormals;
                        ahead.processWet (l.data(), r.data(), n);
                        serial.processWet (l2.data(), r2.data(), n);
                    }
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (sameBits (l[(size_t) i], l2[(size_t) i]) && sameBits (r[(size_t) i], r2[(size_t) i]))
                            << "block " << block << ", sample " << i << ": " << l[(size_t) i] << ", " << r[(size_t) i] << " vs "
                            << l2[(size_t) i] << ", " << r2[(size_t) i];
                }
                std::vector<float> a, b;
                forEachChainMemory (ahead, [&a] (const char*, float x) { a.push_back (x); });
                forEachChainMemory (serial, [&b] (const char*, float x) { b.push_back (x); });
                forEachControlAndDelayedSample (ahead, [&a] (const char*, float x) { a.push_back (x); });
                forEachControlAndDelayedSample (serial, [&b] (const char*, float x) { b.push_back (x); });
                ASSERT_EQ (a.size(), b.size());
                for (size_t k = 0; k < a.size(); ++k)
                    ASSERT_TRUE (sameBits (a[k], b[k])) << "memory " << k;
                EXPECT_EQ (phasesOf (ahead), phasesOf (serial));
            }
    kernels::use (*tables.back());
}

// The tiles are as long as the shortest delay allows, in fours, with room
// for the read's step back: at 8 kHz 84 oversampled samples (the shortest
// delay is 89.6), from 44.1 kHz on the whole 256.
TEST (WetPath, TileLengthFollowsTheShortestDelay)
{
    for (const auto& [rate, tile] : { std::pair { 1234.5678, 8 }, { 8000.0, 84 }, { 22050.0, 240 }, { 44100.0, 256 }, { 192000.0, 256 } })
    {
        QARVENEngine e;
        e.prepare (rate, 64);
        EXPECT_EQ (e.wet.tileLength, tile) << rate;
    }
}
