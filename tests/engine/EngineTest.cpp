// SPDX-License-Identifier: AGPL-3.0-or-later
// The chorus engine: preparation numbers, block processing and its timing.
#include "engine/DelayLines.h"
#include "support/EngineMemories.h"
#include "support/ProcessorHelpers.h"
#include "support/RoundedReference.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <tuple>

using namespace testing_support;

namespace
{
constexpr double kHalfPi = juce::MathConstants<double>::halfPi;
// Each mode's modulation rate, as the modes are defined (the depths are in
// the reference table below, in samples).
constexpr float kRatesHz[4] = { 0.25f, 0.4f, 0.55f, 0.8f };

// Depths are the single-precision results to the last bit; printed to five
// digits they read 70.56 / 141.12 / 246.96 / 388.08 and 76.8 / 153.6 / 268.8 / 422.4.
struct Reference
{
    // Times become samples at the oversampled rate, four times this one: 5 ms of base delay are
    // 0.005 x 176400 = 882 at 44.1 kHz and 960 at 48 kHz, and the capacity of 3528 or 3840 is 20
    // ms.
    double rate;
    int chorusCapacity;
    // smoothOver and smoothBase are one 20 ms glide stepped at two rates, 1 - exp (-1 / steps):
    // with 3528 oversampled steps that gives 0.0002834, with 882 base steps 0.0011331.
    float inputCoef, outputCoef, bassCoef, attack, release, baseDelay, smoothOver, smoothBase;
    float depth[4];
};

const Reference kReferences[] = {
    { 44100.0,
      3528,
      0.32416654f,
      0.27426523f,
      0.0088652112f,
      0.99434710f,
      0.99990553f,
      882.0f,
      0.00028340655f,
      0.0011331444f,
      { 70.5599976f, 141.119995f, 246.959991f, 388.080017f } },
    { 48000.0,
      3840,
      0.30230564f,
      0.25511417f,
      0.0081478553f,
      0.99480522f,
      0.99991322f,
      960.0f,
      0.00026038277f,
      0.0010411243f,
      { 76.8000031f, 153.600006f, 268.799988f, 422.400024f } },
};

// Runs one empty block so the engine's mode follows the parameter, then
// prepares again so the current values jump to the new targets.
void settleOn (QARVENAudioProcessor& p, double rate, int block)
{
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    // Parameters are read at block entry even when the block holds no samples, so the engine takes
    // the mode without moving any filter or phase.
    p.processBlock (empty, midi);
    p.prepareToPlay (rate, block);
}
} // namespace

TEST (EngineConstruction, DefaultsBeforeAnyPreparation)
{
    QARVENEngine e;
    EXPECT_EQ (e.sampleRate, 44100.0);
    EXPECT_EQ (e.maxBlockSize, 512);
    EXPECT_EQ (e.oversampledRate, 176400.0);
    EXPECT_EQ (e.latencySamples, 0);
    EXPECT_EQ (e.mode, 2);
    EXPECT_EQ (e.oversampler, nullptr);
    EXPECT_EQ (e.dryBuffer.getNumChannels(), 0);
    for (const auto* f : onePolesOf (e.wet))
        EXPECT_EQ (channels (f->coef), (std::array<float, 2> { 1.0f, 1.0f }));
    EXPECT_EQ (phasesOf (e), (std::array<double, 4> { 0.0, kHalfPi, 0.0, kHalfPi }));
    // The sine and the cosine of a quarter of pi are equal, so wet and dry start at the gains of a
    // 50 percent mix.
    EXPECT_EQ (e.wet.wetGainTarget, 0.70710677f);
    EXPECT_EQ (e.dryGainCurrent, 0.70710677f);
    // Still the initial value, not the 0.4 Hz of mode 2, which arrives with the first preparation.
    EXPECT_EQ (e.wet.rateCurrent, 0.5f);
    EXPECT_EQ (e.wet.depthTarget, 0.0f);
    EXPECT_EQ (e.smoothingCoefBase, 0.0f);
}

