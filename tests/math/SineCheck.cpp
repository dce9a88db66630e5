// SPDX-License-Identifier: AGPL-3.0-or-later
// The oscillators' sine, (float) of sin (phase) correctly rounded to double,
// against MPFR's (support/RoundedReference.h), for each kernel table this
// processor runs:
// - 10^8 random phases over [0, 2 pi) (fixed seed): every float equal, and
//   the kernel's double within the 2^-51 (relative) its band assumes,
//   measured against a long double sine;
// - phases whose sine lies next to the midpoint between two floats, and next
//   to the midpoint between two doubles that is itself such a midpoint or
//   near one (where rounding to double first decides the float): every
//   float equal; those lanes take the one-value path, which decides them
//   all without the multiprecision tier.
#include "engine/EngineConstants.h"
#include "engine/Modulation.h"
#include "math/CorrectRounding.h"
#include "math/Kernels.h"
#include "math/MultiPrecision.h"
#include "math/SineInTwoDoubles.h"
#include "support/RoundedReference.h"

#include <mpfr.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
using modulation::kTwoPi;

double relativeError (double value, long double reference) { return (double) (std::fabs (((long double) value - reference) / reference)); }

struct Result
{
    long mismatches = 0, fallbacks = 0, values = 0;
    double worstKernel = 0.0;

    void add (const Result& r)
    {
        mismatches += r.mismatches;
        fallbacks += r.fallbacks;
        values += r.values;
        worstKernel = std::max (worstKernel, r.worstKernel);
    }
};

Result check (const kernels::Table& table, const std::vector<double>& phases, const char* what)
{
    const juce::ScopedNoDenormals flushed;
    Result r;
    constexpr int batch = 1024;
    double d[batch];
    float out[batch];
    for (size_t base = 0; base + batch <= phases.size(); base += batch)
    {
        const double* p = phases.data() + base;
        r.fallbacks += table.sine (p, out, batch);
        table.sineInDouble (p, d, batch);
        r.values += batch;
        for (int i = 0; i < batch; ++i)
        {
            const long double s = sinl ((long double) p[i]);
            if (std::fabs (s) >= 0x1p-30L)
                r.worstKernel = std::max (r.worstKernel, relativeError (d[i], s));
            const float want = rounded::sineOfPhase (p[i]);
            if (std::memcmp (&want, &out[i], 4) != 0 && r.mismatches++ < 5)
                std::printf ("%s mismatch at phase %a: MPFR %a, ours %a\n", what, p[i], (double) want, (double) out[i]);
        }
    }
    return r;
}

std::vector<double> randomPhases (std::uint64_t seed, long count)
{
    std::mt19937_64 random (seed);
    std::uniform_real_distribution<double> phase (0.0, kTwoPi);
    std::vector<double> p ((size_t) count);
    for (auto& x : p)
        x = phase (random);
    return p;
}

// The phases (in [0, 2 pi), both half turns) whose sine is nearest each
// target, and their neighbours a few doubles either side.
void phasesNear (long double target, std::vector<double>& out)
{
    const long double a = asinl (target);
    for (long double base : { a < 0 ? a + (long double) kTwoPi : a, 3.14159265358979323846L - a })
    {
        double p = (double) base;
        for (int k = 0; k < 3; ++k)
            p = std::nextafter (p, 0.0);
        for (int k = 0; k < 7; ++k, p = std::nextafter (p, 10.0))
            if (p >= 0.0 && p < kTwoPi)
                out.push_back (p);
    }
}

std::vector<double> nearMidpoints (long count)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<double> phases;
    while ((long) phases.size() < count)
    {
        const float f = value (random);
        // A float midpoint; and double midpoints next to it, a few double
        // ulps away, where rounding to double decides which side it lands.
        const double midpoint = ((double) f + (double) std::nextafter (f, 2.0f)) * 0.5;
        phasesNear (midpoint, phases);
        const int k = (int) (random() % 5) - 2;
        const double d = midpoint + k * (std::nextafter (midpoint, 2.0) - midpoint);
        phasesNear ((long double) d + ((long double) std::nextafter (d, 2.0) - d) / 2, phases);
    }
    phases.resize ((size_t) (count / 1024 * 1024));
    return phases;
}
} // namespace

