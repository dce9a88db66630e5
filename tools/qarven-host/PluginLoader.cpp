#include "PluginLoader.h"

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String& error)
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

    auto instance = format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in in " + bundle.getFullPathName() + " could not be instantiated";
    return instance;
}

void setParameter (juce::AudioPluginInstance& plugin, int index, float normalised)
{
    if (auto* p = plugin.getParameters()[index])
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (normalised);
        p->endChangeGesture();
    }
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
