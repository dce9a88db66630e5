// SPDX-License-Identifier: AGPL-3.0-or-later
// Cost of processBlock on the processing and bypass paths at common rates and
// block sizes, and of the frozen engine the processing path replaced, so that
// a speed-up is a ratio measured in the same run. Reported per run: real-time
// factor (seconds of stereo audio per CPU second) and nanoseconds per stereo sample.
#include "plugin/PluginProcessor.h"
#include "math/Kernels.h"
#include "math/MultiPrecision.h"
#include "support/ReferenceEngine.h"
#include "Blocks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using bench::report;
using bench::timeBlocks;

// `table` forces a set of kernels; by default the engine takes the best.
void processBlocks (benchmark::State& state, bool on, const kernels::Table* table = nullptr)
{
    const auto rate = static_cast<double> (state.range (0));
    const auto block = static_cast<int> (state.range (1));

    QARVENAudioProcessor processor;
    auto* onParam = processor.apvts.getParameter ("on");
    onParam->setValueNotifyingHost (on ? 1.0f : 0.0f);
    const auto& best = *kernels::available().back();
    kernels::use (table != nullptr ? *table : best);
    processor.prepareToPlay (rate, block);
    kernels::use (best);
    KernelCounts counts;
    processor.engine.options.kernelCounts = &counts;
    juce::MidiBuffer midi;
    timeBlocks (state, block, [&] (auto& buffer) { processor.processBlock (buffer, midi); });
    report (state, rate, block);
    // How often each kernel handed a value to its one-value path, per million
    // of its values, and how many values needed more than 256 bits there.
    if (counts.samples > 0)
    {
        const auto perMillion = [] (std::uint64_t n, std::uint64_t of) { return 1e6 * (double) n / (double) of; };
        state.counters["sine_ppm"] = perMillion (counts.sine, 4 * counts.samples);
        state.counters["pow_ppm"] = perMillion (counts.inverseSqrt, 2 * counts.samples);
        state.counters["tanh_ppm"] = perMillion (counts.tanh, 2 * counts.samples);
        state.counters["wider"] = (double) exact::mp::widerEvaluations();
    }
}

// Silence after a second of noise and two seconds of silence (more, up to
// ten, where the wet path is not at rest by then): long past the plug-in's
// tail, where a silent track spends its time. Also reports how long after the
// last sound the wet path came to rest (the resting path's start).
void BM_SilenceAfterTail (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    const auto block = static_cast<int> (state.range (1));

    QARVENAudioProcessor processor;
    processor.prepareToPlay (rate, block);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, block);
    juce::Random rng (1);
    double restFrom = -1.0;
    for (int done = 0; done < (int) (3 * rate) || (! processor.engine.wetAtRest && done < (int) (11 * rate)); done += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, done < (int) rate ? (rng.nextFloat() - 0.5f) * 0.5f : 0.0f);
        processor.processBlock (buffer, midi);
        if (restFrom < 0.0 && processor.engine.wetAtRest)
            restFrom = (done - (int) rate) / rate; // the block's start, after the last sound
    }
    timeBlocks (
        state, block, [&] (auto& b) { processor.processBlock (b, midi); }, 0.0f);
    report (state, rate, block);
    state.counters["seconds_to_rest"] = restFrom;
}

// The frozen engine at the default settings (mode 2, on, mix 50).
void BM_FrozenProcessing (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    const auto block = static_cast<int> (state.range (1));

    reference::ReferenceEngine engine;
    engine.prepareToPlay (rate, block);
    timeBlocks (state, block, [&] (auto& buffer) { engine.processBlock (buffer, 1.0f, 1.0f, 50.0f); });
    report (state, rate, block);
}

// The engine alone, without the processor around it.
void BM_EngineProcessing (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    const auto block = static_cast<int> (state.range (1));

    QARVENEngine engine;
    engine.prepare (rate, block);
    timeBlocks (state, block, [&] (auto& buffer) { engine.process (buffer, 1.0f, 50.0f); });
    report (state, rate, block);
}

