// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The built QARVEN.vst3 loaded through JUCE's VST3 hosting, as a DAW has it:
// its IComponent for raw state streams, and the host's own state calls.
#include "hosting/PluginLoader.h"
#include "Vst3TestStream.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <cmath>

namespace host_testing
{
// The component stream's layout around the plug-in's block: the block, a zero
// 64-bit field, the framework's private data, its 64-bit size, the identifier.
inline constexpr int identifierSize = 15;
inline constexpr int trailerFrame = identifierSize + 16;

// Length of the plug-in's block at the start of a stream: header plus text.
inline int blockBytes (const juce::MemoryBlock& stream)
{
    return 8 + (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (stream.getData(), 4));
}

class HostedPlugin
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 64;

    explicit HostedPlugin (double sampleRate = rate)
    {
        juce::String error;
        plugin = loadPlugin (juce::File (QARVEN_TEST_BUNDLE), sampleRate, blockSize, error);
        if (plugin == nullptr)
            throw std::runtime_error (error.toStdString());

        component = vst3Component (*plugin);
        if (component == nullptr)
            throw std::runtime_error ("the instance has no VST3 component");

        plugin->prepareToPlay (sampleRate, blockSize);
    }

    ~HostedPlugin() { plugin->releaseResources(); }

    juce::AudioPluginInstance& instance() { return *plugin; }

    juce::MemoryBlock componentState()
    {
        Vst3TestStream out;
        component->getState (&out);
        return out.getData();
    }

    // IComponent::setState with the given bytes, as a host restoring a project.
    Steinberg::tresult restoreComponent (const juce::MemoryBlock& bytes, Vst3TestStream::Options options = {})
    {
        Vst3TestStream in (bytes, options);
        return component->setState (&in);
    }

    // The host's whole restore: component stream, the controller told of it,
    // then the controller's own stream.
    void restoreAsHost (const juce::MemoryBlock& componentBytes, const juce::MemoryBlock& controllerBytes)
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (componentBytes.toBase64Encoding());
        xml.createNewChildElement ("IEditController")->addTextElement (controllerBytes.toBase64Encoding());
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (xml, chunk);
        plugin->setStateInformation (chunk.getData(), (int) chunk.getSize());
    }

    // Saves through the host and restores that, so the host's view of the
    // parameters follows what the component holds.
    void hostRoundTrip()
    {
        juce::MemoryBlock chunk;
        plugin->getStateInformation (chunk);
        plugin->setStateInformation (chunk.getData(), (int) chunk.getSize());
    }

    float parameter (int index) { return plugin->getParameters()[index]->getValue(); }

    // By host index and normalised, as a host's generic editor or a damaged
    // automation lane sends it (any value, NaN included), inside a gesture.
    void setParameter (int index, float normalised)
    {
        if (auto* p = plugin->getParameters()[index])
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (normalised);
            p->endChangeGesture();
        }
    }

    ::testing::AssertionResult parametersFiniteAndInRange()
    {
        for (auto* p : plugin->getParameters())
        {
            const auto v = p->getValue();
            if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
                return ::testing::AssertionFailure() << p->getName (32) << " = " << v;
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult processesFiniteBlock()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, noise.nextFloat() * 2.0f - 1.0f);
        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return ::testing::AssertionFailure() << "sample " << i << " of channel " << ch;
        return ::testing::AssertionSuccess();
    }

private:
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    Steinberg::Vst::IComponent* component = nullptr;
    juce::Random noise { 7 };
};
} // namespace host_testing
