// SPDX-License-Identifier: AGPL-3.0-or-later
// Reliability under what real hosts do: automation from other threads while
// audio runs and the editor repaints, long runs with random everything, and
// odd call sequences.
#include "support/EditorHelpers.h"
#include "support/ProcessorHelpers.h"
#include "support/RealtimeGuard.h"
#include "support/StateHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace testing_support;

namespace
{
// An unset variable gives the fallback. Text that does not start with a number gives 0, as atof
// does, and so a run of no length.
double envSeconds (const char* name, double fallback)
{
    const char* v = std::getenv (name);
    return v != nullptr ? std::atof (v) : fallback;
}

// Every sample finite, normal or zero, and bounded.
::testing::AssertionResult wellFormed (const juce::AudioBuffer<float>& b, int numSamples, float bound)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const float v = b.getSample (ch, i);
            // The finite test is needed besides the bound, because a NaN compares false with any
            // limit and would pass it. Subnormals are refused as well, since arithmetic on them is
            // slow on many processors.
            if (! std::isfinite (v) || std::fpclassify (v) == FP_SUBNORMAL || std::abs (v) > bound)
                return ::testing::AssertionFailure() << "sample " << i << " of channel " << ch << " is " << v;
        }
    return ::testing::AssertionSuccess();
}

// nextFloat lies in 0 to just below 1, so the samples run from -level to just below level: 0.75 at
// level 0.5 gives (1.5 - 1) * 0.5 = 0.25. A level of 0 gives silence.
void fillNoise (juce::AudioBuffer<float>& b, int n, juce::Random& rng, float level)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, (rng.nextFloat() * 2.0f - 1.0f) * level);
}
} // namespace

