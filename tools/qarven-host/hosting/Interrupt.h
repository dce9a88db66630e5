#pragma once

#include <atomic>

// Ctrl-C (SIGINT) and SIGTERM set a flag that the render loops check, so an
// interrupted render stops between blocks and removes its temporary files
// instead of dying mid-write. A second Ctrl-C ends the program at once.
void catchInterrupts();
const std::atomic<bool>& interruptRequested();

// The shell's exit status for a program ended by SIGINT.
constexpr int kInterruptedExitCode = 130;
