// SPDX-License-Identifier: AGPL-3.0-or-later
// play: the plug-in live on an audio device (JACK, else ALSA), with its editor
// in a window, settings remembered between runs.
#include "cli/PlayCommand.h"

#include "audio/AudioFiles.h"
#include "cli/Commands.h"
#include "hosting/Interrupt.h"
#include "live/LivePlayer.h"
#include "hosting/PluginLoader.h"

#include <alsa/asoundlib.h>
#include <cmath>
#include <dlfcn.h>
#include <iostream>
#include <unistd.h>

namespace
{
// ALSA's library prints its own complaints (a missing MIDI sequencer on a
// server, for one) on stderr; our errors say what matters in one line.
void quietAlsa (const char*, int, const char*, int, const char*, ...) {}

// The JACK library, which JUCE loads at run time, prints every failed attempt
// to reach a server; the same library, loaded here first, is told to keep quiet.
void quietJack()
{
    using SetPrinter = void (*) (void (*) (const char*));
    // The handle is deliberately left open: closing it could unload the library and lose the
    // silent printers. Without the library, or without one of the two functions, that step is
    // skipped.
    if (auto* jack = dlopen ("libjack.so.0", RTLD_LAZY))
        for (const auto* name : { "jack_set_error_function", "jack_set_info_function" })
            if (auto set = reinterpret_cast<SetPrinter> (dlsym (jack, name)))
                set ([] (const char*) {});
}

juce::File stateFile()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // Only an absolute XDG_CONFIG_HOME counts. Unset, empty or relative, such as "conf", it gives
    // way to ~/.config.
    const auto base = xdg.startsWithChar ('/') ? juce::File (xdg)
                                               : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("qarven").getChildFile ("play-state.bin");
}

// The host's state chunk, as JUCE's VST3 hosting writes it: checked for its
// shape before the plug-in sees it, which checks its own block in turn.
void restoreState (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    // No file is the normal first run, so it passes without a warning and the plug-in keeps its
    // defaults.
    if (! file.existsAsFile())
        return;
    juce::MemoryBlock data;
    const bool read = file.loadFileAsData (data);
    // getXmlFromBinary gives null when the data lacks JUCE's binary header or holds no valid XML,
    // so an unreadable file and a garbled one end in the same warning.
    const auto xml = read ? juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize()) : nullptr;
    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState") || xml->getChildByName ("IComponent") == nullptr)
    {
        std::cerr << "qarven-host: warning: ignoring the damaged state file " << file.getFullPathName() << "; starting with the defaults\n";
        return;
    }
    // The plug-in gets the original bytes, not the parsed XML, which served only for the check.
    plugin.setStateInformation (data.getData(), (int) data.getSize());
}

bool saveState (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock data;
    plugin.getStateInformation (data);
    // On a first run the qarven folder may not exist; createDirectory also succeeds when it is
    // already there.
    if (! file.getParentDirectory().createDirectory())
        return false;
    // Declared before temp and so destroyed after it: its scope covers the write, the swap and the
    // temporary file's own clean-up.
    interrupts::Deferred whole;
    interrupts::TemporaryFile temp (file);
    // The new state goes to a temporary file first. If that write fails, && skips the swap and the
    // previous settings stay as they were.
    return temp.getFile().replaceWithData (data.getData(), data.getSize()) && temp.overwriteTargetFileWithTemporary();
}

juce::String describeSettings (juce::AudioPluginInstance& plugin)
{
    juce::StringArray parts;
    // Parameter names are cut to 16 characters to keep the start-up line short.
    for (auto* p : plugin.getParameters())
        parts.add (p->getName (16) + " " + p->getCurrentValueAsText());
    return parts.joinIntoString (", ");
}

// Closing the window only raises a flag, which playUntilStopped reads. The window must not destroy
// itself here, because runPlay first stops the audio and then takes down window and editor in
// order. The flag is held by reference and has to outlive the window.
struct PedalWindow final : juce::DocumentWindow
{
    explicit PedalWindow (std::atomic<bool>& closedFlag)
        : DocumentWindow ("QARVEN", juce::Colours::black, DocumentWindow::closeButton)
        , closed (closedFlag)
    {
        setUsingNativeTitleBar (true);
    }
    void closeButtonPressed() override { closed = true; }
    std::atomic<bool>& closed;
};

