/*
 * Turns a VST3 bundle on disk into a plug-in instance, then sets its parameters and bus layout and
 * keeps its messages flowing. Loading has two steps: a scan yields a description, and the
 * description yields an instance; loadPlugin chains them and stops at the first null, leaving the
 * reason in error. Parameter changes all pass through setParameter, which takes values already
 * scaled to 0..1.
 */
#include "PluginLoader.h"

#include <iostream>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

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
    // Only the first type found is used. removeAndReturn takes it out of the array, which would
    // otherwise delete it on return.
    return std::unique_ptr<juce::PluginDescription> (found.removeAndReturn (0));
}

std::unique_ptr<juce::AudioPluginInstance> createPlugin (const juce::PluginDescription& description, double sampleRate,
                                                         int blockSize, juce::String& error)
{
    auto instance = juce::VST3PluginFormat().createInstanceFromDescription (description, sampleRate, blockSize, error);
    // A message from the format itself is kept; the general one only fills an empty error.
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in in " + description.fileOrIdentifier + " could not be instantiated";
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String& error)
{
    const auto description = describePlugin (bundle, error);
    return description != nullptr ? createPlugin (*description, sampleRate, blockSize, error) : nullptr;
}

void setParameter (juce::AudioPluginInstance& plugin, int index, float normalised)
{
    // An index outside the array yields null, so setting a parameter the plug-in lacks does
    // nothing.
    if (auto* p = plugin.getParameters()[index])
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (normalised);
        p->endChangeGesture();
    }
}

void applySettings (juce::AudioPluginInstance& plugin, int mode, bool on, float mix)
{
    // Spreads the modes evenly over 0..1: mode 1 gives 0, mode 3 gives 2/3 and mode 4 gives 1.
    setParameter (plugin, 0, (float) (mode - 1) / 3.0f);
    setParameter (plugin, 1, on ? 1.0f : 0.0f);
    // Mix starts at 1, not 0, so 1 maps to 0, 50.5 to 0.5 and 100 to 1.
    setParameter (plugin, 2, (mix - 1.0f) / 99.0f);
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
// Declared by hand, so namespace, name and parameter must match the JUCE that is linked.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    // Messages are dispatched back to back while there are any; the short sleep on an empty queue
    // keeps the loop from spinning.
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
    // The handler is process-wide, so it also covers X calls made by the plug-in.
    XSetErrorHandler (ignoreXError);
   #endif
}
