// SPDX-License-Identifier: AGPL-3.0-or-later
// The floor under the wet path's serial part: its recurrences alone, with
// their exact dependency shape and operations and nothing else (no delay line,
// no kernels, no array passes), both channels in one register as the wet path
// holds them, tile by tile, with denormals flushed as the engine runs. Beside
// BM_WetPath, the real thing over as many samples, it says how far the wet
// path is from what its own dependencies allow. This file is compiled for the
// baseline (SSE2 on x86-64) as the rest of the benchmark is, so its figures
// compare with BM_WetPathBaseline; the AVX2 wet path's three-operand forms and
// blends run the same shapes in fewer instructions. All figures are per
// oversampled stereo sample.
#include "engine/Modulation.h"
#include "engine/QARVENEngine.h"
#include "engine/WetStages.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace wet;

constexpr int kSamples = 2048; // one host block of 512 at four times
constexpr int kTile = 256;     // the wet path's tile: its arrays stay in the first-level cache

std::vector<float> noise (int n, int seed)
{
    juce::Random rng (seed);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = rng.nextFloat() - 0.5f;
    return v;
}

void perSample (benchmark::State& state)
{
    state.counters["ns_per_sample"] =
        benchmark::Counter ((double) state.iterations() * kSamples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A single one-pole lowpass: the latency of its subtract, multiply and add,
// the longest of the chain's recurrences and so the floor of any loop that
// carries one.
void BM_FloorOnePole (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto in = noise (2 * kTile, 1);
    OnePoles f { all (0.3f), all (0.0f) };
    for (auto _ : state)
    {
        for (int tile = 0; tile < kSamples / kTile; ++tile)
            for (int i = 0; i < kTile; ++i)
                lowpass (f, lanes::loadPair (in.data() + 2 * i));
        benchmark::DoNotOptimize (f.state);
    }
    perSample (state);
}

// The glides, the four oscillators side by side and the compressor's level
// detector, with the stores the wet path makes of them, tile by tile.
void BM_FloorModulation (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto in = noise (2 * kTile, 2);
    std::vector<float> depths (kTile), gains (kTile), envelopes (2 * kTile);
    std::vector<double> phases (4 * kTile);
    Followers compressor { all (0.99f), all (0.9999f), all (0.0f) };
    float depth = 100.0f, wetGain = 0.5f, rate = 0.3f;
    constexpr int registers = 4 / wide::doubles;
    wide::Doubles phase[registers], ratio[registers];
    for (int q = 0; q < registers; ++q)
        phase[q] = wide::allDoubles (1.0), ratio[q] = wide::allDoubles (1.1);
    const wide::Doubles twoPi = wide::allDoubles (6.283185307179586);
    for (auto _ : state)
    {
        for (int tile = 0; tile < kSamples / kTile; ++tile)
            for (int i = 0; i < kTile; ++i)
            {
                modulation::glide (depth, 150.0f, 2.6e-4f);
                modulation::glide (wetGain, 0.7f, 2.6e-4f);
                modulation::glide (rate, 0.4f, 2.6e-4f);
                depths[(size_t) i] = depth;
                gains[(size_t) i] = wetGain;
                const wide::Doubles step = wide::allDoubles (static_cast<double> (rate) * 3.3e-5);
                for (int q = 0; q < registers; ++q)
                {
                    wide::store (phases.data() + 4 * i + q * wide::doubles, phase[q]);
                    const wide::Doubles p = phase[q] + step * ratio[q];
                    phase[q] = wide::select (wide::atLeast (p, twoPi), p - twoPi, p);
                }
                lanes::storePair (envelopes.data() + 2 * i, follow (compressor, lanes::loadPair (in.data() + 2 * i)));
            }
        benchmark::DoNotOptimize (envelopes.data());
        benchmark::DoNotOptimize (phases.data());
    }
    perSample (state);
}

// The six recurrences of the chain around the delay line (the input lowpass,
// both output lowpasses, the expander, the bass lowpass, the DC blocker) and
// the wet gain, in five stages each a sample behind the one before.
void BM_FloorChain (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto compressed = noise (2 * kTile, 3), delayed = noise (2 * kTile, 4), gains = noise (kTile, 5);
    std::vector<float> pushed (2 * kTile), result (2 * kTile);
    OnePoles input { all (0.3f), all (0.0f) }, output1 { all (0.25f), all (0.0f) }, output2 { all (0.25f), all (0.0f) },
        bass { all (0.008f), all (0.0f) };
    Followers expander { all (0.99f), all (0.9999f), all (0.0f) };
    DcBlockers dc { all (0.0f), all (0.0f) };
    for (auto _ : state)
    {
        for (int tile = 0; tile < kSamples / kTile; ++tile)
        {
            // Every stage runs every time, from the fifth sample on: the first
            // few samples' stages start from zeros, a floor's business only.
            Lanes first {}, u {}, gain {}, gainOf {}, lifted {};
            for (int j = 4; j < kTile; ++j)
            {
                const int k = j - 4;
                lanes::storePair (result.data() + 2 * k, blockDc (dc, lifted) * all (gains[(size_t) k]));
                lifted = bassLifted (bass, limit (all (kMinGain), all (kMaxGain), gain) * gainOf);
                gain = level (follow (expander, u));
                gainOf = u;
                u = lowpass (output2, first);
                lanes::storePair (pushed.data() + 2 * j, lowpass (input, lanes::loadPair (compressed.data() + 2 * j)));
                first = lowpass (output1, lanes::loadPair (delayed.data() + 2 * j));
            }
        }
        benchmark::DoNotOptimize (result.data());
        benchmark::DoNotOptimize (pushed.data());
    }
    perSample (state);
}

// The real wet path over the same number of samples, on noise, at 48 kHz;
// `table` forces a set of kernels (and with them the wet path compiled alike).
void wetPath (benchmark::State& state, const kernels::Table& table)
{
    const auto& best = *kernels::available().back();
    kernels::use (table);
    QARVENEngine e;
    e.prepare (48000.0, kSamples / 4);
    kernels::use (best);
    const auto left = noise (kSamples, 6), right = noise (kSamples, 7);
    std::vector<float> l (left), r (right);
    const juce::ScopedNoDenormals noDenormals; // as the block processing runs it
    for (auto _ : state)
    {
        state.PauseTiming();
        l = left, r = right;
        state.ResumeTiming();
        e.processWet (l.data(), r.data(), kSamples);
        benchmark::DoNotOptimize (l.data());
    }
    perSample (state);
}

void BM_WetPath (benchmark::State& state) { wetPath (state, *kernels::available().back()); }
void BM_WetPathBaseline (benchmark::State& state) { wetPath (state, kernels::baseline::table); }
} // namespace

BENCHMARK (BM_FloorOnePole);
BENCHMARK (BM_FloorModulation);
BENCHMARK (BM_FloorChain);
BENCHMARK (BM_WetPath);
BENCHMARK (BM_WetPathBaseline);
