// SPDX-License-Identifier: AGPL-3.0-or-later
// The checked option types the commands share, and where the bundle is found.
#include "cli/Commands.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace cli
{
namespace
{
// The whole text must be the number.
bool parseNumber (const std::string& text, double& out)
{
    // Blanks around the number are allowed. The trimmed copy must outlive the strtod call, since
    // end points into its buffer.
    const auto t = juce::String (text).trim().toStdString();
    char* end = nullptr;
    out = std::strtod (t.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12x" leaves end short of the size and
    // is refused. Empty text would pass that test, so it has its own; "inf" and "nan" parse, and
    // isfinite turns them away.
    return ! t.empty() && end == t.c_str() + t.size() && std::isfinite (out);
}

bool parseInt (const std::string& text, int lo, int hi, int& out)
{
    // At most nine characters pass, so the largest value, 999999999, still fits an int.
    const auto t = juce::String (text).trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789-+") || t.length() > 9)
        return false;
    // Written before the range test: a refused 99 for a 1..64 option still reaches the target, but
    // checked then throws, so no command runs with it.
    out = t.getIntValue();
    return out >= lo && out <= hi;
}

// The base of the typed options below: accept both tests the text and stores the value. The lambda
// runs during parsing, after this function has returned, so it holds copies of its arguments.
CLI::Option* checked (CLI::App& app, const std::string& name, const std::string& what, const std::string& typeName, const std::string& help,
                      std::function<bool (const std::string&)> accept)
{
    return app
        .add_option_function<std::string> (
            name,
            [name, what, accept] (const std::string& text) {
                if (! accept (text))
                    usage (name + " takes " + what + ", not '" + text + "'");
            },
            help)
        ->type_name (typeName);
}
} // namespace

// Does not return: main catches the exception as a CLI::ParseError, prints its text with a help
// hint and exits with 2.
void usage (const juce::String& message) { throw CLI::ValidationError (message.toStdString()); }

// The target is held by reference and must live until parsing is over.
CLI::Option* wholeNumber (CLI::App& app, const std::string& name, int& target, int lo, int hi, const std::string& help)
{
    const auto range = std::to_string (lo) + " to " + std::to_string (hi);
    return checked (app, name, "a whole number from " + range, std::to_string (lo) + ".." + std::to_string (hi), help,
                    [&target, lo, hi] (const std::string& text) { return parseInt (text, lo, hi, target); });
}

// Both bounds are inclusive. The caller words the range itself: what goes into the error, typeName
// into the help.
CLI::Option* number (CLI::App& app, const std::string& name, double& target, double lo, double hi, const std::string& what,
                     const std::string& typeName, const std::string& help)
{
    return checked (app, name, what, typeName, help, [&target, lo, hi] (const std::string& text) {
        double value = 0.0;
        if (! parseNumber (text, value) || value < lo || value > hi)
            return false;
        // Stored only once accepted, so a refused text leaves the default in place.
        target = value;
        return true;
    });
}

CLI::Option* choice (CLI::App& app, const std::string& name, juce::String& target, const std::vector<std::string>& values,
                     const std::string& help)
{
    juce::StringArray names;
    for (const auto& v : values)
        names.add (v);
    // For 16, 24 and 32 the error reads "16, 24 or 32" and the help shows 16|24|32.
    auto what = names.joinIntoString (", ", 0, names.size() - 1) + " or " + names[names.size() - 1];
    return checked (app, name, what.toStdString(), names.joinIntoString ("|").toStdString(), help,
                    [&target, names] (const std::string& text) {
                        // The comparison is case-sensitive: "WAV" is not "wav".
                        if (! names.contains (juce::String (text)))
                            return false;
                        target = text;
                        return true;
                    });
}

juce::File resolve (const std::string& path)
{
    // A relative path is taken from the working directory; an absolute one stands as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

// Does not look at the disk; whoever uses the file tests whether it exists.
CLI::Option* path (CLI::App& app, const std::string& name, juce::File& target, const std::string& typeName, const std::string& help)
{
    return app
        .add_option_function<std::string> (
            name, [&target] (const std::string& p) { target = resolve (p); }, help)
        ->type_name (typeName);
}

CLI::Option* pluginOption (CLI::App& app, juce::File& bundle)
{
    return path (app, "--plugin", bundle, "PATH",
                 "the QARVEN.vst3 bundle (default: the one built beside this program, else the first QARVEN.vst3 in "
                 "~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3)");
}

// Where the bundle is looked for without --plugin, in order: the one built in
// the same tree (when run from a build folder), the user's VST3 folder, then
// the system folders that packages install into.
bool locateBundle (juce::File& bundle)
{
    // A bundle from --plugin is taken as given and stops the search.
    if (bundle != juce::File())
        return true;

    juce::StringArray tried;
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    tried.add ("the build tree above " + exe.getParentDirectory().getFullPathName());
    // Climbs until a folder is its own parent, which is the root. A nearer folder wins over a
    // farther one, whatever the configuration; within one folder Release comes first.
    for (auto dir = exe.getParentDirectory(); dir != dir.getParentDirectory(); dir = dir.getParentDirectory())
        for (const auto* config : { "Release", "RelWithDebInfo", "Debug" })
        {
            const auto built = dir.getChildFile ("QARVEN_artefacts").getChildFile (config).getChildFile ("VST3/QARVEN.vst3");
            // A VST3 bundle is a folder, not a file.
            if (built.isDirectory())
            {
                bundle = built;
                return true;
            }
        }

    const juce::File folders[] = { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
                                   juce::File ("/usr/local/lib/vst3"), juce::File ("/usr/lib/vst3") };
    for (const auto& folder : folders)
    {
        tried.add (folder.getFullPathName());
        if (folder.getChildFile ("QARVEN.vst3").isDirectory())
        {
            bundle = folder.getChildFile ("QARVEN.vst3");
            return true;
        }
    }
    std::cerr << "qarven-host: no QARVEN.vst3 found in " << tried.joinIntoString (", ") << "; give one with --plugin PATH\n";
    return false;
}
} // namespace cli
