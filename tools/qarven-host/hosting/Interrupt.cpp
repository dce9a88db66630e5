// SPDX-License-Identifier: AGPL-3.0-or-later
#include "hosting/Interrupt.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace interrupts
{
namespace
{
// Everything the handler reads is lock-free and set up before it can run; it
// calls only unlink, write and _exit, which are safe in a signal handler.
static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

struct Slot
{
    enum : int
    {
        free,
        filling,
        active
    };
    std::atomic<int> state { free };
    char path[PATH_MAX] {};
};
// A batch writes one file per worker (64 at most), a command a few.
Slot slots[80];

std::atomic<bool> requested_ { false };
std::atomic<bool> cooperative { false };
std::atomic<int> deferrals { 0 };
std::atomic<int> pendingSignal { 0 };
bool stderrIsTerminal = false;
// A signal the program was started ignoring (a shell's background job, nohup)
// stays ignored, as the one who started it asked.
bool ignoredAtStart[2] = {};

void say (const char* text) { [[maybe_unused]] auto n = ::write (STDERR_FILENO, text, std::strlen (text)); }

[[noreturn]] void end (int signal)
{
    // A handler and a Deferred leaving at the same moment can both get here:
    // the first one ends the program, the other waits for it.
    static std::atomic<bool> ending { false };
    if (ending.exchange (true))
        for (;;)
            ::pause();
    for (auto& slot : slots)
        if (slot.state.load() == Slot::active)
            ::unlink (slot.path);
    // After a progress line that a terminal shows without its line end.
    if (stderrIsTerminal)
        say ("\n");
    say (signal == SIGTERM ? "qarven-host: terminated; unfinished files removed\n"
                           : "qarven-host: interrupted; unfinished files removed\n");
    ::_exit (signal == SIGTERM ? kTerminatedExitCode : kInterruptedExitCode);
}

void onSignal (int signal)
{
    if (cooperative.load() && ! requested_.exchange (true))
        return;
    requested_.store (true);
    // Set before the count is read: a Deferred leaving at the same moment
    // either is seen here or sees the signal itself.
    pendingSignal.store (signal);
    if (deferrals.load() > 0)
        return;
    end (signal);
}

sigset_t bothSignals()
{
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, SIGINT);
    sigaddset (&set, SIGTERM);
    return set;
}

int index (int signal) { return signal == SIGTERM ? 1 : 0; }
} // namespace

void holdBack()
{
    const auto set = bothSignals();
    pthread_sigmask (SIG_BLOCK, &set, nullptr);
    for (int signal : { SIGINT, SIGTERM })
    {
        struct sigaction before
        {
        };
        sigaction (signal, nullptr, &before);
        ignoredAtStart[index (signal)] = before.sa_handler == SIG_IGN;
    }
}

void install()
{
    stderrIsTerminal = isatty (STDERR_FILENO) != 0;
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    action.sa_mask = bothSignals(); // the one does not interrupt the other's handler
    action.sa_flags = SA_RESTART;
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    for (int signal : { SIGINT, SIGTERM })
        sigaction (signal, ignoredAtStart[index (signal)] ? &ignore : &action, nullptr);
    const auto set = bothSignals();
    pthread_sigmask (SIG_UNBLOCK, &set, nullptr);
}

void stopCleanly() { cooperative.store (true); }

const std::atomic<bool>& requested() { return requested_; }

Unfinished::Unfinished (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto bytes = path.getNumBytesAsUTF8();
    if (bytes + 1 > sizeof (Slot::path))
        return;
    for (int i = 0; i < (int) std::size (slots); ++i)
    {
        int expected = Slot::free;
        if (slots[i].state.compare_exchange_strong (expected, Slot::filling))
        {
            std::memcpy (slots[i].path, path.toRawUTF8(), bytes + 1);
            slots[i].state.store (Slot::active);
            slot = i;
            return;
        }
    }
    jassertfalse; // more files at once than there are slots
}

Unfinished::~Unfinished()
{
    if (slot >= 0)
        slots[slot].state.store (Slot::free);
}

Deferred::Deferred() { deferrals.fetch_add (1); }

Deferred::~Deferred()
{
    if (deferrals.fetch_sub (1) == 1 && pendingSignal.load() != 0)
        end (pendingSignal.load());
}
} // namespace interrupts
