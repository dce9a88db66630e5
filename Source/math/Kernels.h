// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// math/: the exact arithmetic under the engine: the lane types over SSE2, AVX2
// and NEON, the correctly rounded functions (their kernels, one-value paths
// and multiprecision tier), and the choice of kernel table at run time. It
// knows nothing of the engine; tests/math/ holds its proofs.
//
// The engine's inner loops over arrays, compiled once for each instruction set
// the build targets: the baseline of the architecture (SSE2 on x86-64, NEON on
// AArch64) and, on x86-64, AVX2 with FMA. Each compilation gives the same
// bits; the wider one only does more values per instruction. The best table
// the processor runs is chosen once, before the first engine is prepared.
#include <vector>

namespace kernels
{
struct Table
{
    const char* name;
    // out[i] = tanh (in[i]) correctly rounded; returns how many values took
    // the one-value path (CorrectRounding.h).
    int (*tanh) (const float* in, float* out, int n) noexcept;
    // out[i] = pow (in[i], -0.5) correctly rounded; likewise.
    int (*inverseSqrt) (const float* in, float* out, int n) noexcept;
    // out[i] = (float) of sin (phases[i]) correctly rounded to double; likewise.
    int (*sine) (const double* phases, float* out, int n) noexcept;
    // The oversampler's half-band sums, for both channels: one output per
    // input, sums[c][i] = sum over j = 0..k of (h[c][i + j] + h[c][i + 2k + 1 - j]) * taps[j],
    // each summed from zero in that order.
    void (*symmetricSums) (const float* const h[2], int n, const float* taps, int k, float* const sums[2]) noexcept;
    // The sine kernel's values in double precision, before rounding, for the
    // reference check; n a multiple of 16, the widest register.
    void (*sineInDouble) (const double* phases, double* out, int n) noexcept;
    // As sine, for phases in groups of four (phases[4 j + k] the k-th
    // oscillator's j-th), each close to the first of its oscillator, as the
    // modulation of a tile gives them: most values from a short series about
    // those first phases.
    int (*sineNear) (const double* phases, float* out, int n) noexcept;
};

namespace baseline
{
extern const Table table;
}
#if defined(__x86_64__)
namespace avx2
{
extern const Table table;
}
namespace avx512
{
extern const Table table;
}
#endif

// Every table this processor runs, the baseline first.
std::vector<const Table*> available();

// The table of that name (any case) if this processor runs it, otherwise the
// best one: the last of available().
const Table& named (const char* name);

// The table the engine takes when it is prepared: the best this processor
// runs, unless a test has chosen another. The plug-in reads no environment: a
// processor without AVX2 (an emulated one, in the tests) gets the baseline.
const Table& active() noexcept;

// Makes `table` the active one (tests force each path in turn); false, and
// nothing changes, where this processor cannot run it.
bool use (const Table& table) noexcept;
} // namespace kernels

// The kernels of the active table, for callers outside the engine's loop.
namespace exact
{
int tanh (const float* in, float* out, int n) noexcept;
int inverseSqrt (const float* in, float* out, int n) noexcept;
int sine (const double* phases, float* out, int n) noexcept;
} // namespace exact
