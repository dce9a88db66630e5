// SPDX-License-Identifier: AGPL-3.0-or-later
// The live player's audio-thread path: the device callback with a file feeding
// it and a recorder taking its output, through the built bundle.
#include "audio/AudioFiles.h"
#include "live/LivePlayer.h"
#include "hosting/PluginLoader.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace
{
constexpr double kRate = 48000.0;

class LivePath : public ::testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("live-path");

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    // A file whose samples count up, so any skip or repeat shows.
    std::unique_ptr<audiofiles::AudioReader> rampFile (int length, int channels)
    {
        juce::AudioBuffer<float> ramp (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                ramp.setSample (c, i, (float) (i + 1) / 65536.0f * (c == 0 ? 1.0f : -1.0f));
        const auto file = dir.getChildFile ("ramp" + juce::String (channels) + ".wav");
        EXPECT_TRUE (audiofiles::writeFloatWav (file, ramp, kRate));
        juce::String error;
        return audiofiles::openReader (file, error);
    }
};

TEST_F (LivePath, FeederLoopsSeamlesslyAndEndsWithSilence)
{
    for (const bool loop : { true, false })
    {
        FileFeeder feeder (rampFile (1000, 1), loop);
        juce::AudioBuffer<float> out (2, 2500);
        for (int start = 0; start < 2500; start += 100)
            feeder.pull (out, start, 100);
        for (int i = 0; i < 2500; ++i)
        {
            const float expected = loop || i < 1000 ? (float) (i % 1000 + 1) / 65536.0f : 0.0f;
            ASSERT_EQ (out.getSample (0, i), expected) << "loop " << loop << " sample " << i;
            ASSERT_EQ (out.getSample (1, i), expected) << "mono is fed to both channels";
        }
        EXPECT_EQ (feeder.finished(), ! loop);
        EXPECT_EQ (feeder.underruns(), 0);
    }
}

// Device blocks the plug-in was prepared for, smaller ones, and a larger one
// the callback has to split, with a file or the device's input feeding it and
// the recorder taking the output: no allocation, and no lock beyond the ones
// JUCE's VST3 layers take inside every processBlock (uncontended: the host
// clears its MIDI event lists, which carry a lock, and the plug-in's wrapper
// holds its callback lock), counted here by calling the plug-in alone.
TEST_F (LivePath, CallbackNeitherAllocatesNorLocks)
{
    if (! RealtimeGuard::available())
        GTEST_SKIP() << "allocation hooks are left out of sanitizer builds";

    juce::String error;
    auto plugin = loadPlugin (juce::File (QARVEN_TEST_BUNDLE), kRate, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->prepareToPlay (kRate, 512);
    Recorder recorder (dir.getChildFile ("recorded.wav"), kRate, error);
    ASSERT_TRUE (recorder.isOpen()) << error;
    FileFeeder feeder (rampFile (30000, 2), true);

    juce::AudioBuffer<float> device (4, 2048);
    device.clear();
    std::size_t pluginLocks = 0;
    {
        juce::AudioBuffer<float> view (device.getArrayOfWritePointers(), 2, 0, 512);
        juce::MidiBuffer midi;
        RealtimeGuard guard;
        plugin->processBlock (view, midi);
        ASSERT_EQ (guard.allocations(), 0u) << "the plug-in itself allocates";
        pluginLocks = guard.locks();
    }

    const float* inputs[] = { device.getReadPointer (0), device.getReadPointer (1) };
    float* outputs[] = { device.getWritePointer (2), device.getWritePointer (3) };
    for (auto* source : { &feeder, static_cast<FileFeeder*> (nullptr) })
    {
        LiveCallback callback (*plugin, 512, source, &recorder);
        for (const int block : { 512, 512, 64, 1, 2048, 512 })
        {
            const auto where = "block " + std::to_string (block) + (source != nullptr ? " from a file" : " from the device");
            const auto calls = (std::size_t) (block + 511) / 512;
            RealtimeGuard guard;
            callback.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, block, {});
            EXPECT_EQ (guard.allocations(), 0u) << where;
            EXPECT_EQ (guard.locks(), calls * pluginLocks) << where;
        }
    }
    plugin->releaseResources();
    EXPECT_TRUE (recorder.close());
    EXPECT_EQ (recorder.droppedBlocks(), 0);
}
} // namespace