TEST (EnginePreparation, MatchesTheReferenceTableExactly)
{
    for (const auto& ref : kReferences)
    {
        SCOPED_TRACE (ref.rate);
        QARVENAudioProcessor p;
        p.prepareToPlay (ref.rate, 512);
        const auto& e = p.engine;

        EXPECT_EQ (e.maxBlockSize, 512);
        EXPECT_EQ (e.oversampledRate, ref.rate * 4.0);
        EXPECT_EQ (e.chorusDelay.getMaximumDelayInSamples(), ref.chorusCapacity);
        // The two channels of a filter share one coefficient, so each table value is compared with
        // a pair.
        const auto both = [] (float v) { return std::array<float, 2> { v, v }; };
        EXPECT_EQ (channels (e.wet.inputLowpass.coef), both (ref.inputCoef));
        for (const auto& f : e.wet.outputLowpass)
            EXPECT_EQ (channels (f.coef), both (ref.outputCoef));
        EXPECT_EQ (channels (e.wet.bassLowpass.coef), both (ref.bassCoef));
        for (const auto* d : { &e.wet.compressor, &e.wet.expander })
        {
            EXPECT_EQ (channels (d->attackCoef), both (ref.attack));
            EXPECT_EQ (channels (d->releaseCoef), both (ref.release));
        }
        EXPECT_EQ (e.wet.baseDelaySamples, ref.baseDelay);
        EXPECT_EQ (e.wet.smoothingCoefOversampled, ref.smoothOver);
        EXPECT_EQ (e.smoothingCoefBase, ref.smoothBase);

        // mode 2 until a block says otherwise
        EXPECT_EQ (e.mode, 2);
        // Mode 2 is entry 1 of the table. Current values equal their targets here because
        // prepare() makes them jump, not glide.
        EXPECT_EQ (e.wet.depthTarget, ref.depth[1]);
        EXPECT_EQ (e.wet.depthCurrent, ref.depth[1]);
        EXPECT_EQ (e.wet.rateTarget, 0.4f);
        EXPECT_EQ (e.wet.rateCurrent, 0.4f);
        EXPECT_EQ (e.wet.wetGainCurrent, 0.70710677f);
        EXPECT_EQ (e.dryGainTarget, 0.70710677f);
        EXPECT_EQ (phasesOf (e), (std::array<double, 4> { 0.0, kHalfPi, 0.0, kHalfPi }));

        EXPECT_EQ (e.dryBuffer.getNumChannels(), 2);
        EXPECT_EQ (e.dryBuffer.getNumSamples(), 512);
        EXPECT_EQ (e.dryDelay.getMaximumDelayInSamples(), e.latencySamples + 4);
        EXPECT_GT (e.latencySamples, 0);
        EXPECT_EQ (p.getLatencySamples(), e.latencySamples);

        for (int mode = 1; mode <= 4; ++mode)
        {
            // The parameter holds an index from 0 to 3 for modes 1 to 4.
            setPlain (p, "mode", (float) (mode - 1));
            // Without settling, depthCurrent would still be on its way from the previous mode.
            settleOn (p, ref.rate, 512);
            EXPECT_EQ (p.engine.wet.depthTarget, ref.depth[mode - 1]) << "mode " << mode;
            EXPECT_EQ (p.engine.wet.depthCurrent, ref.depth[mode - 1]) << "mode " << mode;
            EXPECT_EQ (p.engine.wet.rateTarget, kRatesHz[mode - 1]);
        }
    }
}

TEST (EnginePreparation, ReportsLatencyOnlyWhenItChanges)
{
    struct LatencyCounter : juce::AudioProcessorListener
    {
        int latencyReports = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override { latencyReports += d.latencyChanged ? 1 : 0; }
    } counter;

    QARVENAudioProcessor p;
    p.addListener (&counter);
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (counter.latencyReports, 1);

    // Kept for comparing addresses only; the object may be gone after the next preparation, so it
    // must not be read through this pointer.
    const auto* first = p.engine.oversampler.get();
    p.prepareToPlay (44100.0, 512);
    EXPECT_NE (p.engine.oversampler.get(), nullptr);
    EXPECT_NE (p.engine.oversampler.get(), first); // rebuilt on every call
    EXPECT_EQ (counter.latencyReports, 1);
    p.removeListener (&counter);
}

