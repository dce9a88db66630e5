// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstdlib>

namespace testing_support
{
// A whole number from the environment, for sizes a run may turn up or down
// (fuzz iterations); the fallback when the variable is not set.
inline int intFromEnvironment (const char* name, int fallback)
{
    if (const char* value = std::getenv (name))
        return std::atoi (value);
    return fallback;
}
} // namespace testing_support
