// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// plugin/: what the host sees and what ties the rest together: the processor
// (buses, host queries, latency, state calls), its three parameters, and the
// editor it creates. The engine, the saved state and the editor each keep
// their own folder.

#include "engine/QARVENEngine.h"
#include "state/PresetState.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QARVENAudioProcessor : public juce::AudioProcessor
{
public:
    QARVENAudioProcessor();
    ~QARVENAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // The host's own bypass: the same latency-matched path as "on" off.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Preset slots 0..3 (A..D), kept in the parameter tree so they travel with
    // the host's saved state. Message thread only.
    static constexpr int kSlotCount = presets::kSlotCount;
    juce::ValueTree presetsNode();
    juce::ValueTree slotNode (int index);
    bool isPresetFilled (int index) const;
    void storePreset (int index);
    void recallPreset (int index);

    // Clears the engine's run-time memories; keeps coefficients, targets and
    // allocations.
    void resetState() { engine.resetState(); }

    juce::AudioProcessorValueTreeState apvts;

    // Public so that tests and tools can inspect it; only prepareToPlay,
    // releaseResources and processBlock change it.
    QARVENEngine engine;

    // Slot last stored or recalled, -1 for none. Not saved with the state.
    int currentPreset = -1;

private:
    // One block through the engine, the parameters read once.
    void processEngine (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept;

    // The parameters' values as the audio thread reads them, looked up once:
    // a lookup by name searches a map on every block.
    std::atomic<float>& modeValue;
    std::atomic<float>& onValue;
    std::atomic<float>& mixValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QARVENAudioProcessor)
};
