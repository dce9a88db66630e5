// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// Ctrl-C (SIGINT) and SIGTERM end the program at any moment, from its first
// instruction to its last: the files it was still writing are deleted and it
// exits 130 (SIGINT) or 143 (SIGTERM), the shell's numbers for a program ended
// by those signals. Nothing is left half-written under an output's name, and
// no temporary file is left behind. A signal the program was started ignoring
// (a background job of a script, nohup) stays ignored.
namespace interrupts
{
// First thing in main: the two signals wait until install().
void holdBack();
// Right after JUCE's set-up, which puts in a SIGINT handler of its own that
// only sets a flag: from here on a signal ends the program as above. One that
// came in before is acted on now.
void install();
// For play, which stops cleanly: a first signal only sets requested(), which
// its loop reads; a second ends the program as above.
void stopCleanly();
const std::atomic<bool>& requested();

// A file being written, deleted if the program is interrupted while this
// lives: a temporary file, or an output written in place.
class Unfinished
{
public:
    explicit Unfinished (const juce::File& file);
    ~Unfinished();
    Unfinished (const Unfinished&) = delete;
    Unfinished& operator= (const Unfinished&) = delete;

private:
    int slot = -1;
};

// juce::TemporaryFile (named after a target or a suffix, deleted when it goes)
// that an interrupt deletes too.
class TemporaryFile
{
public:
    template <typename... Args>
    explicit TemporaryFile (Args&&... args)
        : temp (std::forward<Args> (args)...)
        , guard (temp.getFile())
    {
    }
    // Deleted while the guard still stands, so no signal finds it unguarded.
    ~TemporaryFile() { temp.deleteTemporaryFile(); }

    const juce::File& getFile() const { return temp.getFile(); }
    bool overwriteTargetFileWithTemporary() const { return temp.overwriteTargetFileWithTemporary(); }

private:
    juce::TemporaryFile temp;
    Unfinished guard;
};

// A short write the program finishes before it acts on a signal (a page, a
// picture, a state file written through a helper whose temporary file has no
// name we know): a signal that comes meanwhile ends the program when the last
// such write is done.
class Deferred
{
public:
    Deferred();
    ~Deferred();
    Deferred (const Deferred&) = delete;
    Deferred& operator= (const Deferred&) = delete;
};

constexpr int kInterruptedExitCode = 130; // 128 + SIGINT
constexpr int kTerminatedExitCode = 143;  // 128 + SIGTERM
} // namespace interrupts
