// SPDX-License-Identifier: AGPL-3.0-or-later
// The kernel table of one instruction set. This file is compiled once per set
// (see cmake/QARVENPlugin.cmake), with QARVEN_KERNELS naming the namespace
// everything inline lands in, so no compilation lends another its functions.
#include "math/Kernels.h"

#include "math/CorrectRounding.h"
#include "math/ExactMath.h"
#include "math/MultiPrecision.h"
#include "math/SineInTwoDoubles.h"

#include <algorithm>
#include <cstring>

namespace kernels
{
namespace QARVEN_KERNELS
{
namespace
{
constexpr int kWidth = wide::floats;

// The lanes a kernel flagged, through its one-value function. A constant
// input flags the same value again and again (the upsampler gives it the same
// few values), so the last answer is kept: the function is one of the
// input's bits alone.
template <typename In, typename OneValue> class Flagged
{
public:
    explicit Flagged (OneValue f)
        : oneValue (f)
    {
    }

    void answer (const In* from, float* to, int flagged, int count, int& fallbacks)
    {
        for (unsigned bits = (unsigned) flagged & ((count < 32 ? 1u << count : 0u) - 1u); bits != 0; bits &= bits - 1)
        {
            const int lane = __builtin_ctz (bits);
            if (! known || std::memcmp (&from[lane], &lastInput, sizeof (In)) != 0)
            {
                lastInput = from[lane];
                lastOutput = oneValue (lastInput);
                known = true;
            }
            to[lane] = lastOutput;
            ++fallbacks;
        }
    }

private:
    OneValue oneValue;
    In lastInput {};
    float lastOutput = 0.0f;
    bool known = false;
};

// Runs a kernel a register at a time over n values; lanes it flags take the
// one-value function. A tail shorter than a register goes through the kernel
// padded with copies of its first value.
template <typename In, typename Kernel, typename OneValue>
int apply (const In* in, float* out, int n, Kernel kernel, OneValue oneValue) noexcept
{
    int fallbacks = 0;
    Flagged<In, OneValue> flaggedLanes (oneValue);
    const auto run = [&] (const In* from, float* to, int count) {
        int flagged = 0;
        wide::store (to, kernel (from, flagged));
        if (flagged != 0)
            flaggedLanes.answer (from, to, flagged, count, fallbacks);
    };
    int i = 0;
    for (; i + kWidth <= n; i += kWidth)
        run (in + i, out + i, kWidth);
    if (i < n)
    {
        In padded[kWidth];
        float results[kWidth];
        std::fill_n (padded, kWidth, in[i]);
        std::copy (in + i, in + n, padded);
        run (padded, results, n - i);
        std::copy (results, results + (n - i), out + i);
    }
    return fallbacks;
}

// The same for a kernel in two steps (ExactMath.h): the doubles of a stretch
// of registers first, then their rounding, so that the processor sees many
// registers' long first steps at once instead of one register's whole way.
template <typename InDouble, typename Rounded, typename Kernel, typename OneValue>
int applyInTwoSteps (const float* in, float* out, int n, InDouble inDouble, Rounded rounded, Kernel kernel, OneValue oneValue) noexcept
{
    constexpr int kStretch = 16; // registers
    int fallbacks = 0;
    Flagged<float, OneValue> flaggedLanes (oneValue);
    int i = 0;
    for (; i + kStretch * kWidth <= n; i += kStretch * kWidth)
    {
        exact::detail::InDouble d[kStretch];
        for (int r = 0; r < kStretch; ++r)
            d[r] = inDouble (wide::load (in + i + r * kWidth));
        for (int r = 0; r < kStretch; ++r)
        {
            int flagged = 0;
            const float* from = in + i + r * kWidth;
            float* to = out + i + r * kWidth;
            wide::store (to, rounded (wide::load (from), d[r], flagged));
            if (flagged != 0)
                flaggedLanes.answer (from, to, flagged, kWidth, fallbacks);
        }
    }
    return fallbacks + apply (in + i, out + i, n - i, kernel, oneValue);
}

// The sine's one-value path in this instruction set (with its fused
// multiply-add where there is one), as exact::correct::sineOfPhase.
float sineOfPhase (double phase) noexcept
{
    float s;
    if (exact::twofold::sineOfPhase (phase, s))
        return s;
    return (float) exact::mp::sine (phase);
}

int tanh (const float* in, float* out, int n) noexcept
{
    return applyInTwoSteps (
        in, out, n, exact::detail::tanhInDouble, exact::detail::tanhRounded,
        [] (const float* p, int& f) { return exact::detail::tanhLanes (wide::load (p), f); }, exact::correct::tanh);
}

// In one step: its square roots and divisions keep the divider busy either way.
int inverseSqrt (const float* in, float* out, int n) noexcept
{
    return apply (
        in, out, n, [] (const float* p, int& f) { return exact::detail::inverseSqrtLanes (wide::load (p), f); },
        exact::correct::inverseSqrt);
}

int sine (const double* phases, float* out, int n) noexcept
{
    return apply (
        phases, out, n, [] (const double* p, int& f) { return exact::detail::sineLanes (p, f); }, sineOfPhase);
}

int sineNear (const double* phases, float* out, int n) noexcept
{
    if (n < 4)
        return sine (phases, out, n);
    const auto base = exact::detail::nearBase (phases);
    if (! base.usable)
        return sine (phases, out, n);
    // In two steps over stretches of registers, as applyInTwoSteps.
    constexpr int kStretch = 16;
    int fallbacks = 0;
    const int whole = n / kWidth * kWidth;
    for (int i = 0; i < whole; i += kStretch * kWidth)
    {
        const int registers = std::min (kStretch, (whole - i) / kWidth);
        exact::detail::InDouble d[kStretch];
        int far[kStretch];
        for (int r = 0; r < registers; ++r)
            d[r] = exact::detail::sineNearInDouble (phases + i + r * kWidth, base, far[r]);
        for (int r = 0; r < registers; ++r)
        {
            const double* from = phases + i + r * kWidth;
            float* to = out + i + r * kWidth;
            int flagged = 0;
            bool redo = false;
            wide::Floats v = exact::detail::sineNearRounded (d[r], far[r], flagged, redo);
            if (redo)
                v = exact::detail::sineLanes (from, flagged);
            wide::store (to, v);
            if (flagged != 0)
                for (int lane = 0; lane < kWidth; ++lane)
                    if ((flagged >> lane) & 1)
                    {
                        to[lane] = sineOfPhase (from[lane]);
                        ++fallbacks;
                    }
        }
    }
    // Less than a register left: the full kernel.
    return fallbacks + sine (phases + whole, out + whole, n - whole);
}

void sineInDouble (const double* phases, double* out, int n) noexcept
{
    for (int i = 0; i + kWidth <= n; i += kWidth)
    {
        const auto s = exact::detail::sinesInDouble (phases + i);
        std::memcpy (out + i, &s.low, sizeof s.low);
        std::memcpy (out + i + wide::doubles, &s.high, sizeof s.high);
    }
}

// Outputs computed side by side, each its own sum of the same terms in the
// same order, so the vector lanes hold different outputs, never parts of one
// sum. A run keeps its registers of sums in registers through all the taps
// (what the compiler made of a plain loop kept them on the stack), for both
// channels at once: a register's sums wait on their own additions, and the
// other channel's (and the other registers') keep the adders busy meanwhile.
// Four registers a channel at a time, then two and one, then four outputs in
// the four-lane registers, then what is left one output at a time.
template <int registers>
void symmetricRun (const float* const h[2], int base, int span, const float* taps, int k, float* const sums[2]) noexcept
{
    wide::Floats acc[2][static_cast<size_t> (registers)];
    for (auto& channel : acc)
        for (auto& a : channel)
            a = wide::all (0.0f);
    for (int j = 0; j <= k; ++j)
    {
        const wide::Floats tap = wide::all (taps[j]);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* older = h[ch] + base + j;
            const float* newer = h[ch] + base + span - j;
            for (int r = 0; r < registers; ++r)
                acc[ch][r] = acc[ch][r] + (wide::load (older + r * kWidth) + wide::load (newer + r * kWidth)) * tap;
        }
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int r = 0; r < registers; ++r)
            wide::store (sums[ch] + base + r * kWidth, acc[ch][r]);
}

void symmetricSums (const float* const h[2], int n, const float* taps, int k, float* const sums[2]) noexcept
{
    const int span = 2 * k + 1;
    int base = 0;
    for (; base + 4 * kWidth <= n; base += 4 * kWidth)
        symmetricRun<4> (h, base, span, taps, k, sums);
    if (base + 2 * kWidth <= n)
    {
        symmetricRun<2> (h, base, span, taps, k, sums);
        base += 2 * kWidth;
    }
    if (base + kWidth <= n)
    {
        symmetricRun<1> (h, base, span, taps, k, sums);
        base += kWidth;
    }
    // Four outputs at a time in the narrow registers (the sixteen-float ones
    // leave up to fifteen).
    for (; base + 4 <= n; base += 4)
    {
        lanes::Floats acc[2] = { lanes::all (0.0f), lanes::all (0.0f) };
        for (int j = 0; j <= k; ++j)
        {
            const lanes::Floats tap = lanes::all (taps[j]);
            for (int ch = 0; ch < 2; ++ch)
                acc[ch] = acc[ch] + (lanes::load (h[ch] + base + j) + lanes::load (h[ch] + base + span - j)) * tap;
        }
        for (int ch = 0; ch < 2; ++ch)
            lanes::store (sums[ch] + base, acc[ch]);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = base; i < n; ++i)
        {
            float acc = 0.0f;
            for (int j = 0; j <= k; ++j)
                acc += (h[ch][i + j] + h[ch][i + span - j]) * taps[j];
            sums[ch][i] = acc;
        }
}

constexpr const char* kName =
#if defined(__AVX512F__) && defined(QARVEN_WIDE_512)
    "AVX-512";
#elif defined(__AVX2__)
    "AVX2";
#elif defined(__SSE2__)
    "SSE2";
#else
    "NEON";
#endif
} // namespace

extern const Table table { kName, tanh, inverseSqrt, sine, symmetricSums, sineInDouble, sineNear };
} // namespace QARVEN_KERNELS
} // namespace kernels