TEST (Stress, AutomationFromOtherThreadsWhileProcessingAndPainting)
{
    QARVENAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    auto editor = std::make_unique<QARVENAudioProcessorEditor> (p);

    // The two flags are what the threads share besides the processor. The audio thread only ever
    // sets badOutput, so one bad block is remembered until the check after the joins.
    std::atomic<bool> stop { false };
    std::atomic<bool> badOutput { false };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::Random rng (5);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            fillNoise (buffer, 256, rng, 0.5f);
            p.processBlock (buffer, midi);
            if (! wellFormed (buffer, 256, 16.0f))
                badOutput = true;
        }
    });
    std::thread automation ([&] {
        juce::Random rng (6);
        while (! stop.load())
        {
            auto* param = p.getParameters()[rng.nextInt (3)];
            param->setValueNotifyingHost (rng.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // The message thread: the user's mouse, the timer, repaints and painting.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (1000.0 * envSeconds ("QARVEN_STRESS_SECONDS", 3.0));
    // Each thread has its own generator, as juce::Random is not made for sharing between threads.
    // The fixed seeds repeat the values drawn, not the way the threads interleave.
    juce::Random rng (7);
    int frames = 0;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const int x = rng.nextInt (330), y = rng.nextInt (648);
        editor->mouseDown (mouseAt (*editor, x, y));
        editor->mouseDrag (mouseAt (*editor, x, y - rng.nextInt (40)));
        editor->mouseUp (mouseAt (*editor, x, y));
        editor->tick();
        pumpMessages();
        ++frames;
        juce::ignoreUnused (editor->createComponentSnapshot (editor->getLocalBounds(), true, 0.5f));
    }
    // Both threads must be joined before the processor they use goes out of scope, and destroying
    // a thread that is still joinable ends the program. The editor then goes before the processor
    // it refers to.
    stop = true;
    audio.join();
    automation.join();
    editor.reset();
    pumpMessages();
    EXPECT_FALSE (badOutput.load());
    // Shows that the loop really painted alongside the other threads, rather than passing after a
    // few frames.
    EXPECT_GT (frames, 10);
}

TEST (Stress, LongRunWithRandomAutomationBlocksAndRates)
{
    // Ten minutes of audio (about a minute of CPU); the sanitizer runs shorten
    // it with QARVEN_LONG_RUN_SECONDS.
    const double totalSeconds = envSeconds ("QARVEN_LONG_RUN_SECONDS", 600.0);
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 1234.5678, 384000.0 };

    QARVENAudioProcessor p;
    juce::Random rng (42);
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    double audioSeconds = 0.0;
    int preparations = 0;
    size_t allocations = 0;

    while (audioSeconds < totalSeconds)
    {
        const double rate = rates[preparations % 7];
        // Announces 1 to 2048 samples while the blocks below reach 4096, so many blocks are longer
        // than announced.
        p.prepareToPlay (rate, 1 + rng.nextInt (2048));
        ++preparations;
        // A few seconds of base-rate audio per preparation, less at the top rates.
        const double span = juce::jmin (totalSeconds / 7.0, rate > 100000.0 ? 1.0 : 6.0);
        double spent = 0.0;
        int blockCount = 0;
        while (spent < span)
        {
            // About one block in twenty is empty. It adds no time to the span but must still be
            // processed without harm.
            const int n = rng.nextInt (20) == 0 ? 0 : 1 + rng.nextInt (4096);
            if (blockCount++ % 4 == 0)
            {
                auto* param = p.getParameters()[rng.nextInt (3)];
                param->setValueNotifyingHost (rng.nextFloat());
            }
            const float level = rng.nextInt (8) == 0 ? 0.0f : rng.nextFloat();
            fillNoise (buffer, n, rng, level);
            // The view refers to the buffer's own memory, so the processor sees exactly n samples
            // and its output lands where it is checked. It is made before the guard so that its
            // construction is not counted.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
            {
                // The guard's scope holds the processing alone; setting parameters, filling noise
                // and checking samples stay outside the count.
                RealtimeGuard guard;
                p.processBlock (view, midi);
                allocations += guard.allocations() + guard.locks();
            }
            ASSERT_TRUE (wellFormed (view, n, 16.0f)) << "at " << rate << " Hz after " << audioSeconds + spent << " s";
            spent += n / rate;
        }
        audioSeconds += spent;
        // Releasing about half the time lets the next preparation follow both a released and a
        // still prepared processor.
        if (rng.nextBool())
            p.releaseResources();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GE (preparations, 7);
    std::cout << "[ long run ] " << audioSeconds << " s of audio, " << preparations << " preparations\n";
}

TEST (Stress, OddHostCallSequences)
{
    QARVENAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    juce::Random rng (3);

    p.releaseResources(); // before any preparation
    fillNoise (buffer, 1024, rng, 0.5f);
    p.processBlock (buffer, midi);
    // An announced size of 0 is followed by a block of 1024 samples, the previous call's output,
    // which must still come out finite and bounded.
    p.prepareToPlay (44100.0, 0);
    p.processBlock (buffer, midi); // far beyond the announced size
    EXPECT_TRUE (wellFormed (buffer, 1024, 16.0f));
    p.releaseResources();
    p.releaseResources();
    p.prepareToPlay (48000.0, 64);
    p.processBlock (buffer, midi);
    EXPECT_TRUE (wellFormed (buffer, 1024, 16.0f));
}

TEST (Stress, StateRestoreAndEditorChurnWhileProcessing)
{
    QARVENAudioProcessor p;
    p.prepareToPlay (44100.0, 128);
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::Random rng (9);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            fillNoise (buffer, 128, rng, 0.3f);
            p.processBlock (buffer, midi);
        }
    });

    QARVENAudioProcessor other;
    setPlain (other, "mode", 0.0f);
    setPlain (other, "mix", 12.0f);
    other.storePreset (1);
    // These are saved states, not audio. The other processor differs in mode, mix and a stored
    // preset, so restoring its state changes more than the parameters.
    const auto block = saveState (other);
    const auto original = saveState (p);

    // Even passes restore the other processor's state and odd ones the original. The last pass is
    // 99, so the run ends on the original, which the final comparison relies on; an odd number of
    // passes would break it.
    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        restoreState (p, i % 2 == 0 ? block : original);
        editor.reset();
        pumpMessages();
    }
    stop = true;
    audio.join();
    EXPECT_EQ (saveState (p), original);
}
