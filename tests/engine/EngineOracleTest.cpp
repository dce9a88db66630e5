// SPDX-License-Identifier: AGPL-3.0-or-later
// The processor's engine against the frozen engine it replaced: the same bits
// for every scenario a host can produce.
#include "plugin/Parameters.h"
#include "support/ProcessorHelpers.h"
#include "support/ReferenceEngine.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;

namespace
{
// The product and the oracle driven side by side with the same raw parameter
// values and the same audio; beside them the engine alone, without a
// processor, taking every tile sample by sample.
class Pair
{
public:
    Pair() { direct.options.readsAhead = false; }

    // The ASSERTs return from this function alone, not from the scenario that called it. The
    // scenario runs on, and the test finds the failure afterwards through HasFatalFailure().
    void prepare (double rate, int block)
    {
        product.prepareToPlay (rate, block);
        oracle.prepareToPlay (rate, block);
        direct.prepare (rate, block);
        // Latency comes first: engines that disagree here would be shifted against each other, and
        // later sample comparisons would fail without saying why.
        ASSERT_EQ (product.getLatencySamples(), oracle.getLatencySamples());
        ASSERT_EQ (direct.latencySamples, oracle.getLatencySamples());
        // Compares addresses: the processor's engine must hold the very table the test selected.
        // Otherwise the run would pass or fail under the name of another instruction set.
        ASSERT_EQ (product.engine.kernels, &kernels::active());
    }

    void release()
    {
        product.releaseResources();
        oracle.releaseResources();
        direct.resetState();
    }

    // Mode index 0..3, on 0 or 1, mix 1..100: what the audio thread reads.
    void set (float modeIndex, float on, float mix)
    {
        // The processor reads its values from the parameters, while the other two are given them
        // in process(). Both routes are written here together, so they can't drift apart between
        // blocks.
        setRaw (product, ParamID::mode, modeIndex);
        setRaw (product, ParamID::on, on);
        setRaw (product, ParamID::mix, mix);
        mode = modeIndex, isOn = on, mixValue = mix;
    }

    ::testing::AssertionResult process (const juce::AudioBuffer<float>& input)
    {
        auto a = input, b = input, c = input;
        juce::MidiBuffer midi;
        product.processBlock (a, midi);
        oracle.processBlock (b, mode, isOn, mixValue);
        // A NaN or infinite value leaves the lone engine's switch at its last finite setting, the
        // rule the processor follows for its parameters. Mode and mix go in raw.
        if (std::isfinite (isOn))
            direct.isOn = params::isOn (isOn);
        direct.process (c, mode, mixValue);
        ++blocks;
        for (const auto* out : { &a, &c })
        {
            if (bitIdentical (*out, b))
                continue;
            const char* which = out == &a ? "processor" : "engine alone";
            // Runs only after a mismatch, to name the first differing sample. Comparing bytes
            // tells -0.0 from 0.0 and accepts two NaNs with the same bits, neither of which ==
            // would do.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < a.getNumSamples(); ++i)
                    if (std::memcmp (out->getReadPointer (ch) + i, b.getReadPointer (ch) + i, sizeof (float)) != 0)
                        return ::testing::AssertionFailure() << which << ", block " << blocks << ", channel " << ch << ", sample " << i
                                                             << ": " << out->getSample (ch, i) << " vs " << b.getSample (ch, i);
            // Without this, a mismatch that the search over two channels can't locate would fall
            // through to success.
            return ::testing::AssertionFailure() << which;
        }
        return ::testing::AssertionSuccess();
    }

private:
    QARVENAudioProcessor product;
    QARVENEngine direct;
    reference::ReferenceEngine oracle;
    float mode = 1.0f, isOn = 1.0f, mixValue = 50.0f;
    int blocks = 0;
};

using Signal = std::function<float (juce::Random&, int channel, double t)>;

float noise (juce::Random& r, int, double) { return r.nextFloat() - 0.5f; }
float fullScale (juce::Random& r, int, double) { return r.nextBool() ? 1.0f : -1.0f; }
float silence (juce::Random&, int, double) { return 0.0f; }
// The phase grows with 20 t + 2000 t squared turns, so the frequency at time t is 20 + 4000 t Hz:
// 20 Hz at the start, 420 Hz after 0.1 s. Adding the channel number puts the right channel one
// radian ahead.
float sweep (juce::Random&, int ch, double t) { return (float) (0.8 * std::sin (2.0 * 3.14159265358979 * (20.0 + 2000.0 * t) * t + ch)); }

// The time is taken by reference and moved on, so consecutive blocks continue one signal. Random
// signals draw left then right for each sample, which makes their sequence independent of how it
// is cut into blocks.
juce::AudioBuffer<float> make (const Signal& s, int n, double rate, juce::Random& rng, double& t)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i, t += 1.0 / rate)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, s (rng, ch, t));
    return b;
}

