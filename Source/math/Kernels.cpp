// The kernel table of one instruction set. This file is compiled once per set
// (see cmake/QARVENPlugin.cmake), with QARVEN_KERNELS naming the namespace
// everything inline lands in, so no compilation lends another its functions.
#include "math/Kernels.h"

#include "math/CorrectRounding.h"
#include "math/ExactMath.h"

#include <algorithm>
#include <cstring>

namespace kernels
{
namespace QARVEN_KERNELS
{
namespace
{
constexpr int kWidth = wide::floats;

// Runs a kernel a register at a time over n values; lanes it flags take the
// one-value function. A tail shorter than a register goes through the kernel
// padded with copies of its first value.
template <typename In, typename Kernel, typename OneValue>
int apply (const In* in, float* out, int n, Kernel kernel, OneValue oneValue) noexcept
{
    int fallbacks = 0;
    const auto run = [&] (const In* from, float* to, int count) {
        int flagged = 0;
        wide::store (to, kernel (from, flagged));
        if (flagged != 0)
            for (int lane = 0; lane < count; ++lane)
                if ((flagged >> lane) & 1)
                {
                    to[lane] = oneValue (from[lane]);
                    ++fallbacks;
                }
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

int tanh (const float* in, float* out, int n) noexcept
{
    return apply (
        in, out, n, [] (const float* p, int& f) { return exact::detail::tanhLanes (wide::load (p), f); }, exact::correct::tanh);
}

int inverseSqrt (const float* in, float* out, int n) noexcept
{
    return apply (
        in, out, n, [] (const float* p, int& f) { return exact::detail::inverseSqrtLanes (wide::load (p), f); },
        exact::correct::inverseSqrt);
}

int sine (const double* phases, float* out, int n) noexcept
{
    return apply (
        phases, out, n, [] (const double* p, int& f) { return exact::detail::sineLanes (p, f); }, exact::correct::sineOfPhase);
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
// same order, so the compiler's vector lanes hold different outputs, never
// parts of one sum. Eight registers of them: long enough for the compiler
// to vectorise across them and keep every register busy, short enough to
// leave registers for the inputs (and not so short that it unrolls the run
// completely and sums along the taps instead).
constexpr int kRun = 8 * kWidth;

void symmetricSums (const float* h, int n, const float* taps, int k, float* sums) noexcept
{
    const int span = 2 * k + 1;
    for (int base = 0; base < n; base += kRun)
    {
        const int m = std::min (kRun, n - base);
        float acc[kRun];
        for (int i = 0; i < m; ++i)
            acc[i] = 0.0f;
        for (int j = 0; j <= k; ++j)
        {
            const float tap = taps[j];
            const float* older = h + base + j;
            const float* newer = h + base + span - j;
            for (int i = 0; i < m; ++i)
                acc[i] += (older[i] + newer[i]) * tap;
        }
        std::memcpy (sums + base, acc, sizeof (float) * (size_t) m);
    }
}

constexpr const char* kName =
#if defined(__AVX2__)
    "AVX2";
#elif defined(__SSE2__)
    "SSE2";
#else
    "NEON";
#endif
} // namespace

extern const Table table { kName, tanh, inverseSqrt, sine, symmetricSums, sineInDouble };
} // namespace QARVEN_KERNELS
} // namespace kernels
