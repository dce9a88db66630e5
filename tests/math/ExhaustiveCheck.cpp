// Every float through the tanh and pow kernels against the C library, bit for
// bit, in the floating-point mode processBlock runs in (denormals flushed, as
// juce::ScopedNoDenormals sets it), for each instruction set this processor
// runs. Prints the mismatches (there must be none), the values that took the
// C library's path and the time taken.
// usage: qarven-exhaustive tanh|pow
#include "math/ExactMath.h"
#include "math/Kernels.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <xmmintrin.h>

namespace
{
struct Counts
{
    std::uint64_t mismatches = 0, fallbacks = 0;
    std::uint64_t inRange = 0, fallbacksInRange = 0; // within [rangeStart, rangeEnd] (bit patterns)
};

// The inputs the engine can pass, as bit patterns: tanh any float; pow the
// compressor's level, (envelope + 0.0001f) / 0.15f, from 0x1.5d867ap-11 to +inf.
struct Range
{
    std::uint64_t start, end;
};

template <typename Kernel, typename Library>
Counts checkRange (std::uint64_t from, std::uint64_t to, Range range, Kernel kernel, Library library)
{
    // FTZ and DAZ, as juce::ScopedNoDenormals sets them for processBlock.
    _mm_setcsr (_mm_getcsr() | 0x8040u);
    Counts c;
    constexpr int batch = 1024;
    float in[batch], out[batch];
    for (std::uint64_t base = from; base < to; base += batch)
    {
        for (int i = 0; i < batch; ++i)
        {
            const auto bits = (std::uint32_t) (base + (std::uint64_t) i);
            std::memcpy (&in[i], &bits, 4);
        }
        const auto fallbacks = (std::uint64_t) kernel (in, out, batch);
        c.fallbacks += fallbacks;
        if (base >= range.start && base + batch - 1 <= range.end)
        {
            c.inRange += batch;
            c.fallbacksInRange += fallbacks;
        }
        for (int i = 0; i < batch; ++i)
        {
            const float want = library (in[i]);
            if (std::memcmp (&want, &out[i], 4) != 0 && c.mismatches++ < 5)
                std::printf ("mismatch at %a (bits %08" PRIx64 "): C library %a, kernel %a\n", (double) in[i], base + (std::uint64_t) i,
                             (double) want, (double) out[i]);
        }
    }
    return c;
}

template <typename Kernel, typename Library>
Counts checkAll (Range range, Kernel kernel, Library library)
{
    const unsigned threads = std::max (1u, std::thread::hardware_concurrency());
    std::vector<Counts> results (threads);
    std::vector<std::thread> workers;
    const std::uint64_t total = std::uint64_t (1) << 32, share = total / threads;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back ([&, t] {
            const auto from = share * t, to = t + 1 == threads ? total : from + share;
            results[t] = checkRange (from, to, range, kernel, library);
        });
    Counts all;
    for (unsigned t = 0; t < threads; ++t)
    {
        workers[t].join();
        all.mismatches += results[t].mismatches;
        all.fallbacks += results[t].fallbacks;
        all.inRange += results[t].inRange;
        all.fallbacksInRange += results[t].fallbacksInRange;
    }
    return all;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string which = argc > 1 ? argv[1] : "";
    if (which != "tanh" && which != "pow")
    {
        std::fprintf (stderr, "usage: qarven-exhaustive tanh|pow\n");
        return 2;
    }
    // Where the engine calls the C library itself there is no kernel to check.
    if (! (which == "tanh" ? exact::tanhVerified : exact::powAndSineVerified))
    {
        std::printf ("the %s kernel is not used with this C library: the engine calls it directly\n", which.c_str());
        return 77;
    }
    std::uint64_t mismatches = 0;
    for (const auto* table : kernels::available())
    {
        const auto start = std::chrono::steady_clock::now();
        const auto c = which == "tanh" ? checkAll ({ 0, 0xffffffff }, table->tanh, [] (float x) { return std::tanh (x); })
                                       // the compressor's range, from the first whole batch of 1024
                                       : checkAll ({ 0x3a2ec400, 0x7f800000 }, table->inverseSqrt, [] (float x) { return std::pow (x, -0.5f); });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf ("%s (%s) over all 4294967296 bit patterns: %" PRIu64 " mismatches, %" PRIu64 " values (%.4f %%) from the C library, "
                     "%.1f s on %u threads\n",
                     which.c_str(), table->name, c.mismatches, c.fallbacks, 100.0 * (double) c.fallbacks / 4294967296.0, took.count(),
                     std::max (1u, std::thread::hardware_concurrency()));
        std::printf ("  of them %" PRIu64 " of the %" PRIu64 " inputs the engine can pass (%.4f %%)\n", c.fallbacksInRange, c.inRange,
                     100.0 * (double) c.fallbacksInRange / (double) c.inRange);
        mismatches += c.mismatches;
    }
    return mismatches == 0 ? 0 : 1;
}