void BM_Processing (benchmark::State& state) { processBlocks (state, true); }
// The baseline kernels on a processor that has wider ones.
void BM_ProcessingBaseline (benchmark::State& state) { processBlocks (state, true, &kernels::baseline::table); }
#if defined(__x86_64__)
// Where the processor has wider kernels than AVX2's, the AVX2 ones as well.
void BM_ProcessingAVX2 (benchmark::State& state) { processBlocks (state, true, &kernels::avx2::table); }
#endif
void BM_Bypass (benchmark::State& state) { processBlocks (state, false); }

void arguments (benchmark::internal::Benchmark* b)
{
    for (int rate : { 44100, 48000, 96000 })
        for (int block : { 32, 64, 512, 4096 })
            b->Args ({ rate, block });
    b->ArgNames ({ "rate", "block" })->MinTime (0.3);
}

// Silence beside noise from 8 kHz to 768 kHz, in blocks of 512.
void everyRate (benchmark::internal::Benchmark* b)
{
    for (int rate : { 8000, 48000, 192000, 256000, 300000, 352800, 384000, 705600, 768000 })
        b->Args ({ rate, 512 });
    b->ArgNames ({ "rate", "block" })->MinTime (0.3);
}
} // namespace

// The three kernels of the best table against the C library's functions on
// the saturator's, the compressor's and the oscillators' usual inputs, 4096
// values per iteration: what the kernels give where a C library would be
// called instead (the ratio on an emulated arm64 is the one that means
// anything there).
enum Function
{
    tanhFunction,
    powFunction,
    sineFunction
};

void mathInputs (std::vector<float>& floats, std::vector<double>& phases, Function f)
{
    juce::Random random (11);
    for (auto& x : floats)
        x = f == tanhFunction ? (random.nextFloat() * 2.0f - 1.0f) * 0.9f : 0.00067f + random.nextFloat() * 6.0f;
    for (auto& p : phases)
        p = random.nextDouble() * 6.283185307179586;
}

void BM_MathKernel (benchmark::State& state)
{
    const auto f = static_cast<Function> (state.range (0));
    std::vector<float> in (4096), out (4096);
    std::vector<double> phases (4096);
    mathInputs (in, phases, f);
    const auto& table = *kernels::available().back();
    for (auto _ : state)
    {
        if (f == tanhFunction)
            table.tanh (in.data(), out.data(), 4096);
        else if (f == powFunction)
            table.inverseSqrt (in.data(), out.data(), 4096);
        else
            table.sine (phases.data(), out.data(), 4096);
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * 4096);
}

void BM_MathLibrary (benchmark::State& state)
{
    const auto f = static_cast<Function> (state.range (0));
    std::vector<float> in (4096), out (4096);
    std::vector<double> phases (4096);
    mathInputs (in, phases, f);
    for (auto _ : state)
    {
        for (size_t i = 0; i < 4096; ++i)
            out[i] = f == tanhFunction ? std::tanh (in[i]) : f == powFunction ? std::pow (in[i], -0.5f) : (float) std::sin (phases[i]);
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * 4096);
}

BENCHMARK (BM_MathKernel)->ArgName ("function")->DenseRange (0, 2);
BENCHMARK (BM_MathLibrary)->ArgName ("function")->DenseRange (0, 2);
BENCHMARK (BM_Processing)->Apply (arguments);
BENCHMARK (BM_EngineProcessing)->Apply (arguments);
BENCHMARK (BM_FrozenProcessing)->Apply (arguments);
BENCHMARK (BM_Bypass)->Apply (arguments);
BENCHMARK (BM_SilenceAfterTail)->Apply (arguments);
BENCHMARK (BM_SilenceAfterTail)->Name ("BM_SilenceAtEveryRate")->Apply (everyRate);
BENCHMARK (BM_Processing)->Name ("BM_NoiseAtEveryRate")->Apply (everyRate);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    if (kernels::available().size() > 1)
        benchmark::RegisterBenchmark ("BM_ProcessingBaseline", BM_ProcessingBaseline)->Apply (arguments);
#if defined(__x86_64__)
    if (kernels::available().size() > 2)
        benchmark::RegisterBenchmark ("BM_ProcessingAVX2", BM_ProcessingAVX2)->Apply (arguments);
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
