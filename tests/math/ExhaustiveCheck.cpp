// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's correctly rounded functions against MPFR's (by way of
// support/RoundedReference.h), every input the engine can give them, in the
// floating-point mode processBlock runs in (denormals flushed, as
// juce::ScopedNoDenormals sets it), for each kernel table this processor
// runs:
//   tanh  every float (2^32 bit patterns);
//   pow   every float the compressor can pass, 0x1.5d867ap-11 to +inf;
//   mix   sin and cos of every float angle from 0 to 1.5707964f, a superset
//         of the angles the mix parameter gives;
//   exp   the seven exponentials of the preparation at every whole sample
//         rate from 8 kHz to 768 kHz and 10^6 random rates between.
// Prints the mismatches (there must be none), how many values took the
// one-value path, and the time taken. No value may reach the multiprecision
// tier: the tables of known values (math/KnownValues.h) answer the few the
// fast paths leave undecided, and tanh and mix rebuild those tables from
// their definitions and compare them with the engine's.
// usage: qarven-exhaustive tanh|pow|mix|exp [STRIDE: every how many rates]
//        qarven-exhaustive tables DIRECTORY   (writes the tables' .inc files)
#include "engine/EngineConstants.h"
#include "engine/Modulation.h"
#include "engine/WetStages.h"
#include "math/CorrectRounding.h"
#include "math/KnownValues.h"
#include "math/Kernels.h"
#include "math/MultiPrecision.h"
#include "support/RoundedReference.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
bool same (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0 || (a != a && b != b); }
bool same (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

unsigned threadCount() { return std::max (1u, std::thread::hardware_concurrency()); }

// Runs work (from, to) over [begin, end) in equal shares on every core. The
// work puts the engine's side in processBlock's mode itself (denormals
// flushed), and leaves the reference outside it: the reference takes its
// inputs as the floats they are.
void inParallel (std::uint64_t begin, std::uint64_t end, const std::function<void (std::uint64_t, std::uint64_t)>& work)
{
    const unsigned threads = threadCount();
    const std::uint64_t share = (end - begin) / threads;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back ([&, t] { work (begin + share * t, t + 1 == threads ? end : begin + share * (t + 1)); });
    for (auto& w : workers)
        w.join();
}

struct Tally
{
    std::atomic<std::uint64_t> mismatches { 0 }, fallbacks { 0 }, values { 0 };
};

// `fallbacks` counts the values a kernel handed to its one-value path; the
// one-value functions themselves report none.
void report (const char* what, const char* table, const Tally& t, double seconds, bool kernel = true)
{
    std::printf ("%s (%s): %" PRIu64 " values, %" PRIu64 " mismatches", what, table, t.values.load(), t.mismatches.load());
    if (kernel)
        std::printf (", %" PRIu64 " (%.2f per million) through the one-value path", t.fallbacks.load(),
                     1e6 * (double) t.fallbacks.load() / (double) std::max<std::uint64_t> (1, t.values.load()));
    std::printf (", %.1f s on %u threads\n", seconds, threadCount());
}

float fromBits (std::uint32_t b)
{
    float f;
    std::memcpy (&f, &b, sizeof f);
    return f;
}

// The multiprecision tier is for the tests alone: a value that reaches it on
// the audio thread costs microseconds.
bool reachedNoTier (const char* what, long long before)
{
    const long long reached = exact::mp::evaluations() - before;
    std::printf ("  %s: %lld values reached the multiprecision tier\n", what, reached);
    return reached == 0;
}

//==============================================================================
// The tables of known values, rebuilt from their definitions.
using exact::known::Value;

// Whether tanh (x), rounded to double, lies within the band of a float
// midpoint: the C library's double (within two of its ulps) decides where it
// lies clear of the band's edges, MPFR nearer them.
int midpointOffset (double v)
{
    std::uint64_t b;
    std::memcpy (&b, &v, sizeof b);
    return (int) (b & 0x1fffffff) - 0x10000000;
}

bool withinTanhBand (float x)
{
    constexpr int band = exact::known::kTanhBand, margin = 8;
    const int first = std::abs (midpointOffset (std::tanh ((double) x)));
    if (first > band + margin || first < band - margin)
        return first <= band;
    return std::abs (midpointOffset (rounded::tanhInDouble (x))) <= band;
}

std::uint32_t bitsOf (float f)
{
    std::uint32_t b;
    std::memcpy (&b, &f, sizeof b);
    return b;
}

// Every input in [begin, end) that `member` picks, with MPFR's value of it.
std::vector<Value> collect (std::uint64_t begin, std::uint64_t end, const std::function<bool (float)>& member, float (*value) (float))
{
    std::mutex lock;
    std::vector<Value> found;
    inParallel (begin, end, [&] (std::uint64_t from, std::uint64_t to) {
        std::vector<Value> mine;
        for (auto b = from; b < to; ++b)
        {
            const float x = fromBits ((std::uint32_t) b);
            if (member (x))
                mine.push_back ({ (std::uint32_t) b, bitsOf (value (x)) });
        }
        const std::lock_guard<std::mutex> held (lock);
        found.insert (found.end(), mine.begin(), mine.end());
    });
    std::sort (found.begin(), found.end(), [] (const Value& a, const Value& b) { return a.input < b.input; });
    return found;
}

// The kernels' range: from 2^-12 to below 10, positive (tanh is odd).
std::vector<Value> tanhTable() { return collect (0x39800000, 0x41200000, withinTanhBand, rounded::tanh); }

// The mix's angles from 2^-12 (below it the sine is the angle) to the quarter turn.
const std::uint64_t kQuarterTurnBits = [] {
    std::uint32_t bits;
    std::memcpy (&bits, &kQuarterTurn, sizeof bits);
    return bits;
}();
std::vector<Value> sinTable()
{
    return collect (
        0x39800000, kQuarterTurnBits + 1,
        [] (float a) {
            float s;
            return ! exact::correct::detail::sinByPolynomial (a, s);
        },
        rounded::sin);
}
std::vector<Value> cosTable()
{
    return collect (
        0, kQuarterTurnBits + 1,
        [] (float a) {
            float c;
            return ! exact::correct::detail::cosByPolynomial (a, c);
        },
        rounded::cos);
}

// The compressor's levels, from a zero envelope's up: the positive normal
// floats whose double 1 / sqrt x (two correctly rounded operations, the same
// on every instruction set) lies within the band of a float midpoint.
std::uint32_t lowestLevelBits()
{
    const volatile float zero = 0.0f;
    const float lowest = (zero + wet::kLevelFloor) / wet::kReferenceLevel;
    return bitsOf (lowest);
}
std::vector<Value> inverseSqrtTable()
{
    return collect (
        lowestLevelBits(), 0x7f800000,
        [] (float x) { return std::abs (midpointOffset (1.0 / std::sqrt ((double) x))) <= exact::known::kInverseSqrtBand; },
        rounded::inverseSqrt);
}

bool sameTable (const char* what, const exact::known::Table& ours, const std::vector<Value>& rebuilt)
{
    bool same = (int) rebuilt.size() == ours.count;
    for (int i = 0; same && i < ours.count; ++i)
        same = ours.values[i].input == rebuilt[(size_t) i].input && ours.values[i].output == rebuilt[(size_t) i].output;
    std::printf ("  %s table: %d values, rebuilt %zu: %s\n", what, ours.count, rebuilt.size(), same ? "the same" : "DIFFERENT");
    return same;
}

// The pow table as the kernels answer it: each entry its first times 4^i,
// the result the first's divided by 2^i.
bool oneFamily (const exact::known::Table& table)
{
    const auto& first = exact::known::kInverseSqrtFirst;
    bool same = table.count > 0;
    for (int i = 0; same && i < table.count; ++i)
        same = table.values[i].input == first.input + ((std::uint32_t) i << 24)
               && table.values[i].output == first.output - ((std::uint32_t) i << 23);
    std::printf ("  inverseSqrt table: one value and its multiples by powers of 4: %s\n", same ? "yes" : "NO");
    return same;
}

bool writeTables (const std::string& directory)
{
    const auto write = [&] (const char* file, const char* what, const std::vector<Value>& values) {
        std::ofstream out (directory + "/" + file);
        out << "// SPDX-License-Identifier: AGPL-3.0-or-later\n// " << what << ": written by qarven-exhaustive tables\n";
        char line[64];
        for (const auto& v : values)
        {
            std::snprintf (line, sizeof line, "{ 0x%08x, 0x%08x },\n", v.input, v.output);
            out << line;
        }
        std::printf ("%s: %zu values\n", file, values.size());
        return out.good();
    };
    return write ("KnownTanh.inc", "tanh, by magnitude", tanhTable()) && write ("KnownSin.inc", "sin of the mix's angles", sinTable())
           && write ("KnownCos.inc", "cos of the mix's angles", cosTable())
           && write ("KnownInverseSqrt.inc", "1 / sqrt x of the compressor's levels", inverseSqrtTable());
}

// A kernel over the bit patterns [begin, end) against the reference, for
// every table at once (the reference is the slow part).
bool checkKernel (const char* what, std::uint64_t begin, std::uint64_t end,
                  int (*kernels::Table::*kernel) (const float*, float*, int) noexcept, float (*reference) (float))
{
    const auto tables = kernels::available();
    std::vector<Tally> tallies (tables.size());
    const auto start = std::chrono::steady_clock::now();
    const long long tierBefore = exact::mp::evaluations();
    inParallel (begin, end, [&] (std::uint64_t from, std::uint64_t to) {
        constexpr int batch = 1024;
        float in[batch], want[batch], out[batch];
        for (std::uint64_t base = from; base < to; base += batch)
        {
            const int n = (int) std::min<std::uint64_t> (batch, to - base);
            for (int i = 0; i < n; ++i)
            {
                in[i] = fromBits ((std::uint32_t) (base + (std::uint64_t) i));
                want[i] = reference (in[i]);
            }
            for (size_t t = 0; t < tables.size(); ++t)
            {
                {
                    const juce::ScopedNoDenormals flushed;
                    tallies[t].fallbacks += (std::uint64_t) (tables[t]->*kernel) (in, out, n);
                }
                tallies[t].values += (std::uint64_t) n;
                for (int i = 0; i < n; ++i)
                    if (! same (want[i], out[i]) && tallies[t].mismatches++ < 5)
                        std::printf ("%s (%s) mismatch at %a: MPFR %a, ours %a\n", what, tables[t]->name, (double) in[i], (double) want[i],
                                     (double) out[i]);
            }
        }
    });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    bool ok = true;
    for (size_t t = 0; t < tables.size(); ++t)
    {
        report (what, tables[t]->name, tallies[t], took.count());
        ok = ok && tallies[t].mismatches == 0;
    }
    return reachedNoTier (what, tierBefore) && ok;
}

bool checkMix()
{
    Tally sines, cosines;
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t last = kQuarterTurnBits;
    const long long widerBefore = exact::mp::widerEvaluations(), tierBefore = exact::mp::evaluations();
    inParallel (0, last + 1, [&] (std::uint64_t from, std::uint64_t to) {
        constexpr int batch = 1024;
        float s[batch], c[batch];
        for (auto base = from; base < to; base += batch)
        {
            const int n = (int) std::min<std::uint64_t> (batch, to - base);
            {
                const juce::ScopedNoDenormals flushed;
                for (int i = 0; i < n; ++i)
                {
                    const float a = fromBits ((std::uint32_t) (base + (std::uint64_t) i));
                    s[i] = exact::correct::sin (a);
                    c[i] = exact::correct::cos (a);
                }
            }
            for (int i = 0; i < n; ++i)
            {
                const float a = fromBits ((std::uint32_t) (base + (std::uint64_t) i));
                const float rs = rounded::sin (a), rc = rounded::cos (a);
                sines.values++;
                cosines.values++;
                if (! same (s[i], rs) && sines.mismatches++ < 5)
                    std::printf ("sin mismatch at %a: MPFR %a, ours %a\n", (double) a, (double) rs, (double) s[i]);
                if (! same (c[i], rc) && cosines.mismatches++ < 5)
                    std::printf ("cos mismatch at %a: MPFR %a, ours %a\n", (double) a, (double) rc, (double) c[i]);
            }
        }
    });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    report ("mix sin", "one value at a time", sines, took.count(), false);
    report ("mix cos", "one value at a time", cosines, took.count(), false);
    std::printf ("  %lld of them needed more than 256 bits in the multiprecision path\n", exact::mp::widerEvaluations() - widerBefore);
    const bool noTier = reachedNoTier ("mix", tierBefore);
    const bool tables = sameTable ("sin", exact::known::sin, sinTable()) & sameTable ("cos", exact::known::cos, cosTable());
    return sines.mismatches == 0 && cosines.mismatches == 0 && noTier && tables;
}

// The preparation's arguments at one host rate, as the engine forms them.
void arguments (double rate, double out[7])
{
    using modulation::kTwoPi;
    const double fo = rate * kOversampling;
    out[0] = -kTwoPi * kInputLowpassHz / fo;
    out[1] = -kTwoPi * kOutputLowpassHz / fo;
    out[2] = -kTwoPi * kBassLowpassHz / fo;
    out[3] = -1.0 / (kAttackSeconds * fo);
    out[4] = -1.0 / (kReleaseSeconds * fo);
    out[5] = -1.0 / (kGlideSeconds * fo);
    out[6] = -1.0 / (kGlideSeconds * rate);
}

bool checkExp (std::uint64_t stride)
{
    Tally t;
    const auto start = std::chrono::steady_clock::now();
    constexpr std::uint64_t kWhole = 768000 - 8000 + 1, kRandom = 1'000'000;
    inParallel (0, kWhole + kRandom, [&] (std::uint64_t from, std::uint64_t to) {
        std::mt19937_64 random (from);
        std::uniform_real_distribution<double> anyRate (8000.0, 768000.0);
        for (auto i = from; i < to; ++i)
        {
            const double rate = i < kWhole ? 8000.0 + (double) i : anyRate (random);
            if (i % stride != 0)
                continue;
            double x[7];
            arguments (rate, x);
            for (double v : x)
            {
                const double ours = exact::correct::exp (v), want = rounded::exp (v);
                t.values++;
                if (! same (ours, want) && t.mismatches++ < 5)
                    std::printf ("exp mismatch at %a (rate %.17g): MPFR %a, ours %a\n", v, rate, want, ours);
            }
        }
    });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    report ("exp", "multiprecision", t, took.count(), false);
    std::printf ("  %lld of them needed more than 256 bits\n", exact::mp::widerEvaluations());
    return t.mismatches == 0;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string which = argc > 1 ? argv[1] : "";
    bool ok;
    if (which == "tanh")
        ok = checkKernel ("tanh", 0, std::uint64_t (1) << 32, &kernels::Table::tanh, rounded::tanh)
             & sameTable ("tanh", exact::known::tanh, tanhTable());
    else if (which == "tables" && argc > 2)
        ok = writeTables (argv[2]);
    else if (which == "pow")
    {
        // The compressor's levels: (envelope + floor) / reference, from a
        // zero envelope's (0x1.5d867ap-11) up. (Below the normal floats,
        // processBlock's flushing makes any input zero.)
        ok = checkKernel ("pow", lowestLevelBits(), 0x7f800001, &kernels::Table::inverseSqrt, rounded::inverseSqrt)
             & sameTable ("inverseSqrt", exact::known::inverseSqrt, inverseSqrtTable()) & oneFamily (exact::known::inverseSqrt);
    }
    else if (which == "mix")
        ok = checkMix();
    else if (which == "exp")
        ok = checkExp (argc > 2 ? std::strtoull (argv[2], nullptr, 10) : 1);
    else
    {
        std::fprintf (stderr, "usage: qarven-exhaustive tanh|pow|mix|exp | tables DIRECTORY\n");
        return 2;
    }
    std::printf ("%lld values decided by MPFR\n", rounded::mpfrCalls());
    return ok ? 0 : 1;
}
