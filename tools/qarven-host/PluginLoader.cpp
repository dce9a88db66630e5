/*
 * Turns a bundle path into a plug-in instance in two steps: a scan that yields a description, then
 * instantiation from it. Failure travels back as a null pointer with a message in error. The other
 * functions drive a loaded instance by setting parameters and by running the message loop that its
 * window and timers depend on.
 */
#include "PluginLoader.h"

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

std::unique_ptr<juce::PluginDescription> describePlugin (const juce::File& bundle, juce::String& error)
{
    // A .vst3 bundle is normally a folder, so this asks for existence and not for a regular file.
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
    // Takes the first type found out of the array, which would otherwise delete it on return.
    // Further types are dropped.
    return std::unique_ptr<juce::PluginDescription> (found.removeAndReturn (0));
}

std::unique_ptr<juce::AudioPluginInstance> createPlugin (const juce::PluginDescription& description, double sampleRate,
                                                         int blockSize, juce::String& error)
{
    auto instance = juce::VST3PluginFormat().createInstanceFromDescription (description, sampleRate, blockSize, error);
    // Fills in a message where the format gave none, so a caller can print error whenever the
    // result is null.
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
    // JUCE's array returns null for an index out of range, so such a call changes nothing.
    if (auto* p = plugin.getParameters()[index])
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (normalised);
        p->endChangeGesture();
    }
}

namespace juce::detail
{
// Internal to JUCE, so it is declared here by hand and must keep matching the JUCE sources. It
// returns false when nothing was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    // Sleeps just when the queue is empty, so a backlog drains without pauses and an idle wait
    // does not spin.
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
    XSetErrorHandler (ignoreXError);
   #endif
}