struct Scenario
{
    const char* name;
    std::function<void (Pair&, juce::Random&)> run;
};

// Feeds `count` blocks of the signal with sizes from `sizes`, in turn.
void feed (Pair& p, juce::Random& rng, const Signal& s, double rate, std::vector<int> sizes, int count)
{
    // Time starts at zero on each call, so a sweep begins again with each feed; noise goes on from
    // where the generator stands.
    double t = 0.0;
    for (int k = 0; k < count; ++k)
    {
        // The sizes repeat in a cycle: 300 and 17 over 8 blocks give four of each.
        const int n = sizes[(size_t) k % sizes.size()];
        ASSERT_TRUE (p.process (make (s, n, rate, rng, t))) << "block size " << n;
    }
}

const std::vector<Scenario> kScenarios {
    { "every mode at mix 1, 37.5 and 100, noise at 48 kHz",
      [] (Pair& p, juce::Random& rng) {
          p.prepare (48000.0, 512);
          for (float mode : { 0.0f, 1.0f, 2.0f, 3.0f })
              for (float mix : { 1.0f, 37.5f, 100.0f })
              {
                  p.set (mode, 1.0f, mix);
                  // Six blocks are 64 ms. There is no new preparation between settings, so each
                  // starts from the state the one before left.
                  feed (p, rng, noise, 48000.0, { 512 }, 6);
              }
      } },
    { "blocks of 0, 1, 7, 512 and twice the announced size plus 5 (chunked)",
      [] (Pair& p, juce::Random& rng) {
          p.prepare (44100.0, 512);
          p.set (2.0f, 1.0f, 50.0f);
          feed (p, rng, sweep, 44100.0, { 0, 1, 7, 512, 1029 }, 20);
      } },
    { "switching on and off every few blocks",
      [] (Pair& p, juce::Random& rng) {
          p.prepare (48000.0, 256);
          for (int k = 0; k < 12; ++k)
          {
              // Off for each third round of two blocks: four blocks on, two off. Both blocks of a
              // round share one random size from 1 to 256.
              p.set (1.0f, k % 3 == 2 ? 0.0f : 1.0f, 70.0f);
              feed (p, rng, noise, 48000.0, { 1 + rng.nextInt (256) }, 2);
          }
      } },
    { "mode and mix changes every block (glides)",
      [] (Pair& p, juce::Random& rng) {
          p.prepare (96000.0, 128);
          for (int k = 0; k < 40; ++k)
          {
              // 128 samples last 1.3 ms at this rate, so a change arrives while the glide towards
              // the previous one has barely begun.
              p.set ((float) (k % 4), 1.0f, 1.0f + 99.0f * rng.nextFloat());
              feed (p, rng, sweep, 96000.0, { 128 }, 1);
          }
      } },
    { "release, then preparation at other rates",
      [] (Pair& p, juce::Random& rng) {
          for (double rate : { 48000.0, 22050.0, 192000.0, 44100.0 })
          {
              p.prepare (rate, 300);
              p.set (3.0f, 1.0f, 100.0f);
              feed (p, rng, noise, rate, { 300, 17 }, 8);
              p.release();
          }
      } },
    { "silence gives the same zeros",
      [] (Pair& p, juce::Random& rng) {
          p.prepare (48000.0, 512);
          p.set (3.0f, 1.0f, 100.0f);
          feed (p, rng, silence, 48000.0, { 512 }, 10);
      } },
    { "silences shorter and longer than the tail between noise, up to past the detectors' decay",
      [] (Pair& p, juce::Random& rng) {
          p.prepare (48000.0, 512);
          p.set (2.0f, 1.0f, 70.0f);
          for (int silentBlocks : { 3, 200, 600 }) // 32 ms, 2.1 s, 6.4 s
          {
              feed (p, rng, noise, 48000.0, { 512 }, 10);
              feed (p, rng, silence, 48000.0, { 512 }, silentBlocks);
          }
          feed (p, rng, noise, 48000.0, { 512 }, 10);
      } },
    { "mode, mix and on changing during silence",
      [] (Pair& p, juce::Random& rng) {
          p.prepare (44100.0, 256);
          p.set (0.0f, 1.0f, 50.0f);
          feed (p, rng, noise, 44100.0, { 256 }, 20);
          feed (p, rng, silence, 44100.0, { 256 }, 60);
          p.set (3.0f, 1.0f, 100.0f);
          feed (p, rng, silence, 44100.0, { 256 }, 60);
          p.set (3.0f, 0.0f, 100.0f);
          feed (p, rng, silence, 44100.0, { 256 }, 20);
          p.set (1.0f, 1.0f, 10.0f);
          feed (p, rng, silence, 44100.0, { 256 }, 20);
          // The closing noise shows whether the state kept through the silence and its changes is
          // right: a phase or gain held wrongly would be hidden by zeros until now.
          feed (p, rng, noise, 44100.0, { 256 }, 20);
      } },
    { "silence right after preparation and after a release",
      [] (Pair& p, juce::Random& rng) {
          p.prepare (48000.0, 512);
          p.set (1.0f, 1.0f, 50.0f);
          feed (p, rng, silence, 48000.0, { 512 }, 30);
          feed (p, rng, noise, 48000.0, { 512 }, 5);
          p.release();
          p.prepare (48000.0, 512);
          feed (p, rng, silence, 48000.0, { 512 }, 30);
          feed (p, rng, noise, 48000.0, { 512 }, 5);
      } },
    { "sound returning in the middle of a block that began in silence, after the wet path came to rest",
      [] (Pair& p, juce::Random& rng) {
          p.prepare (48000.0, 512);
          p.set (1.0f, 1.0f, 60.0f);
          feed (p, rng, noise, 48000.0, { 512 }, 20);
          feed (p, rng, silence, 48000.0, { 512 }, 100);
          // Sound begins at the second sample, inside the block, and at its last sample, after 1,
          // 200 and 511 zeros.
          for (int at : { 1, 200, 511 })
          {
              double t = 0.0;
              auto block = make (silence, 512, 48000.0, rng, t);
              for (int i = at; i < 512; ++i)
                  for (int ch = 0; ch < 2; ++ch)
                      block.setSample (ch, i, noise (rng, ch, 0.0));
              ASSERT_TRUE (p.process (block)) << "sound from sample " << at;
              feed (p, rng, noise, 48000.0, { 512 }, 3);
              feed (p, rng, silence, 48000.0, { 512 }, 100);
          }
      } },
    { "block sizes varying around the moment the wet path comes to rest",
      [] (Pair& p, juce::Random& rng) {
          p.prepare (44100.0, 256);
          p.set (3.0f, 1.0f, 90.0f);
          for (int round = 0; round < 3; ++round)
          {
              feed (p, rng, noise, 44100.0, { 256 }, 10);
              // The rest begins about 0.48 s into the silence; blocks of 1 to
              // 700 samples (chunked beyond 256) from 0.35 s to 0.7 s.
              feed (p, rng, silence, 44100.0, { 256 }, 60);
              std::vector<int> sizes;
              // New sizes are drawn in each round, so the moment of rest falls at another place
              // within a block.
              for (int k = 0; k < 40; ++k)
                  sizes.push_back (1 + rng.nextInt (700));
              feed (p, rng, silence, 44100.0, sizes, 40);
          }
      } },
    { "full-scale noise at 96 kHz in blocks of 4096",
      [] (Pair& p, juce::Random& rng) {
          p.prepare (96000.0, 4096);
          p.set (0.0f, 1.0f, 100.0f);
          feed (p, rng, fullScale, 96000.0, { 4096 }, 4);
      } },
    { "the lowest rate a file may have, where tiles are short, with every mode in turn",
      [] (Pair& p, juce::Random& rng) {
          p.prepare (8000.0, 160);
          for (float mode : { 3.0f, 0.0f, 2.0f, 1.0f })
          {
              p.set (mode, 1.0f, 80.0f);
              feed (p, rng, noise, 8000.0, { 160, 33 }, 10);
          }
      } },
    { "an odd rate and single-sample blocks",
      [] (Pair& p, juce::Random& rng) {
          p.prepare (1234.5678, 1);
          p.set (3.0f, 1.0f, 60.0f);
          feed (p, rng, sweep, 1234.5678, { 1 }, 2000);
      } },
};
} // namespace

// On every instruction set this processor runs: the engine takes the active
// kernels when it is prepared.
TEST (EngineOracle, BitIdenticalToTheFrozenEngine)
{
    const auto tables = kernels::available();
    for (const auto* table : tables)
    {
        ASSERT_TRUE (kernels::use (*table));
        for (const auto& s : kScenarios)
        {
            SCOPED_TRACE (std::string (table->name) + ": " + s.name);
            // A new Pair and a generator with the same seed for each run: no scenario inherits
            // state, and each table gets the same samples.
            Pair pair;
            juce::Random rng (42);
            s.run (pair, rng);
            // HasFatalFailure() speaks for the whole test, so once one scenario has failed, each
            // table after it stops after its first scenario.
            if (HasFatalFailure())
                break;
        }
    }
    // The choice of kernels outlives this test, so the last table of the list is left active for
    // whatever runs next. The list must not be empty.
    kernels::use (*tables.back());
}