// The oscillators as the wet path's tiles hold them (four phases per sample,
// each advancing by its own step and wrapping at 2 pi), through sineNear:
// tiles of random length and start, steps up to four times the engine's
// largest (so that some reach past the series' range), and starts just
// before a wrap, near zero crossings and near the peaks.
Result checkNear (const kernels::Table& table, std::uint64_t seed, long tiles)
{
    const juce::ScopedNoDenormals flushed;
    std::mt19937_64 random (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    constexpr double kRatios[4] = { 1.0, modulation::kMainRightRatio, modulation::kSlowLeftRatio, modulation::kSlowRightRatio };
    // The largest step: the fastest mode's rate at the lowest oversampled rate.
    const double largestStep =
        (double) *std::max_element (std::begin (kModeRateHz), std::end (kModeRateHz)) * kTwoPi / (8000.0 * kOversampling);
    Result r;
    std::vector<double> phases;
    std::vector<float> out;
    for (long tile = 0; tile < tiles; ++tile)
    {
        const int samples = 8 * (1 + (int) (random() % 32)); // 8 to 256
        const double step = unit (random) * 4.0 * largestStep / (random() % 4 == 0 ? 1.0 : 8.0);
        double phase[4];
        for (int k = 0; k < 4; ++k)
        {
            const int where = (int) (random() % 4);
            const double p = where == 0   ? unit (random) * kTwoPi
                             : where == 1 ? kTwoPi - unit (random) * 0.01                                             // about to wrap
                             : where == 2 ? (double) (random() % 3) * 3.141592653589793 + (unit (random) - 0.5) * 0.1 // near zero
                                          : 1.5707963267948966 + (unit (random) - 0.5) * 0.1;                         // near a peak
            phase[k] = std::fmod (p + kTwoPi, kTwoPi);
        }
        phases.resize ((size_t) (4 * samples));
        out.resize (phases.size());
        for (int i = 0; i < samples; ++i)
            for (int k = 0; k < 4; ++k)
            {
                phases[(size_t) (4 * i + k)] = phase[k];
                phase[k] += step * kRatios[k];
                if (phase[k] >= kTwoPi)
                    phase[k] -= kTwoPi;
            }
        r.fallbacks += table.sineNear (phases.data(), out.data(), (int) phases.size());
        r.values += (long) phases.size();
        for (size_t i = 0; i < phases.size(); ++i)
        {
            const float want = rounded::sineOfPhase (phases[i]);
            if (std::memcmp (&want, &out[i], 4) != 0 && r.mismatches++ < 5)
                std::printf ("near-base mismatch at phase %a (tile start %a): MPFR %a, ours %a\n", phases[i], phases[i % 4], (double) want,
                             (double) out[i]);
        }
    }
    return r;
}

// Phases next to midpoints (`near`), each the last of an eight-sample tile
// whose oscillators came to it by small steps, through sineNear.
Result checkNearMidpoints (const kernels::Table& table, const std::vector<double>& near)
{
    const juce::ScopedNoDenormals flushed;
    std::mt19937_64 random (5);
    std::uniform_real_distribution<double> step (0.0, 1e-3);
    Result r;
    double phases[32];
    float out[32];
    for (size_t q = 0; q + 4 <= near.size(); q += 4)
    {
        for (int k = 0; k < 4; ++k)
        {
            const double s = step (random);
            for (int i = 0; i < 8; ++i)
                phases[4 * i + k] = near[q + (size_t) k] - (7 - i) * s;
        }
        r.fallbacks += table.sineNear (phases, out, 32);
        r.values += 4;
        for (int k = 0; k < 4; ++k)
        {
            const float want = rounded::sineOfPhase (phases[28 + k]);
            if (std::memcmp (&want, &out[28 + k], 4) != 0 && r.mismatches++ < 5)
                std::printf ("near-base mismatch next to a midpoint, phase %a: MPFR %a, ours %a\n", phases[28 + k], (double) want,
                             (double) out[28 + k]);
        }
    }
    return r;
}

// The one-value path alone at the phases next to midpoints: it decides in
// two doubles (SineInTwoDoubles.h), and the multiprecision tier behind it is
// for sines within 2^-70 of a double midpoint next to a float midpoint, which
// none of these phases comes near. (Tiles above may step below zero, outside
// the engine's phases, where the tier answers.)
bool oneValuePathDecides (const std::vector<double>& near)
{
    const juce::ScopedNoDenormals flushed;
    const long long before = exact::mp::evaluations();
    long mismatches = 0;
    for (double p : near)
    {
        const float ours = exact::correct::sineOfPhase (p), want = rounded::sineOfPhase (p);
        if (std::memcmp (&ours, &want, 4) != 0 && mismatches++ < 5)
            std::printf ("one-value mismatch at phase %a: MPFR %a, ours %a\n", p, (double) want, (double) ours);
    }
    const long long reached = exact::mp::evaluations() - before;
    std::printf ("sine's one-value path at %zu phases next to midpoints: %ld mismatches, %lld reached the multiprecision tier\n",
                 near.size(), mismatches, reached);
    return mismatches == 0 && reached == 0;
}

// The two doubles' error against MPFR at 300 bits, relative: at most 2^-73,
// the bound the one-value path's margin of 2^-70 relies on. The series'
// plain doubles weigh most at the ends of the reduced range, so half the
// phases lie within 10^-3 of an odd multiple of pi/4; the rest are random
// and next to midpoints.
bool twoDoublesWithinBound (const std::vector<double>& near)
{
    std::mt19937_64 random (9);
    std::uniform_real_distribution<double> anywhere (0x1p-26, 8.0), offset (-1e-3, 1e-3);
    std::vector<double> phases (near.begin(), near.begin() + (long) std::min<size_t> (near.size(), 200'000));
    for (int i = 0; i < 400'000; ++i)
        phases.push_back (i % 2 == 0 ? anywhere (random) : (double) (1 + 2 * (i % 10)) * 0.7853981633974483 + offset (random));
    mpfr_t x, s, e;
    mpfr_inits2 (300, x, s, e, (mpfr_ptr) nullptr);
    double worst = 0.0, worstAt = 0.0;
    for (double p : phases)
    {
        if (! (p >= 0x1p-26 && p < 8.0))
            continue;
        const auto y = exact::twofold::detail::sineInTwo (p);
        mpfr_set_d (x, p, MPFR_RNDN);
        mpfr_sin (s, x, MPFR_RNDN);
        mpfr_set_d (e, y.high, MPFR_RNDN);
        mpfr_add_d (e, e, y.low, MPFR_RNDN);
        mpfr_sub (e, e, s, MPFR_RNDN);
        mpfr_div (e, e, s, MPFR_RNDN);
        const double relative = std::fabs (mpfr_get_d (e, MPFR_RNDN));
        if (relative > worst)
            worst = relative, worstAt = p;
    }
    mpfr_clears (x, s, e, (mpfr_ptr) nullptr);
    std::printf ("sine in two doubles at %zu phases: worst error 2^%.2f relative (at phase %a), bound 2^-73\n", phases.size(),
                 std::log2 (worst), worstAt);
    return worst <= 0x1p-73;
}

// usage: qarven-sine-check [PHASES] (10^8 by default; a tenth as many through sineNear)
int main (int argc, char** argv)
{
    const long kPhases = argc > 1 ? std::atol (argv[1]) : 100'000'000;
    const unsigned threads = std::max (1u, std::thread::hardware_concurrency());
    bool ok = true;
    const auto near = nearMidpoints (400'000);
    for (const auto* table : kernels::available())
    {
        const auto start = std::chrono::steady_clock::now();
        std::vector<Result> results (threads);
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back ([&, t] {
                for (long done = 0; done < kPhases / threads; done += 1 << 20)
                {
                    results[t].add (check (*table, randomPhases (1000 + t * 1000 + (std::uint64_t) done, 1 << 20), "random"));
                }
            });
        Result all;
        for (unsigned t = 0; t < threads; ++t)
        {
            workers[t].join();
            all.add (results[t]);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf ("sine (%s) over %ld random phases: %ld mismatches, %ld (%.2f per million) through the one-value path, worst "
                     "kernel error 2^%.2f relative, %.1f s on %u threads\n",
                     table->name, all.values, all.mismatches, all.fallbacks, 1e6 * (double) all.fallbacks / (double) all.values,
                     std::log2 (all.worstKernel), took.count(), threads);

        const auto n = check (*table, near, "near a midpoint");
        std::printf ("sine (%s) at %ld phases next to float and double midpoints: %ld mismatches, %ld through the one-value path\n",
                     table->name, n.values, n.mismatches, n.fallbacks);

        std::vector<Result> nearBase (threads);
        std::vector<std::thread> nearWorkers;
        const long tilesPerThread = kPhases / 10 / 528 / (long) threads + 1; // 528 values in an average tile
        for (unsigned t = 0; t < threads; ++t)
            nearWorkers.emplace_back ([&, t] { nearBase[t] = checkNear (*table, 77 + t, tilesPerThread); });
        Result b;
        for (unsigned t = 0; t < threads; ++t)
        {
            nearWorkers[t].join();
            b.add (nearBase[t]);
        }
        std::printf (
            "sine near a tile's first phases (%s) at %ld phases: %ld mismatches, %ld (%.2f per million) through the one-value path\n",
            table->name, b.values, b.mismatches, b.fallbacks, 1e6 * (double) b.fallbacks / (double) b.values);

        const auto m = checkNearMidpoints (*table, near);
        std::printf ("sine near a tile's first phases (%s) at %ld phases next to midpoints: %ld mismatches, %ld through the one-value "
                     "path\n",
                     table->name, m.values, m.mismatches, m.fallbacks);

        ok = ok && all.mismatches == 0 && n.mismatches == 0 && b.mismatches == 0 && m.mismatches == 0 && all.worstKernel <= 0x1p-51
             && n.fallbacks > n.values / 10 && m.fallbacks > m.values / 10;
    }
    ok = oneValuePathDecides (near) && ok;
    ok = twoDoublesWithinBound (near) && ok;
    std::printf ("%lld evaluations needed more than 256 bits; %lld values decided by MPFR\n", exact::mp::widerEvaluations(),
                 rounded::mpfrCalls());
    return ok ? 0 : 1;
}
