#include "Interrupt.h"

#include <csignal>

namespace
{
std::atomic<bool> requested { false };
static_assert (std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onSignal (int signal)
{
    requested.store (true);
    std::signal (signal, SIG_DFL);
}
} // namespace

void catchInterrupts()
{
    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
}

const std::atomic<bool>& interruptRequested() { return requested; }