TEST (EnginePreparation, ReprepareAt96kTakesTheLastModeWithoutGlide)
{
    QARVENAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    setPlain (p, "mode", 2.0f);
    setPlain (p, "mix", 30.0f);
    // One block is enough to set the new targets but leaves the current values in mid-glide.
    // Preparing again has to finish the jump.
    auto audio = makeSignal (512, 44100.0);
    processInBlocks (p, audio, 512);
    const float wetTarget = p.engine.wet.wetGainTarget;
    const float dryTarget = p.engine.dryGainTarget;

    p.prepareToPlay (96000.0, 256);
    const auto& e = p.engine;
    EXPECT_EQ (e.mode, 3);
    // 1.4 ms at 4 x 96000 Hz: 0.0014 x 384000 = 537.6, against 246.96 for the same mode at 44.1
    // kHz.
    EXPECT_EQ (e.wet.depthTarget, 537.6f);
    EXPECT_EQ (e.wet.depthCurrent, 537.6f);
    EXPECT_EQ (e.wet.rateTarget, 0.55f);
    EXPECT_EQ (e.wet.rateCurrent, 0.55f);
    EXPECT_EQ (e.wet.wetGainTarget, wetTarget);
    EXPECT_EQ (e.wet.wetGainCurrent, wetTarget);
    EXPECT_EQ (e.dryGainCurrent, dryTarget);
    EXPECT_EQ (e.dryBuffer.getNumSamples(), 256);
}

TEST (EnginePreparation, ReleaseClearsMemoriesButKeepsAllocations)
{
    QARVENAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    setPlain (p, "mix", 30.0f);
    processInBlocks (p, makeSignal (4096, 48000.0), 128);
    // Makes sure there is something to clear; otherwise the zeros checked below would prove
    // nothing.
    ASSERT_NE (p.engine.wet.inputLowpass.state.left, 0.0f);
    const auto* oversampler = p.engine.oversampler.get();
    const auto* dryMemory = p.engine.dryBuffer.getReadPointer (0);

    p.releaseResources();
    const auto& e = p.engine;
    EXPECT_EQ (e.oversampler.get(), oversampler);
    EXPECT_EQ (e.dryBuffer.getReadPointer (0), dryMemory);
    EXPECT_EQ (phasesOf (e), (std::array<double, 4> { 0.0, kHalfPi, 0.0, kHalfPi }));
    for (float v : chainMemories (e))
        EXPECT_EQ (v, 0.0f);
    EXPECT_EQ (e.wet.wetGainCurrent, e.wet.wetGainTarget);
    EXPECT_EQ (e.dryGainCurrent, e.dryGainTarget);
    // 1 is the coefficient of an engine never prepared, so another value means the release kept
    // the prepared ones.
    EXPECT_NE (e.wet.inputLowpass.coef.left, 1.0f);

    // Right oscillators restart a quarter turn ahead and run at their ratios.
    processInBlocks (p, makeSignal (480, 48000.0), 480);
    // 480 samples are 10 ms, in which rates below 1 Hz turn less than a tenth of a radian. No
    // phase wraps, so the right one's advance is the left one's times the ratio: 1.17 for the
    // first pair, 0.1417 / 0.13 = 1.09 for the second.
    EXPECT_NEAR (e.wet.lfoPhase[1] - kHalfPi, e.wet.lfoPhase[0] * 1.17, 1e-9);
    EXPECT_NEAR (e.wet.lfoPhase[3] - kHalfPi, e.wet.lfoPhase[2] * (0.1417 / 0.13), 1e-9);
}

