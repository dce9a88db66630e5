// SPDX-License-Identifier: AGPL-3.0-or-later
#include "hosting/PluginLoader.h"

#include <iostream>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

// Loads a VST3 plug-in through JUCE and sets or reads its parameters by the plug-in's own IDs.
// loadPlugin chains describePlugin and createPlugin, and each reports failure as null plus a
// message in error. The parameter functions pair two objects: one from createParameter, which
// knows the plain range, and the hosted one, which holds the live value as 0 to 1.
std::unique_ptr<juce::PluginDescription> describePlugin (const juce::File& bundle, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in bundle at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }
    // Takes the first description out of the array without deleting it, so the caller owns it. If
    // the bundle holds several, the rest are deleted with the array.
    return std::unique_ptr<juce::PluginDescription> (found.removeAndReturn (0));
}

std::unique_ptr<juce::AudioPluginInstance> createPlugin (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                                         juce::String& error)
{
    auto instance = juce::VST3PluginFormat().createInstanceFromDescription (description, sampleRate, blockSize, error);
    // Fills in a message only where JUCE gave none, so a more exact one from JUCE is kept.
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in in " + description.fileOrIdentifier + " could not be instantiated";
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    const auto description = describePlugin (bundle, error);
    return description != nullptr ? createPlugin (*description, sampleRate, blockSize, error) : nullptr;
}

namespace
{
// The hosted parameter with the plug-in's ID. The ID a VST3 host sees is the
// one the plug-in's framework derives from its own (with the setting it
// builds with), and what a DAW stores automation under.
juce::AudioProcessorParameter* hostedParameter (juce::AudioPluginInstance& plugin, const char* id)
{
    const auto vst3Id = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id, true));
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted != nullptr && hosted->getParameterID() == vst3Id)
            return p;
    return nullptr;
}
} // namespace

Steinberg::Vst::IComponent* vst3Component (juce::AudioPluginInstance& plugin)
{
    // JUCE 9 asks the instance directly; JUCE 8 visits it.
#if JUCE_MAJOR_VERSION >= 9
    const auto* client = plugin.getVST3Client();
    return client != nullptr ? client->getIComponentPtr() : nullptr;
#else
    struct Grab final : juce::ExtensionsVisitor
    {
        // Stays null unless the instance calls the visitor back as a VST3 client, which gives the
        // null result for other formats.
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& c) override { component = c.getIComponentPtr(); }
    } grab;
    plugin.getExtensions (grab);
    return grab.component;
#endif
}

bool setParameter (juce::AudioPluginInstance& plugin, const char* id, float plain)
{
    const auto declared = createParameter (id);
    auto* p = hostedParameter (plugin, id);
    if (declared == nullptr || p == nullptr)
        return false;
    p->beginChangeGesture();
    // The host side takes only normalised values, so the plain one is converted by the declared
    // parameter's own range. The gesture calls around it must stay paired.
    p->setValueNotifyingHost (declared->convertTo0to1 (plain));
    p->endChangeGesture();
    return true;
}

std::optional<float> parameterValue (juce::AudioPluginInstance& plugin, const char* id)
{
    const auto declared = createParameter (id);
    auto* p = hostedParameter (plugin, id);
    if (declared == nullptr || p == nullptr)
        return std::nullopt;
    // The reverse of setParameter: the hosted 0 to 1 value goes back through the same declared
    // range.
    return declared->convertFrom0to1 (p->getValue());
}

void applySettings (juce::AudioPluginInstance& plugin, int mode, bool on, float mix)
{
    // The caller counts modes from 1, the parameter from 0: mode 4 is sent as 3.
    setParameter (plugin, ParamID::mode, (float) (mode - 1));
    setParameter (plugin, ParamID::on, on ? 1.0f : 0.0f);
    setParameter (plugin, ParamID::mix, mix);
}

bool useStereoLayout (juce::AudioPluginInstance& plugin)
{
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    return plugin.setBusesLayout (stereo);
}

int failWith (const juce::String& message)
{
    std::cerr << "qarven-host: " << message << "\n";
    return 1;
}

namespace juce::detail
{
// Declared by hand, so the signature has to match the definition in the JUCE that is linked.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    // A waiting message is dispatched at once; only an empty queue leads to the 2 ms sleep, which
    // keeps the loop from spinning. The time is checked between messages, so a slow one can make
    // the call run longer than asked.
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

#if JUCE_LINUX
static int ignoreXError (Display*, XErrorEvent*) { return 0; }
#endif

void installForgivingXErrorHandler()
{
#if JUCE_LINUX
    // Xlib keeps one such handler for the whole process, not one per display connection. Fatal I/O
    // errors, such as a lost server, go to a separate handler and still end the program.
    XSetErrorHandler (ignoreXError);
#endif
}
