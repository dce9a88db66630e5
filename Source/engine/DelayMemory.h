// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Two delay lines' memory as the wet path writes and reads it directly
// (DelayLines.h owns it): each sample stored at p and p + size, the newest of
// a channel at newest[channel]. Plain data, for the same reason as WetState.h.

namespace wet
{
struct DelayMemory
{
    float* buffer[2];
    int newest[2];
    int size, mask;
    float maximumDelay;
};
} // namespace wet