TEST (EnginePreparation, BlockSizeOfOneAndZero)
{
    for (int announced : { 1, 0 })
    {
        QARVENAudioProcessor p;
        p.prepareToPlay (44100.0, announced);
        // An announced size of 0 is raised to 1, so the buffers are never empty and the blocks of
        // 7 below are cut into single samples.
        EXPECT_EQ (p.engine.maxBlockSize, 1);
        EXPECT_EQ (p.engine.dryBuffer.getNumSamples(), 1);
        auto out = processInBlocks (p, makeSignal (300, 44100.0), 7); // larger than announced
        EXPECT_TRUE (std::isfinite (out.getSample (1, 299)));
    }
}

TEST (BlockEntry, GainPairsOfTheMixLaw)
{
    struct Case
    {
        float mix, wet, dry;
    };
    // wet = sin (x) and dry = cos (x) with x = mix / 100 x pi/2: mix 1 gives x = 0.015708, so wet
    // 0.0157073 and dry 0.9998766. At mix 100 the single-precision half pi lies just above the
    // true one, so the cosine is -4.37e-8, not zero.
    const Case cases[] = {
        { 1.0f, 0.015707318f, 0.99987662f },
        { 50.0f, 0.70710677f, 0.70710677f },
        { 100.0f, 1.0f, -4.371139e-8f },
    };
    for (const auto& c : cases)
    {
        QARVENAudioProcessor p; // unprepared: targets are still written
        setPlain (p, "mix", c.mix);
        juce::AudioBuffer<float> buffer (2, 16);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.engine.wet.wetGainTarget, c.wet) << "mix " << c.mix;
        EXPECT_EQ (p.engine.dryGainTarget, c.dry) << "mix " << c.mix;
    }
}

TEST (BlockEntry, ModeValuesAreTruncatedAndClamped)
{
    struct Case
    {
        float raw;
        int mode;
    };
    // The value is cut to a whole index, held within 0 to 3, and counted from 1: 3.7 gives index
    // 3, mode 4; -0.5 gives 0, mode 1; 9 is held at 3. The large values fit no int, and converting
    // one unclamped would be undefined behaviour.
    const Case cases[] = { { 3.7f, 4 },  { -1.0f, 1 }, { 0.99f, 1 }, { 2.0f, 3 },   { 9.0f, 4 },    { -0.5f, 1 },
                           { -0.0f, 1 }, { 3.0f, 4 },  { 1e10f, 4 }, { -1e10f, 1 }, { FLT_MAX, 4 }, { -FLT_MAX, 1 } };
    for (const auto& c : cases)
    {
        QARVENAudioProcessor p;
        p.prepareToPlay (44100.0, 64);
        setRaw (p, "mode", c.raw);
        juce::AudioBuffer<float> buffer (2, 0);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.engine.mode, c.mode) << c.raw;
        EXPECT_EQ (p.engine.wet.rateTarget, kRatesHz[c.mode - 1]) << c.raw;
    }
}

// A host may write NaN or infinity into a parameter; the block ignores it and
// every target stays where the last finite value put it.
TEST (BlockEntry, NonFiniteParameterValuesLeaveTheTargets)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const char* id : { "mode", "on", "mix" })
        for (float bad : { nan, inf, -inf })
            for (float on : { 0.0f, 1.0f })
            {
                QARVENAudioProcessor p;
                p.prepareToPlay (44100.0, 64);
                // Values away from the engine's starting ones (mode 2, equal gains), so falling
                // back to a default would show as much as taking the bad value.
                setRaw (p, "mode", 3.0f);
                setRaw (p, "on", on);
                setRaw (p, "mix", 30.0f);
                juce::AudioBuffer<float> buffer (2, 0);
                juce::MidiBuffer midi;
                p.processBlock (buffer, midi);
                // Reads the live engine through a reference but returns copies, so `before` stays
                // a snapshot while the next block runs.
                const auto targets = [&e = p.engine] {
                    return std::tuple (e.mode, e.isOn, e.wet.depthTarget, e.wet.rateTarget, e.wet.wetGainTarget, e.dryGainTarget);
                };
                const auto before = targets();

                setRaw (p, id, bad);
                p.processBlock (buffer, midi);
                EXPECT_EQ (targets(), before) << id << " = " << bad << ", on " << on;
            }
}

