// The sine kernel against a long double reference on 10^8 phases over
// [0, 2 pi) (fixed seed): its double-precision error stays within the
// 2^-37.2 (relative) its fallback band assumes, the C library's within its
// documented 1 ulp, and every float equals (float) std::sin. Then phases chosen so that the sine
// lands next to a float rounding midpoint: they must take the C library's
// value, and still agree. Each instruction set this processor runs in turn.
#include "math/ExactMath.h"
#include "math/Kernels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double kTwoPi = 6.283185307179586;

double ulpsOff (double value, long double reference)
{
    const int exponent = std::ilogb ((double) reference);
    return (double) (std::fabs ((long double) value - reference) / std::ldexp ((long double) 1, exponent - 52));
}

double relativeError (double value, long double reference) { return (double) (std::fabs (((long double) value - reference) / reference)); }

struct Result
{
    long mismatches = 0, fallbacks = 0;
    double worstKernel = 0.0, worstLibrary = 0.0;
};

Result checkRandom (const kernels::Table& table, std::uint64_t seed, long count)
{
    std::mt19937_64 random (seed);
    std::uniform_real_distribution<double> phase (0.0, kTwoPi);
    Result r;
    constexpr int batch = 1024;
    double p[batch], d[batch];
    float out[batch];
    for (long done = 0; done < count; done += batch)
    {
        for (auto& x : p)
            x = phase (random);
        r.fallbacks += table.sine (p, out, batch);
        table.sineInDouble (p, d, batch);
        for (int i = 0; i < batch; ++i)
        {
            const long double reference = sinl ((long double) p[i]);
            if (reference == 0)
                continue;
            r.worstKernel = std::max (r.worstKernel, relativeError (d[i], reference));
            r.worstLibrary = std::max (r.worstLibrary, ulpsOff (std::sin (p[i]), reference));
        }
        for (int i = 0; i < batch; ++i)
        {
            const float want = (float) std::sin (p[i]);
            if (std::memcmp (&want, &out[i], 4) != 0 && r.mismatches++ < 5)
                std::printf ("mismatch at phase %a: C library %a, kernel %a\n", p[i], (double) want, (double) out[i]);
        }
    }
    return r;
}

// Phases whose sine lies within a double ulp or two of the midpoint between
// two floats, on both sides of each half turn.
Result checkNearMidpoints (const kernels::Table& table, long count)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<double> phases;
    while ((long) phases.size() < count)
    {
        const float f = value (random);
        const double midpoint = ((double) f + (double) std::nextafter (f, 2.0f)) * 0.5;
        const double a = std::asin (midpoint); // in [-pi/2, pi/2]
        phases.push_back (a < 0.0 ? a + kTwoPi : a);
        phases.push_back (3.141592653589793 - a);
    }
    phases.resize ((size_t) (count / 4 * 4));
    std::vector<float> out (phases.size());
    Result r;
    r.fallbacks = table.sine (phases.data(), out.data(), (int) phases.size());
    for (size_t i = 0; i < phases.size(); ++i)
    {
        const float want = (float) std::sin (phases[i]);
        if (std::memcmp (&want, &out[i], 4) != 0 && r.mismatches++ < 5)
            std::printf ("mismatch near a midpoint at phase %a: C library %a, kernel %a\n", phases[i], (double) want, (double) out[i]);
    }
    return r;
}
} // namespace

int main()
{
    // Where the engine calls the C library itself there is no kernel to check.
    if (! exact::powAndSineVerified)
    {
        std::printf ("the sine kernel is not used with this C library: the engine calls it directly\n");
        return 77;
    }
    constexpr long kPhases = 100'000'000;
    bool ok = true;
    for (const auto* table : kernels::available())
    {
        const auto start = std::chrono::steady_clock::now();
        const unsigned threads = std::max (1u, std::thread::hardware_concurrency());
        std::vector<Result> results (threads);
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back ([&, t] { results[t] = checkRandom (*table, 1000 + t, kPhases / threads); });
        Result all;
        for (unsigned t = 0; t < threads; ++t)
        {
            workers[t].join();
            all.mismatches += results[t].mismatches;
            all.fallbacks += results[t].fallbacks;
            all.worstKernel = std::max (all.worstKernel, results[t].worstKernel);
            all.worstLibrary = std::max (all.worstLibrary, results[t].worstLibrary);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf ("sine (%s) over %ld random phases: %ld mismatches, %ld from the C library (%.4f %%), worst error 2^%.2f "
                     "relative (kernel), %.3f ulp (C library), %.1f s on %u threads\n",
                     table->name, kPhases, all.mismatches, all.fallbacks, 100.0 * (double) all.fallbacks / (double) kPhases,
                     std::log2 (all.worstKernel), all.worstLibrary, took.count(), threads);

        const auto near = checkNearMidpoints (*table, 200'000);
        std::printf ("sine (%s) at 200000 phases next to rounding midpoints: %ld mismatches, %ld from the C library\n", table->name,
                     near.mismatches, near.fallbacks);

        ok = ok && all.mismatches == 0 && near.mismatches == 0 && all.worstKernel <= std::exp2 (-37.2) && all.worstLibrary <= 1.0
             && near.fallbacks > 100'000;
    }
    return ok ? 0 : 1;
}
