// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/Commands.h"
#include "hosting/PluginLoader.h"
#include "hosting/Screenshot.h"

#include <iostream>

namespace
{
// Shows the plug-in's editor in a window, changes parameters while it is open, and closes it under
// a load of pending updates. Screenshots are optional: shoot takes an empty folder as success, so
// runEditor calls it either way. The message loop is run between the steps so that drawing and
// notifications can happen. The editor must be gone before the plug-in it belongs to, and the
// block in runEditor sees to that.
bool shoot (const juce::File& dir, const char* name, juce::Rectangle<int> area)
{
    if (dir == juce::File())
        return true;
    const auto file = dir.getChildFile (name);
    if (! saveScreenshot (file, area))
    {
        std::cerr << "qarven-host: could not capture the display into " << file.getFullPathName() << "\n";
        return false;
    }
    std::cout << "screenshot: " << file.getFullPathName() << "\n";
    return true;
}
} // namespace

int cli::runEditor (const juce::File& bundle, const juce::File& screenshotDir, int holdMs)
{
    juce::String error;
    auto plugin = loadPlugin (bundle, 48000.0, 512, error);
    if (plugin == nullptr)
    {
        std::cerr << "qarven-host: " << error << "\n";
        return 1;
    }

    {
        // The caller owns the returned editor. On an early return from this block the window goes
        // first, then the editor, and the plug-in last, being declared outside.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor == nullptr)
        {
            std::cerr << "qarven-host: the plug-in created no editor\n";
            return 1;
        }

        // A bare top-level window at the screen's origin holding the plug-in's view.
        juce::Component window;
        window.setOpaque (true);
        // Sized from the editor, so the screen area captured later is just the plug-in's view.
        window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
        std::cout << "editor size: " << editor->getWidth() << " x " << editor->getHeight() << "\n";

        // Painting happens in the message loop; captured without running it, the window could
        // still be blank.
        pumpMessages (holdMs);
        if (! shoot (screenshotDir, "editor-default.png", window.getScreenBounds()))
            return 1;

        // Host-side changes while the window is open: mode 4, mix 100, off.
        setParameter (*plugin, ParamID::mode, (float) (params::kModeCount - 1));
        setParameter (*plugin, ParamID::mix, params::kMixMax);
        setParameter (*plugin, ParamID::on, 0.0f);
        pumpMessages (holdMs);
        if (! shoot (screenshotDir, "editor-changed.png", window.getScreenBounds()))
            return 1;

        // A burst of automation, then close at once with repaints still queued.
        for (int i = 0; i < 200; ++i)
            setParameter (*plugin, ParamID::mix, params::kMixMin + (float) (i % 100) / 99.0f * (params::kMixMax - params::kMixMin));
        // The window does not own the editor, so it is detached first and then deleted through its
        // own pointer. No messages are pumped between the burst, two sweeps of 100 steps from
        // lowest to highest mix, and this point.
        window.removeChildComponent (editor.get());
        editor.reset();
    }
    // Messages left over from the burst are handled here, while the plug-in still exists but its
    // editor does not.
    pumpMessages (200);
    plugin->releaseResources();
    // Deleted before the last pump, so that anything its removal posts is still handled.
    plugin.reset();
    pumpMessages (100);
    std::cout << "editor closed\n";
    return 0;
}

void cli::addEditor (CLI::App& app, Action& action)
{
    struct Settings
    {
        juce::File bundle, screenshots;
        int holdMs = 1500;
    };
    auto s = std::make_shared<Settings>();
    auto* sub = app.add_subcommand ("editor", "open the editor in a window, change parameters, close it");
    path (*sub, "--screenshots", s->screenshots, "DIR", "capture the display into PNG files in DIR");
    // The wait is used twice, before and after the parameter changes, so the default keeps the
    // window open for about 3 seconds.
    wholeNumber (*sub, "--hold", s->holdMs, 0, 60000, "keep the window open this many milliseconds, 0 to 60000 (default 1500)");
    pluginOption (*sub, s->bundle);
    sub->callback ([s, &action] {
        action = [s] {
            // An empty path means the option was not given. The folder is made before the plug-in
            // is looked for, and a failure gives status 2, as for a usage error, where a missing
            // bundle gives 1.
            if (s->screenshots != juce::File() && ! s->screenshots.createDirectory())
            {
                std::cerr << "qarven-host: cannot create " << s->screenshots.getFullPathName() << "\n";
                return 2;
            }
            return locateBundle (s->bundle) ? runEditor (s->bundle, s->screenshots, s->holdMs) : 1;
        };
    });
}