TEST (BlockEntry, UnpreparedOrMonoBuffersPassUntouched)
{
    const auto input = makeSignal (256, 44100.0);
    {
        // The engine has no oversampler yet, so the audio passes, while the targets still follow
        // the parameters: index 3 becomes mode 4.
        QARVENAudioProcessor p;
        setPlain (p, "mode", 3.0f);
        auto out = processInBlocks (p, input, 256);
        EXPECT_TRUE (bitIdentical (out, input));
        EXPECT_EQ (p.engine.mode, 4);
    }
    {
        QARVENAudioProcessor p;
        p.prepareToPlay (44100.0, 256);
        juce::AudioBuffer<float> mono (1, 256);
        mono.copyFrom (0, 0, input, 0, 0, 256);
        juce::AudioBuffer<float> copy (mono);
        juce::MidiBuffer midi;
        p.processBlock (mono, midi);
        EXPECT_TRUE (bitIdentical (mono, copy));
    }
}

TEST (Bypass, OutputIsTheInputDelayedByTheLatencyBitForBit)
{
    // 0.5 counts as off too, so the switch needs a value above one half.
    for (float offValue : { 0.0f, 0.5f })
    {
        QARVENAudioProcessor p;
        p.prepareToPlay (48000.0, 128);
        setRaw (p, "on", offValue);
        const auto input = makeSignal (2000, 48000.0);
        // Blocks of 100 don't match the announced 128, so the delay has to carry over block ends
        // at varying places in its line.
        const auto out = processInBlocks (p, input, 100);
        const int latency = p.engine.latencySamples;
        ASSERT_GT (latency, 0);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < latency; ++i)
                ASSERT_EQ (out.getSample (ch, i), 0.0f) << "sample " << i;
            for (int i = latency; i < 2000; ++i)
                ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i - latency)) << "sample " << i;
        }
    }
}

TEST (Processing, SilenceInGivesExactZerosOnceDrained)
{
    QARVENAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    setPlain (p, "mode", 3.0f);
    processInBlocks (p, makeSignal (22050, 44100.0), 512);
    // Eight seconds let the recursive filters and detectors decay. Only the last 4096 samples,
    // about 93 ms, are checked, and they must be exact zeros, not merely small.
    juce::AudioBuffer<float> silence (2, 44100 * 8);
    silence.clear();
    const auto out = processInBlocks (p, silence, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = out.getNumSamples() - 4096; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), 0.0f) << "channel " << ch << " sample " << i;
}

TEST (Processing, OversizedBlocksAreChunkedWithoutAnySeam)
{
    constexpr int maxBlock = 256;
    const auto input = makeSignal (2 * maxBlock + 5, 44100.0, 7);

    QARVENAudioProcessor whole, pieces;
    for (auto* p : { &whole, &pieces })
    {
        p->prepareToPlay (44100.0, maxBlock);
        // Set after the preparation, so mix and mode glide through the whole run; a step lost or
        // repeated at a chunk's edge would change the output.
        setPlain (*p, "mix", 70.0f);
        setPlain (*p, "mode", 3.0f);
    }

    auto a = processInBlocks (whole, input, 2 * maxBlock + 5);
    auto b = processInBlocks (pieces, input, maxBlock); // 256, 256, 5
    EXPECT_TRUE (bitIdentical (a, b));
    // Two processors that both passed the audio through would also agree, so the output must
    // differ from the input.
    EXPECT_FALSE (bitIdentical (a, input));
}

