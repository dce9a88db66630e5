// SPDX-License-Identifier: AGPL-3.0-or-later
// The audio thread must neither allocate nor lock, on any path.
#include "support/ProcessorHelpers.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

using namespace testing_support;

#define SKIP_WITHOUT_HOOKS()                                                                                                               \
 if (! RealtimeGuard::available())                                                                                                         \
 GTEST_SKIP() << "allocation hooks are left out of sanitizer builds"

TEST (Realtime, GuardSeesAllocationsAndLocks)
{
    SKIP_WITHOUT_HOOKS();
    RealtimeGuard guard;
    std::vector<float> v (100);
    asm volatile("" : : "r"(v.data()) : "memory"); // keep the allocation
    juce::CriticalSection cs;
    {
        const juce::ScopedLock sl (cs);
    }
    EXPECT_GE (guard.allocations(), 1u);
    EXPECT_GE (guard.locks(), 1u);
}

TEST (Realtime, ProcessBlockNeitherAllocatesNorLocks)
{
    SKIP_WITHOUT_HOOKS();
    for (int announced : { 64, 512 })
        for (int mode = 0; mode < 4; ++mode)
            for (bool on : { true, false })
            {
                QARVENAudioProcessor p;
                p.prepareToPlay (48000.0, announced);
                setPlain (p, "mode", (float) mode);
                setPlain (p, "on", on ? 1.0f : 0.0f);
                setPlain (p, "mix", 80.0f);
                // Long enough for the largest block, 3 * 512 + 5 = 1541 samples.
                auto audio = makeSignal (5000, 48000.0);
                juce::MidiBuffer midi;

                // Block sizes within, at and beyond the announced size, and empty.
                for (int block : { 1, 17, announced, 3 * announced + 5, 0 })
                {
                    // The view points into audio's memory from sample 0 and copies nothing. It is
                    // made before the guard, so that only processBlock is counted.
                    juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, 0, block);
                    RealtimeGuard guard;
                    p.processBlock (view, midi);
                    EXPECT_EQ (guard.allocations(), 0u) << "block " << block << " mode " << mode << " on " << on;
                    EXPECT_EQ (guard.locks(), 0u) << "block " << block << " mode " << mode << " on " << on;
                }
            }
}

// A host may still call processBlock after releasing, and that path must not allocate its buffers
// again.
TEST (Realtime, ReleaseThenProcessStaysAllocationFree)
{
    SKIP_WITHOUT_HOOKS();
    QARVENAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    p.releaseResources();
    auto audio = makeSignal (256, 44100.0);
    juce::MidiBuffer midi;
    RealtimeGuard guard;
    p.processBlock (audio, midi);
    EXPECT_EQ (guard.allocations(), 0u);
}

TEST (Realtime, RestingPathNeitherAllocatesNorLocks)
{
    SKIP_WITHOUT_HOOKS();
    QARVENAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto audio = makeSignal (48000, 48000.0);
    juce::MidiBuffer midi;
    // One second of signal gets the wet path going first, outside the guard, so that the silence
    // below has something to bring to rest.
    processInBlocks (p, audio, 512);
    juce::AudioBuffer<float> silence (2, 512);
    // Through the moment of rest (about 0.45 s in) and on.
    RealtimeGuard guard;
    // 100 blocks of 512 samples are about 1.07 s at 48 kHz, so more than half of them come after
    // the moment of rest.
    for (int k = 0; k < 100; ++k)
    {
        // processBlock writes its output into the same buffer, so without clearing it each time
        // the decaying output would be fed back as input.
        silence.clear();
        p.processBlock (silence, midi);
    }
    // Without this check the zero counts could come from the active path alone, with the resting
    // one never reached.
    EXPECT_TRUE (p.engine.wetAtRest);
    EXPECT_EQ (guard.allocations(), 0u);
    EXPECT_EQ (guard.locks(), 0u);
}

// Automation at its worst: mode, mix, "on" and the host's bypass all change
// at every block, at every block size and one longer than announced. The
// parameters are set between the blocks, as the framework delivers a host's
// changes (its listener call holds a lock of its own); no editor is open.
TEST (Realtime, AutomationEveryBlockNeitherAllocatesNorLocks)
{
    SKIP_WITHOUT_HOOKS();
    QARVENAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto audio = makeSignal (4096, 48000.0);
    juce::MidiBuffer midi;
    const float mixes[] = { 2.09f, 30.28f, 50.0f, 100.0f };
    int k = 0;
    for (int block : { 1, 17, 64, 512, 1536 })
        for (int repeat = 0; repeat < 16; ++repeat, ++k)
        {
            setPlain (p, "mode", (float) (k % 4));
            setPlain (p, "mix", mixes[k % 4]);
            setPlain (p, "on", (k / 2) % 2 == 0 ? 1.0f : 0.0f);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, 0, block);
            RealtimeGuard guard;
            if (k % 3 == 0)
                p.processBlockBypassed (view, midi);
            else
                p.processBlock (view, midi);
            EXPECT_EQ (guard.allocations(), 0u) << "block " << block << " change " << k;
            EXPECT_EQ (guard.locks(), 0u) << "block " << block << " change " << k;
        }
}
