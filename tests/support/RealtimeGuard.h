// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>

// Counts heap allocations and mutex locks made by the current thread while a
// RealtimeGuard is alive. The test binary interposes malloc, the C++
// allocation operators and pthread_mutex_lock to do the counting.
class RealtimeGuard
{
public:
    // False in sanitizer builds, where the hooks are left out.
    static bool available();

    RealtimeGuard();
    ~RealtimeGuard();

    std::size_t allocations() const;
    std::size_t locks() const;

private:
    [[maybe_unused]] std::size_t allocationsAtStart; // unused where the hooks are left out
    [[maybe_unused]] std::size_t locksAtStart;
};