TEST (Processing, DryPathIsAlignedWithTheLatency)
{
    QARVENAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    setPlain (p, "mix", 1.0f);
    settleOn (p, 44100.0, 512);

    juce::AudioBuffer<float> impulse (2, 512);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    const auto out = processInBlocks (p, impulse, 512);
    const int latency = p.engine.latencySamples;
    ASSERT_LT (latency, 100); // the wet part arrives only after the 5 ms chorus delay

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < latency; ++i)
            EXPECT_EQ (out.getSample (ch, i), 0.0f);
        // The impulse is 1, so this is the bare dry gain. A zero next to it shows that the dry
        // line reads whole samples and doesn't spread the impulse over two.
        EXPECT_EQ (out.getSample (ch, latency), 0.99987662f);
        EXPECT_EQ (out.getSample (ch, latency + 1), 0.0f);
    }
}

TEST (Processing, ModeChangeGlidesWithoutResettingAnything)
{
    QARVENAudioProcessor p;
    p.prepareToPlay (44100.0, 441);
    setPlain (p, "mode", 0.0f);
    // Puts the depth at mode 1's 70.56, the point the glide is measured from.
    settleOn (p, 44100.0, 441);
    processInBlocks (p, makeSignal (4410, 44100.0), 441);

    const auto phaseBefore = phasesOf (p.engine);
    const float lowpassBefore = p.engine.wet.inputLowpass.state.left;
    ASSERT_NE (lowpassBefore, 0.0f);

    setPlain (p, "mode", 3.0f);
    // 20 ms at 44100 Hz: 882 base samples, 3528 oversampled steps.
    processInBlocks (p, makeSignal (882, 44100.0, 3), 441);
    const auto& e = p.engine;
    EXPECT_EQ (e.wet.depthTarget, 388.080017f);
    EXPECT_EQ (e.wet.rateTarget, 0.8f);
    // After one time constant a glide has covered 1 - 1/e = 0.632 of its way: the depth should be
    // near 70.56 + 0.632 x 317.52 = 271.3.
    const float covered = (e.wet.depthCurrent - 70.56f) / (388.08f - 70.56f);
    EXPECT_NEAR (covered, 1.0f - std::exp (-1.0f), 0.002f);
    EXPECT_GT (e.wet.lfoPhase[0], phaseBefore[0]); // phases carried on
    EXPECT_NE (e.wet.inputLowpass.state.left, 0.0f);
}

TEST (Processing, SwitchingOffHoldsTheWetPathWhereItStopped)
{
    QARVENAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    processInBlocks (p, makeSignal (2048, 44100.0), 256);
    const auto phases = phasesOf (p.engine);
    const float depth = p.engine.wet.depthCurrent;
    setPlain (p, "on", 0.0f);
    // Changed while off: the target moves to the new mode, but depthCurrent and the phases must
    // stay exactly as they were.
    setPlain (p, "mode", 3.0f);
    processInBlocks (p, makeSignal (1024, 44100.0), 256);
    EXPECT_EQ (phasesOf (p.engine), phases);
    EXPECT_EQ (p.engine.wet.depthCurrent, depth);
    EXPECT_EQ (p.engine.mode, 4); // targets still follow
}

// What the saturator gives a zero sample before its correction, as the
// engine prepares it: tanh (0.06 x 0.45) = tanh (0.026999999) in single
// precision. (The chain's other constants reach the output, where the frozen
// engine's oracle checks them bit for bit.)
TEST (Processing, SaturatorOffsetIsTheTanhOfTheBiasTimesTheDrive)
{
    QARVENEngine e;
    e.prepare (48000.0, 64);
    EXPECT_EQ (e.wet.saturatorOffset, 0.026993440f);
}

