// qarven-host: a small VST3 host for QARVEN.
#include "Commands.h"
#include "PluginLoader.h"

#include <iostream>

namespace
{
const char* kUsage =
    "usage: qarven-host info [--plugin PATH] [--rate HZ] [--block N]\n"
    "\n"
    "  info     load the plug-in and print what a host sees\n"
    "\n"
    "  --plugin PATH  the QARVEN.vst3 bundle (default: ~/.vst3/QARVEN.vst3)\n";

// juce::File wants an absolute path and does not expand a tilde, so the home folder is looked up
// here.
juce::File defaultBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/QARVEN.vst3");
}
} // namespace

int main (int argc, char* argv[])
{
    // Makes main() the message thread, which JUCE's VST3 hosting needs.
    juce::ScopedJuceInitialiser_GUI gui;
    // Xlib holds one error handler per process and the last one set wins, so this follows the JUCE
    // start-up above.
    installForgivingXErrorHandler();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Help that was asked for exits with 0; a bare call prints the same text but exits with 2, the
    // code used below for usage errors.
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
    {
        std::cout << kUsage;
        return args.isEmpty() ? 2 : 0;
    }

    const auto command = args[0];
    juce::File bundle = defaultBundle();
    double rate = 48000.0;
    int block = 512;
    for (int i = 1; i < args.size(); ++i)
    {
        // A relative path is taken from the working directory and an absolute one is kept. The i +
        // 1 test guards the read of the value, so an option given last without one ends in the
        // else branch.
        if (args[i] == "--plugin" && i + 1 < args.size())
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (args[i] == "--rate" && i + 1 < args.size())
            rate = args[++i].getDoubleValue();
        else if (args[i] == "--block" && i + 1 < args.size())
            block = args[++i].getIntValue();
        else
        {
            std::cerr << "qarven-host: unknown option " << args[i] << "\n";
            return 2;
        }
    }

    if (command == "info")
        return runInfo (bundle, rate, block);

    std::cerr << "qarven-host: unknown command " << command << "\n";
    return 2;
}