// The device type to use: JACK when asked or when a server runs, else ALSA.
juce::AudioIODeviceType* chooseDriver (juce::AudioDeviceManager& devices, const juce::String& driver, juce::String& error)
{
    // Both pointers belong to the device manager and are valid only as long as it is.
    juce::AudioIODeviceType* jack = nullptr;
    juce::AudioIODeviceType* alsa = nullptr;
    for (auto* type : devices.getAvailableDeviceTypes())
    {
        // JUCE needs a scan before a type can be asked for its device names.
        type->scanForDevices();
        if (type->getTypeName() == "JACK")
            jack = type;
        else if (type->getTypeName() == "ALSA")
            alsa = type;
    }
    // The JACK type lists no devices when it cannot reach a server, so a non-empty list means one
    // is running.
    const bool jackRunning = jack != nullptr && ! jack->getDeviceNames (false).isEmpty();
    if (driver == "jack")
    {
        // An explicit "jack" does not fall back to ALSA. With a server running, an empty driver
        // gives JACK and "alsa" gives ALSA; without one, both give ALSA.
        if (! jackRunning)
            error = "JACK was asked for, but no JACK server is running";
        return jackRunning ? jack : nullptr;
    }
    if (driver.isEmpty() && jackRunning)
        return jack;
    if (alsa == nullptr || alsa->getDeviceNames (false).isEmpty())
    {
        error = "no audio device found";
        return nullptr;
    }
    return alsa;
}

// The input file, if there is one, open and checked; false with the error.
bool openInput (const PlayOptions& o, std::unique_ptr<audiofiles::AudioReader>& reader, juce::String& error)
{
    // No --input is not an error: the reader stays null, and runPlay takes that to mean the
    // device's own input.
    if (o.input == juce::File())
        return true;
    if (! o.input.existsAsFile())
    {
        error = "input file not found: " + o.input.getFullPathName();
        return false;
    }
    reader = audiofiles::openReader (o.input, error);
    if (reader == nullptr)
    {
        // The reader's message is put behind the file's name, since it becomes the whole error
        // line.
        error = o.input.getFileName() + ": " + error;
        return false;
    }
    // A note is only passed on to the user; playing continues.
    if (reader->note().isNotEmpty())
        std::cerr << "qarven-host: " << o.input.getFileName() << ": " << reader->note() << "\n";
    if (reader->channels() < 1 || reader->channels() > 2)
    {
        error = o.input.getFileName() + " has " + juce::String (reader->channels()) + " channels; only mono and stereo are supported";
        return false;
    }
    return true;
}

