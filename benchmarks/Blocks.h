// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Timing host blocks: what every processing benchmark shares.
#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace bench
{
// Reported per run: real-time factor (seconds of stereo audio per CPU
// second) and nanoseconds per stereo sample.
inline void report (benchmark::State& state, double rate, int block)
{
    const auto samples = static_cast<double> (state.iterations()) * block;
    state.SetItemsProcessed (static_cast<int64_t> (samples));
    // Seconds of audio per second of (CPU) time; the framework divides by the time.
    state.counters["realtime_factor"] = benchmark::Counter (samples / rate, benchmark::Counter::kIsRate);
    state.counters["ns_per_sample"] = benchmark::Counter (samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A second of noise (or silence) at `level`, to copy blocks from.
inline juce::AudioBuffer<float> noisePool (int block, float level = 0.5f)
{
    const int poolLength = juce::jmax (96000, 2 * block);
    juce::AudioBuffer<float> pool (2, poolLength);
    juce::Random rng (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < poolLength; ++i)
            pool.setSample (ch, i, level > 0.0f ? rng.nextFloat() * level - level * 0.5f : 0.0f);
    return pool;
}

// Runs process on a fresh block each iteration, copied in from the pool:
// the copy costs a few nanoseconds, where pausing the timer to make noise
// costs a microsecond of clock reads per block, more than a block of 32
// itself.
template <typename Process> void timeBlocks (benchmark::State& state, int block, const juce::AudioBuffer<float>& pool, Process&& process)
{
    juce::AudioBuffer<float> buffer (2, block);
    const int poolLength = pool.getNumSamples();
    int from = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n (pool.getReadPointer (ch, from), block, buffer.getWritePointer (ch));
        from = from + 2 * block <= poolLength ? from + block : 0;
        process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

template <typename Process> void timeBlocks (benchmark::State& state, int block, Process&& process, float level = 0.5f)
{
    timeBlocks (state, block, noisePool (block, level), process);
}
} // namespace bench
