// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Silence costs almost nothing: a silent chunk with the wet path at rest is
// not run through the oversampler and the chain, whose memories it would
// leave as they are and whose output would be +0.0; only what still moves is
// advanced (glides, oscillators, level detectors, the delay line's position).
// The output is the same bits as the full computation's.
#include "engine/QARVENEngine.h"

namespace rest
{
// Whether both channels of the chunk are zero (of either sign).
bool isSilent (const float* left, const float* right, int n) noexcept;

// Whether a silent chunk would leave every memory of the wet path as it is
// and give +0.0, and every silent chunk after it too. The memories need not be
// zero: under flushed denormals a decaying one-pole lowpass stops on a tiny
// normal value (a few times FLT_MIN) once its step flushes to zero, and the
// filters after it settle on what that value gives.
bool wetPathAtRest (QARVENEngine&) noexcept;

// Entering the rest: the delay lines then hold the input lowpass's value
// wherever a read can reach, and take it everywhere.
void enter (QARVENEngine&) noexcept;

// A silent chunk of `length` host samples at rest: everything but the output.
void advance (QARVENEngine&, int length) noexcept;
} // namespace rest