// The dry path pushes a chunk at once: the line must end up as the same
// pushes one by one leave it, whole buffer included, also for chunks longer
// than the line.
TEST (DelayLinesTest, PushingAChunkEqualsPushingEachSample)
{
    juce::Random rng (5);
    // Sizes around the line's 64 samples test the wrap; with 200 and 1000 the chunk overwrites the
    // line several times and only its last 64 samples may remain.
    for (int n : { 0, 1, 5, 63, 64, 65, 200, 1000 })
    {
        DelayLines one, chunk;
        one.prepare (50); // 64 samples long
        chunk.prepare (50);
        std::vector<float> x ((size_t) n + 7);
        for (auto& v : x)
            v = rng.nextFloat() - 0.5f;
        for (int j = 0; j < 7; ++j) // somewhere other than the start
        {
            one.push (0, x[(size_t) j]);
            chunk.push (0, x[(size_t) j]);
        }
        for (int j = 0; j < n; ++j)
            one.push (0, x[(size_t) (7 + j)]);
        chunk.push (0, x.data() + 7, n);
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ (one.newest (0)[k], chunk.newest (0)[k]) << n << " pushes, " << k << " back";
        EXPECT_EQ (one.read (0, 3.0f), chunk.read (0, 3.0f));
    }
}

// What the resting path asks of a line, which keeps track of what it knows
// (one value everywhere since a fill, and how much was pushed since), against
// a look at every sample, after random runs of every way a line is written:
// single and chunked pushes, the wet path's writes through its memory, fills
// and skips, with values that differ only in a zero's sign or in one bit.
TEST (DelayLinesTest, WhatTheRestingPathAsksMatchesEverySample)
{
    juce::Random rng (11);
    const float values[] = { 0.0f, -0.0f, 3e-38f, std::nextafter (3e-38f, 1.0f), 0.25f };
    const auto any = [&] { return values[rng.nextInt (5)]; };
    DelayLines line;
    line.prepare (50); // 64 samples long; reads reach 54
    // Only the newest 54 samples count: an older one that differs must not change the answer.
    const int reach = 54;
    for (int step = 0; step < 20000; ++step)
    {
        const int ch = rng.nextInt (2);
        switch (rng.nextInt (6))
        {
            case 0: line.push (ch, any()); break;
            case 1:
            {
                std::vector<float> x ((size_t) rng.nextInt (80), any());
                line.push (ch, x.data(), (int) x.size());
                break;
            }
            case 2:
            {
                // As the wet path writes: into the memory, then the count.
                auto& m = line.memory();
                const int n = rng.nextInt (70);
                const float v = any();
                for (int c = 0; c < 2; ++c)
                    for (int j = 0; j < n; ++j)
                    {
                        // The position moves down and wraps by the mask: from 0, -1 & 63 gives 63.
                        // Each value is stored again one line length further on, so that newest
                        // (c)[k] can be read straight through without wrapping.
                        int& p = m.newest[c];
                        p = (p - 1) & m.mask;
                        m.buffer[c][p] = m.buffer[c][p + m.size] = v;
                    }
                // The line can't see writes made through its memory; without this count it would
                // go on answering from what it knew before them.
                line.pushedBoth (n);
                break;
            }
            case 3:
            {
                const float v = any();
                line.fill (ch, v);
                const auto m = line.memory();
                // Both copies of the line are checked, bit for bit, so a zero of the wrong sign
                // fails here.
                for (int j = 0; j < 2 * m.size; ++j)
                    ASSERT_EQ (std::memcmp (m.buffer[ch] + j, &v, sizeof v), 0) << "step " << step << ": the fill left another value";
                break;
            }
            case 4: line.skip (ch, rng.nextInt (300)); break;
            // nextInt (6) also gives 5: a step that writes nothing and asks the same questions
            // again.
            default: break;
        }
        for (int c = 0; c < 2; ++c)
            for (float v : values)
            {
                bool all = true;
                // Equality takes 0.0 and -0.0 for the same value, unlike the fill's check above,
                // so readsOnly has to treat them alike too.
                for (int k = 0; k < reach; ++k)
                    all = all && juce::exactlyEqual (line.newest (c)[k], v);
                // The answer must be exact, not merely cautious: a no for a line that holds just
                // this value fails as well.
                ASSERT_EQ (line.readsOnly (c, v), all) << "step " << step << ", channel " << c << ", value " << v;
            }
    }
}