// The device opened at the rate and block size asked for (a file plays at its
// own rate unless --rate says otherwise); null with the error.
juce::AudioIODevice* openDevice (const PlayOptions& o, juce::AudioDeviceManager& devices, juce::AudioIODeviceType& type, bool fromFile,
                                 double fileRate, juce::String& error)
{
    // A 44100 Hz file asks for 44100, or for 48000 with --rate 48000. Live input without --rate
    // asks for 48000.
    const double wantedRate = o.sampleRate > 0.0 ? o.sampleRate : (fromFile ? fileRate : 48000.0);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = type.getDeviceNames (false)[type.getDefaultDeviceIndex (false)];
    // With a file the input name stays empty, so no capture device is opened.
    setup.inputDeviceName = fromFile ? juce::String() : type.getDeviceNames (true)[type.getDefaultDeviceIndex (true)];
    setup.sampleRate = wantedRate;
    setup.bufferSize = o.blockSize;
    // With the defaults on, JUCE would replace the channel sets below with its own choice.
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    // An empty range sets no bits: no inputs with a file, else the first two.
    setup.inputChannels.setRange (0, fromFile ? 0 : 2, true);
    setup.outputChannels.setRange (0, 2, true);
    error = devices.setAudioDeviceSetup (setup, false);
    auto* device = devices.getCurrentAudioDevice();
    if (error.isNotEmpty() || device == nullptr)
    {
        error = "cannot open the " + type.getTypeName() + " device: " + (error.isNotEmpty() ? error : "no device");
        return nullptr;
    }
    // A device may open with other values than those asked for without reporting an error, so the
    // real ones are read back.
    const double rate = device->getCurrentSampleRate();
    const int block = device->getCurrentBufferSizeSamples();
    // Half a hertz of slack lets a device that reports 44099.6 pass for 44100, while 48000 is
    // refused. The block size is compared only when the user gave --block; otherwise 512 is just a
    // wish and runPlay works with what the device chose.
    if (std::abs (rate - wantedRate) > 0.5)
        error = "the " + type.getTypeName() + " device runs at " + juce::String (rate) + " Hz, not at " + juce::String (wantedRate) + " Hz"
                + (fromFile && o.sampleRate <= 0.0 ? " (the input's rate)" : "");
    else if (o.blockSizeGiven && block != o.blockSize)
        error = "the " + type.getTypeName() + " device runs with blocks of " + juce::String (block) + ", not " + juce::String (o.blockSize);
    // After a mismatch the device is still open in the manager, which closes it when runPlay
    // returns and destroys it.
    return error.isEmpty() ? device : nullptr;
}

// The pedal in its window; false if the plug-in made no editor.
bool showPedal (juce::AudioPluginInstance& plugin, std::atomic<bool>& closed, std::unique_ptr<juce::AudioProcessorEditor>& editor,
                std::unique_ptr<PedalWindow>& window)
{
    // The caller owns the editor from here on and must delete it before the plug-in.
    editor.reset (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    window = std::make_unique<PedalWindow> (closed);
    // Non-owned, so the window never deletes the editor that the unique_ptr holds; true makes the
    // window follow the editor's size.
    window->setContentNonOwned (editor.get(), true);
    window->setTopLeftPosition (0, 0);
    window->setVisible (true);
    return true;
}

// What the playing loop saw of the device's load.
struct LoadTally
{
    // Sum of the readings in percent, one about every second; divided by count it gives the
    // average that runPlay reports.
    double sum = 0.0;
    int count = 0;
};

// Until an interrupt, the window's closing or the limit, with a status line a
// second on a terminal.
LoadTally playUntilStopped (juce::AudioDeviceManager& devices, juce::AudioIODevice& device, const LiveCallback& callback,
                            const std::atomic<bool>& windowClosed, juce::int64 limit, int latency)
{
    // The status line is for a terminal only; with stderr sent to a file the load is still tallied
    // but not printed.
    const bool terminal = isatty (STDERR_FILENO) != 0;
    LoadTally load;
    auto nextStatus = juce::Time::getMillisecondCounter() + 1000;
    while (! interrupts::requested().load() && ! windowClosed.load() && callback.samplesProcessed() < limit)
    {
        pumpMessages (20);
        if (juce::Time::getMillisecondCounter() < nextStatus)
            continue;
        // Moved on from the planned time, not from now, so that a late pass does not shift the
        // later ones.
        nextStatus += 1000;
        // getCpuUsage gives a proportion, so 0.125 becomes 12.5 percent.
        const double now = devices.getCpuUsage() * 100.0;
        load.sum += now;
        ++load.count;
        // The carriage return writes over the previous status, and the escape sequence at the end
        // erases what remains of a longer one.
        if (terminal)
            std::cerr << "\r" << device.getTypeName() << " " << device.getCurrentSampleRate() << " Hz, block "
                      << device.getCurrentBufferSizeSamples() << ", latency " << latency << " samples, CPU " << juce::String (now, 1)
                      << " %, xruns " << device.getXRunCount() << "\x1b[K" << std::flush;
    }
    // Ends the status line, so that the next message starts on a line of its own.
    if (terminal)
        std::cerr << "\n";
    return load;
}
// A null feeder or recorder means that part was not in use, and its count is left out.
void reportPlayed (double seconds, double cpu, int xruns, const FileFeeder* feeder, const Recorder* recorder)
{
    std::cerr << "qarven-host: played " << juce::String (seconds, 2) << " s, average CPU " << juce::String (cpu, 2) << " %, xruns " << xruns
              << (feeder != nullptr ? ", input underruns " + juce::String (feeder->underruns()) : juce::String())
              << (recorder != nullptr ? ", recording blocks dropped " + juce::String (recorder->droppedBlocks()) : juce::String()) << "\n";
}
} // namespace

