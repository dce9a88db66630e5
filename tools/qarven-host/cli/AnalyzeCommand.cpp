// analyze: the plug-in's measured character as pictures, numbers and a page.
#include "Analysis.h"
#include "Commands.h"
#include "Figures.h"
#include "PluginLoader.h"
#include "ReportFiles.h"

#include <iostream>

int runAnalyze (const juce::File& outDir, const juce::File& bundle, double rate)
{
    if (! outDir.createDirectory())
        return failWith ("cannot create " + outDir.getFullPathName());
    juce::String error;
    auto plugin = loadPlugin (bundle, rate, 512, error);
    if (plugin == nullptr)
        return failWith (error);

    std::cout << "analyze: measuring " << bundle.getFullPathName() << " at " << rate << " Hz\n";
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto a = analysePlugin (*plugin, rate);

    const std::pair<const char*, juce::Image> pictures[] = { { "response.png", figures::response (a) },
                                                             { "distortion.png", figures::distortion (a) },
                                                             { "modulation.png", figures::modulation (a) },
                                                             { "stereo.png", figures::stereo (a) } };
    for (const auto& [name, image] : pictures)
        if (! plot::savePng (image, outDir.getChildFile (name)))
            error = name;
    if (! report::writeJson (a, outDir.getChildFile ("report.json")))
        error = "report.json";
    if (! report::writeCurves (a, outDir.getChildFile ("curves.csv")))
        error = "curves.csv";
    if (! report::writePage (a, outDir.getChildFile ("index.html")))
        error = "index.html";
    if (error.isNotEmpty())
        return failWith ("cannot write " + outDir.getChildFile (error).getFullPathName());

    for (const auto& m : a.modes)
        std::cout << "  mode " << m.mode << ": delay left " << juce::String (m.left.minMs, 2) << "-" << juce::String (m.left.maxMs, 2)
                  << " ms at " << juce::String (m.left.rateHz, 3) << " Hz, right " << juce::String (m.right.minMs, 2) << "-"
                  << juce::String (m.right.maxMs, 2) << " ms at " << juce::String (m.right.rateHz, 3) << " Hz\n";
    std::cout << "report in " << outDir.getChildFile ("index.html").getFullPathName() << " ("
              << juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) << " s)\n";
    return 0;
}
