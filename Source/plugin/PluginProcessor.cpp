// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "plugin/Parameters.h"
#include "state/PresetState.h"

QARVENAudioProcessor::QARVENAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "QARVEN", createParameterLayout())
    , modeValue (*apvts.getRawParameterValue (ParamID::mode))
    , onValue (*apvts.getRawParameterValue (ParamID::on))
    , mixValue (*apvts.getRawParameterValue (ParamID::mix))
{
    // A new instance always carries the presets child with four empty slots.
    presetsNode();
    for (int slot = 0; slot < kSlotCount; ++slot)
        slotNode (slot);
}

QARVENAudioProcessor::~QARVENAudioProcessor() = default;

const juce::String QARVENAudioProcessor::getName() const { return "QARVEN"; }

void QARVENAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare (sampleRate, samplesPerBlock);
    setLatencySamples (engine.latencySamples);
}

void QARVENAudioProcessor::releaseResources() { engine.resetState(); }

void QARVENAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { processEngine (buffer, false); }

void QARVENAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The framework's default passes the input through undelayed while the
    // host still compensates the latency we report: the track would move.
    processEngine (buffer, true);
}

void QARVENAudioProcessor::processEngine (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept
{
    // A host can write NaN or infinity into a parameter (a broken automation
    // lane, a script): the switch then stays as it was.
    if (const float on = onValue.load(); std::isfinite (on))
        engine.isOn = params::isOn (on);
    engine.process (buffer, modeValue.load(), mixValue.load(), hostBypassed);
}

double QARVENAudioProcessor::getTailLengthSeconds() const { return 0.1; }
bool QARVENAudioProcessor::acceptsMidi() const { return false; }
bool QARVENAudioProcessor::producesMidi() const { return false; }
bool QARVENAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* QARVENAudioProcessor::createEditor() { return new QARVENAudioProcessorEditor (*this); }
bool QARVENAudioProcessor::hasEditor() const { return true; }

int QARVENAudioProcessor::getNumPrograms() { return 1; }
int QARVENAudioProcessor::getCurrentProgram() { return 0; }
void QARVENAudioProcessor::setCurrentProgram (int) {}

const juce::String QARVENAudioProcessor::getProgramName (int index)
{
    // The VST3 wrapper publishes a program list for a single program, and the
    // protocol requires every listed program to have a name.
    return index == 0 ? juce::String ("Default") : juce::String();
}

void QARVENAudioProcessor::changeProgramName (int, const juce::String&) {}

bool QARVENAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only the main buses count; stereo in, stereo out is the one layout.
    if (layouts.getMainInputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::ValueTree QARVENAudioProcessor::presetsNode() { return presets::presetsNode (apvts); }
juce::ValueTree QARVENAudioProcessor::slotNode (int index) { return presets::slotNode (apvts, index); }
bool QARVENAudioProcessor::isPresetFilled (int index) const { return presets::isFilled (apvts, index); }

void QARVENAudioProcessor::storePreset (int index)
{
    presets::store (apvts, index);
    currentPreset = index;
    // A slot is state but no parameter: without this the host would not ask
    // to save the project, and the written slot would be lost on closing.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void QARVENAudioProcessor::recallPreset (int index)
{
    presets::recall (apvts, index);
    currentPreset = index;
}

void QARVENAudioProcessor::getStateInformation (juce::MemoryBlock& destData) { savedState::write (apvts, destData); }
void QARVENAudioProcessor::setStateInformation (const void* data, int sizeInBytes) { savedState::read (apvts, data, sizeInBytes); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new QARVENAudioProcessor(); }