int runPlay (const PlayOptions& o)
{
    // Input, output folder and display are checked first, so that a simple mistake is reported
    // before the plug-in is loaded and a device opened.
    std::unique_ptr<audiofiles::AudioReader> reader;
    juce::String error;
    if (! openInput (o, reader, error))
        return failWith (error);
    if (o.record != juce::File() && ! o.record.getParentDirectory().isDirectory())
        return failWith ("output folder does not exist: " + o.record.getParentDirectory().getFullPathName());
    if (o.showWindow && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return failWith ("no display to show the pedal on; use --no-window");

    // 48000 is provisional, as the device's rate is not known yet; prepareToPlay below gives the
    // plug-in the real rate and block.
    auto plugin = loadPlugin (o.bundle, 48000.0, o.blockSize, error);
    if (plugin == nullptr)
        return failWith (error);
    const auto state = stateFile();
    restoreState (*plugin, state);

    // Both libraries are silenced before the manager exists, because chooseDriver's scan already
    // makes them talk.
    snd_lib_error_set_handler (quietAlsa);
    quietJack();
    juce::AudioDeviceManager devices;
    auto* type = chooseDriver (devices, o.driver, error);
    if (type == nullptr)
        return failWith (error);
    devices.setCurrentAudioDeviceType (type->getTypeName(), false);
    auto* device = openDevice (o, devices, *type, reader != nullptr, reader != nullptr ? reader->sampleRate() : 0.0, error);
    if (device == nullptr)
        return failWith (error);
    // From here on the device's actual rate and block count, not the options.
    const double rate = device->getCurrentSampleRate();
    const int block = device->getCurrentBufferSizeSamples();

    // The layout has to be settled before prepareToPlay, which sets the plug-in up for it.
    if (! useStereoLayout (*plugin))
        return failWith ("the plug-in refused a stereo layout");
    plugin->prepareToPlay (rate, block);
    // Read after prepareToPlay, since latency can depend on the rate.
    const int latency = plugin->getLatencySamples();
    // Rounded up to whole samples, so the last part of the tail is not cut.
    const auto tail = (juce::int64) std::ceil (plugin->getTailLengthSeconds() * rate);

    auto recorder = o.record != juce::File() ? std::make_unique<Recorder> (o.record, rate, error) : nullptr;
    if (recorder != nullptr && ! recorder->isOpen())
        return failWith (error);
    // The reader moves into the feeder and is null afterwards; later code asks the feeder instead.
    auto feeder = reader != nullptr ? std::make_unique<FileFeeder> (std::move (reader), o.loop) : nullptr;

    std::cerr << "qarven-host: playing through " << type->getTypeName() << " at " << rate << " Hz, blocks of " << block << ", latency "
              << latency << " samples; " << describeSettings (*plugin) << "\n";

    // Declared before editor and window, so on an early return the window goes first, then the
    // editor, then the flag the window refers to.
    std::atomic<bool> windowClosed { false };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<PedalWindow> window;
    if (o.showWindow && ! showPedal (*plugin, windowClosed, editor, window))
        return failWith ("the plug-in created no editor");

    // Borrows the plug-in, feeder and recorder without owning them. They were declared earlier, so
    // they outlive it.
    LiveCallback callback (*plugin, block, feeder.get(), recorder.get());
    interrupts::stopCleanly();
    devices.addAudioCallback (&callback);

    // Without --seconds, a file that does not loop ends after its tail.
    const auto limit = o.seconds > 0.0                 ? (juce::int64) (o.seconds * rate)
                       : feeder != nullptr && ! o.loop ? (juce::int64) (feeder->lengthSeconds() * rate) + latency + tail
                                                       : std::numeric_limits<juce::int64>::max();
    // The limit counts processed samples. A 10 s file at 48000 Hz with a latency of 64 and a tail
    // of 24000 samples gives 480000 + 64 + 24000 = 504064; the latency is added because the last
    // input comes out that much later.
    const auto load = playUntilStopped (devices, *device, callback, windowClosed, limit, latency);

    // The teardown order matters: once the callback is removed the audio thread no longer uses the
    // plug-in, feeder or recorder, and they can be closed from here.
    devices.removeAudioCallback (&callback);
    // Read now, because closeAudioDevice deletes the device this pointer refers to.
    const int xruns = device->getXRunCount();
    devices.closeAudioDevice();
    // The window still shows the editor, and the editor still refers to the plug-in, so they go in
    // this order.
    window.reset();
    editor.reset();
    plugin->releaseResources();

    int result = 0;
    // A failed recording does not stop the settings from being saved below; either failure makes
    // the exit status non-zero.
    if (recorder != nullptr && ! recorder->close())
        result = failWith ("cannot finish the recording " + o.record.getFullPathName());
    if (! saveState (*plugin, state))
        result = failWith ("cannot save the settings to " + state.getFullPathName());
    // A run of less than a second may have taken no reading, so the count is tested before
    // dividing.
    const double cpu = load.count > 0 ? load.sum / load.count : devices.getCpuUsage() * 100.0;
    reportPlayed ((double) callback.samplesProcessed() / rate, cpu, xruns, feeder.get(), recorder.get());
    return result;
}

void cli::addPlay (CLI::App& app, Action& action)
{
    // Shared, because addPlay returns before anything is parsed: the options write into this
    // object by reference, and the callback's copy of the pointer keeps it alive.
    auto o = std::make_shared<PlayOptions>();
    auto rate = std::make_shared<double> (0.0);
    auto* sub = app.add_subcommand ("play", "play live through JACK (when a server runs, or with --driver jack), else ALSA's "
                                            "default device, with the pedal in a window titled QARVEN; closing it, Ctrl-C or "
                                            "SIGTERM stop. Settings are kept in $XDG_CONFIG_HOME/qarven/play-state.bin "
                                            "(default ~/.config/qarven/)");
    auto* input = path (*sub, "--input", o->input, "FILE", "play a file (any format render reads) instead of the device's input");
    // needs makes --loop without --input a usage error.
    sub->add_flag ("--loop", o->loop, "repeat the --input file, else playing ends after it and the plug-in's tail")->needs (input);
    path (*sub, "--record", o->record, "OUT.wav", "also write what goes out, as a 32-bit float WAV file");
    // The lower bound is the smallest double above zero, as 0 stands for no limit in PlayOptions.
    number (*sub, "--seconds", o->seconds, std::nextafter (0.0, 1.0), 1.0e6, "a positive number of seconds", "N",
            "stop after this many seconds");
    // The pointer is kept so that the callback can tell an explicit --block 512 from the default
    // 512.
    auto* block = wholeNumber (*sub, "--block", o->blockSize, 1, 65536, "block size to ask the device for, 1 to 65536");
    number (*sub, "--rate", *rate, 1000.0, 768000.0, "a sample rate from 1000 to 768000 Hz", "HZ",
            "sample rate to ask the device for, 1000 to 768000");
    sub->add_flag_callback (
        "--no-window", [o] { o->showWindow = false; }, "no editor window, for scripts");
    choice (*sub, "--driver", o->driver, { "jack", "alsa" }, "the audio system to use (default: JACK when a server runs, else ALSA)");
    pluginOption (*sub, o->bundle);
    // Runs during parsing and only stores the work. main calls the action later, once JUCE is
    // initialised and the interrupt handling installed; action refers to main's own variable.
    sub->callback ([o, rate, block, &action] {
        o->sampleRate = *rate;
        o->blockSizeGiven = block->count() > 0;
        // The bundle is searched for only when the command really runs, so help and usage errors
        // do not depend on one being installed.
        action = [o] { return locateBundle (o->bundle) ? runPlay (*o) : 1; };
    });
}
