// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RealtimeGuard.h"

// Sanitizer builds: the sanitizer runtime owns malloc, so nothing is counted.
bool RealtimeGuard::available() { return false; }
RealtimeGuard::RealtimeGuard()
    : allocationsAtStart (0)
    , locksAtStart (0)
{
}
RealtimeGuard::~RealtimeGuard() = default;
std::size_t RealtimeGuard::allocations() const { return 0; }
std::size_t RealtimeGuard::locks() const { return 0; }
