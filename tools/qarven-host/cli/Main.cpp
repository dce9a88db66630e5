// SPDX-License-Identifier: AGPL-3.0-or-later
// qarven-host: a small VST3 host for QARVEN, built on JUCE's VST3 hosting.
#include "cli/Commands.h"
#include "hosting/Interrupt.h"
#include "hosting/PluginLoader.h"
#include "audio/StandardStreams.h"

#include <algorithm>
#include <iostream>
#include <sstream>

namespace
{
const char* kFooter = "Run qarven-host COMMAND --help for a command's options.\n"
                      "\n"
                      "Exit status: 0 success, 1 failure (in a batch: any file failed), 2 wrong usage,\n"
                      "130 interrupted (Ctrl-C), 143 terminated (SIGTERM); either way at once, with\n"
                      "unfinished outputs and temporary files removed.";

constexpr size_t kNameColumn = 22, kLineWidth = 100;

// Breaks text into lines of at most `width` characters at spaces.
std::string wrap (const std::string& text, size_t width)
{
    std::string out, line, word;
    std::istringstream words (text);
    while (words >> word)
    {
        if (! line.empty() && line.size() + 1 + word.size() > width)
        {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

// One row of the help: the name indented and padded to its column (on a line
// of its own when it fills the column), then the text, its later lines under
// the first.
std::string helpRow (const std::string& name, const std::string& text)
{
    const std::string indented = "  " + name;
    std::string row = indented + std::string (kNameColumn - std::min (kNameColumn, indented.size()), ' ');
    if (! text.empty() && indented.size() >= kNameColumn)
        row += "\n" + std::string (kNameColumn, ' ');
    for (const char c : text)
        row += c == '\n' ? "\n" + std::string (kNameColumn, ' ') : std::string (1, c);
    return row + "\n";
}

// CLI11's help, wrapped to the terminal's usual width; an option's type name
// only (its needs are in its text). The rows are laid out here, so that every
// CLI11 release the distributions carry prints the same help.
class HelpFormatter final : public CLI::Formatter
{
public:
    HelpFormatter() { column_width (kNameColumn); }

    std::string make_option (const CLI::Option* o, bool positional) const override
    {
        return helpRow (make_option_name (o, positional) + make_option_opts (o), make_option_desc (o));
    }
    std::string make_option_name (const CLI::Option* o, bool positional) const override
    {
        return positional ? o->get_name (true, false) : o->get_name (false, true);
    }
    std::string make_option_opts (const CLI::Option* o) const override
    {
        return o->get_type_name().empty() || o->get_expected_min() == 0 ? std::string() : " " + o->get_type_name();
    }
    std::string make_option_desc (const CLI::Option* o) const override { return wrap (o->get_description(), kLineWidth - kNameColumn); }
    std::string make_subcommand (const CLI::App* sub) const override
    {
        return helpRow (sub->get_display_name(), wrap (sub->get_description(), kLineWidth - kNameColumn));
    }
    std::string make_description (const CLI::App* app) const override { return wrap (app->get_description(), kLineWidth) + "\n"; }
};

// Every command: the same help layout, and a repeated option keeps its last value.
void configure (CLI::App& app)
{
    app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
    app.formatter (std::make_shared<HelpFormatter>());
}

// The help an error points to: the chosen command's, else the general one.
std::string helpHint (const CLI::App& app)
{
    const auto chosen = app.get_subcommands();
    return chosen.empty() ? "qarven-host --help" : "qarven-host " + chosen.front()->get_name() + " --help";
}
} // namespace

int main (int argc, char* argv[])
{
    audiofiles::guardStandardStreams();
    // Held until JUCE's set-up is done, so that no signal falls to the handler
    // it installs, which ignores it.
    interrupts::holdBack();
    CLI::App app ("qarven-host: run the QARVEN chorus plug-in without a DAW, through its VST3 interface.", "qarven-host");
    configure (app);
    app.set_version_flag ("--version", std::string ("qarven-host ") + QARVEN_VERSION, "print the version and exit");
    app.require_subcommand (1);
    app.footer (kFooter);

    cli::Action action;
    cli::addRender (app, action);
    cli::addInfo (app, action);
    cli::addStateCheck (app, action);
    cli::addEditor (app, action);
    cli::addDemo (app, action);
    cli::addAnalyze (app, action);
    cli::addPlay (app, action);
    cli::addSignal (app, action);
    const auto commands = app.get_subcommands ({});
    for (auto* command : commands)
        configure (*command);

    if (argc < 2)
    {
        std::cerr << app.help();
        return 2;
    }
    const std::string first = argv[1];
    if (first.empty()
        || (first[0] != '-' && std::none_of (commands.begin(), commands.end(), [&] (auto* c) { return c->check_name (first); })))
    {
        std::cerr << "qarven-host: unknown command: " << first << " (see qarven-host --help)\n";
        return 2;
    }
    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::CallForHelp&)
    {
        std::cout << app.help();
        return 0;
    }
    catch (const CLI::CallForVersion& e)
    {
        std::cout << e.what() << "\n";
        return 0;
    }
    catch (const CLI::ArgumentMismatch& e)
    {
        // CLI11 says "--mode: 1 required 1..4 missing".
        const std::string text = e.what();
        std::cerr << "qarven-host: " << text.substr (0, text.find (':')) << " needs a value (see " << helpHint (app) << ")\n";
        return 2;
    }
    catch (const CLI::ParseError& e)
    {
        std::cerr << "qarven-host: " << e.what() << " (see " << helpHint (app) << ")\n";
        return 2;
    }

    // Makes main() the message thread, which JUCE's VST3 hosting needs.
    juce::ScopedJuceInitialiser_GUI gui;
    interrupts::install();
    installForgivingXErrorHandler();
    return action();
}
