// SPDX-License-Identifier: AGPL-3.0-or-later
// The built-in test signal the demo plays, written to a file.
#include "cli/Commands.h"
#include "audio/AudioFiles.h"
#include "hosting/Interrupt.h"
#include "analysis/TestSignals.h"

#include <iostream>
#include <memory>

// Makes the built-in test signal, writes it to a float WAV file and hooks that up as a subcommand.
// Parsing only stores a closure in action, whose return value is the exit code. The settings sit
// in a shared_ptr that the closures copy, so they outlive addSignal.
int cli::runSignal (const juce::File& out, double rate, bool mono)
{
    auto signal = makeDemoSignal (rate, 10.0);
    // The last argument keeps the existing samples, so mono is the first channel, not a mix of
    // both.
    if (mono)
        signal.setSize (1, signal.getNumSamples(), true);
    // Declared in the if, the guard lasts until the whole statement ends, so it covers the full
    // write.
    if (interrupts::Unfinished writing (out); ! audiofiles::writeFloatWav (out, signal, rate))
    {
        std::cerr << "qarven-host: cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}

void cli::addSignal (CLI::App& app, Action& action)
{
    struct Settings
    {
        std::string out;
        double rate = 48000.0;
        bool mono = false;
    };
    auto s = std::make_shared<Settings>();
    auto* sub = app.add_subcommand ("signal", "write the built-in 10 s test signal as a 32-bit float WAV file");
    sub->add_option ("OUT", s->out, "the file to write")->required();
    number (*sub, "--rate", s->rate, 1000.0, 768000.0, "a sample rate from 1000 to 768000 Hz", "HZ",
            "sample rate, 1000 to 768000 (default 48000)");
    sub->add_flag ("--mono", s->mono, "write one channel instead of two");
    sub->callback ([s, &action] { action = [s] { return runSignal (resolve (s->out), s->rate, s->mono); }; });
}
