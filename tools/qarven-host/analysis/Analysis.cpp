// SPDX-License-Identifier: AGPL-3.0-or-later
#include "analysis/Analysis.h"

#include "analysis/Measurements.h"
#include "hosting/PluginLoader.h"
#include "analysis/TestSignals.h"

#include <cmath>

namespace
{
// Measures the plug-in as a black box: each test builds a signal, sends it through runThrough and
// reduces the output to curves and single numbers. analysePlugin drives the sequence and collects
// the results in one Analysis, whose own fields also set the durations, window lengths and FFT
// order. The tests share the plug-in instance, so each run applies its settings again and brackets
// its processing with prepareToPlay and releaseResources. Noise seeds are fixed, which gives the
// modes identical input and makes their curves comparable.
constexpr int kBlock = 512;
constexpr double kSettleSeconds = 0.5; // skipped at the start of every run: parameter glides
constexpr double kTwoPi = 6.283185307179586;

struct Settings
{
    int mode = 2;
    float mix = 100.0f;
    bool on = true;
};

// The plug-in's output for an input (mono inputs feed both channels). With
// `align`, the reported latency is compensated, so output sample i answers
// input sample i; without it the output is what the host receives.
juce::AudioBuffer<float> runThrough (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, Settings s, double rate,
                                     bool align = true)
{
    // Each run sets mode, switch and mix itself, so the order of the measurements does not decide
    // which settings they see.
    applySettings (plugin, s.mode, s.on, s.mix);
    plugin.prepareToPlay (rate, kBlock);
    // Read after prepareToPlay, since a plug-in may set its latency there.
    const int latency = align ? plugin.getLatencySamples() : 0;
    const int n = input.getNumSamples();

    juce::AudioBuffer<float> out (2, n), block (2, kBlock);
    juce::MidiBuffer midi;
    // Runs latency samples past the input, fed as silence, to push the last answers out. With 1000
    // input samples and a latency of 100 the blocks are 512, 512 and 76 long; the second carries
    // 488 input samples and the third none.
    for (int fed = 0; fed < n + latency; fed += kBlock)
    {
        const int length = juce::jmin (kBlock, n + latency - fed);
        // Shrinks the last block without reallocating. The contents are not kept, and the clear
        // that follows supplies the silence after the input's end.
        block.setSize (2, length, false, false, true);
        block.clear();
        const int available = juce::jlimit (0, length, n - fed);
        for (int c = 0; c < 2 && available > 0; ++c)
            block.copyFrom (c, 0, input, c % input.getNumChannels(), fed, available);
        plugin.processBlock (block, midi);
        // Output before the latency has passed gets a negative index and is dropped; the rest
        // moves forward by the latency.
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < length; ++j)
                if (const int at = fed + j - latency; at >= 0 && at < n)
                    out.setSample (c, at, block.getSample (c, j));
    }
    plugin.releaseResources();
    return out;
}

juce::AudioBuffer<float> whiteNoise (int channels, int length, float rms, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, length);
    // Uniform noise between -peak and peak has an RMS of peak / sqrt (3), so an RMS of 0.1 needs a
    // peak of about 0.173. The channels draw one after the other from the same generator and
    // therefore differ.
    const float peak = rms * std::sqrt (3.0f); // uniform noise
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * peak);
    return b;
}

// Pink noise (-3 dB per octave) from white, by Paul Kellet's filter bank.
juce::AudioBuffer<float> pinkNoise (int length, float gain, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (1, length);
    double s[7] {};
    for (int i = 0; i < length; ++i)
    {
        const double w = random.nextDouble() * 2.0 - 1.0;
        s[0] = 0.99886 * s[0] + w * 0.0555179;
        s[1] = 0.99332 * s[1] + w * 0.0750759;
        s[2] = 0.96900 * s[2] + w * 0.1538520;
        s[3] = 0.86650 * s[3] + w * 0.3104856;
        s[4] = 0.55000 * s[4] + w * 0.5329522;
        s[5] = -0.7616 * s[5] - w * 0.0168980;
        // s[6] still holds the previous sample's white value here; it must be updated after this
        // sum, not before. The gain scales the sum and is not a peak level.
        const double pink = s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + w * 0.5362;
        s[6] = w * 0.115926;
        b.setSample (0, i, (float) (pink * gain));
    }
    return b;
}

juce::AudioBuffer<float> sine (double rate, double hz, float peak, int length)
{
    juce::AudioBuffer<float> b (1, length);
    for (int i = 0; i < length; ++i)
        b.setSample (0, i, peak * (float) std::sin (kTwoPi * hz * i / rate));
    return b;
}

// The plug-in's latency as it shows in its output: where an impulse comes
// out of the switched-off plug-in, which only delays.
int measureLatency (juce::AudioPluginInstance& plugin, double rate)
{
    // The impulse sits away from the start so that output before it would show as a negative
    // latency. Alignment is off, or the reported latency would be removed from the very thing
    // being measured. A peak at sample 1064 means 64.
    const int at = 1000;
    juce::AudioBuffer<float> impulse (1, 8192);
    impulse.clear();
    impulse.setSample (0, at, 1.0f);
    const auto out = runThrough (plugin, impulse, { 2, 100.0f, false }, rate, false);
    int peak = 0;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, peak)))
            peak = i;
    return peak - at;
}

// Silence in must end in exact zeros out, in every mode, on and off. The
// first seconds may carry a decaying residue far below audibility (under
// -160 dBFS) while the delay line and the DC blocker settle, so the last
// second of ten is what counts.
bool silenceStaysSilent (juce::AudioPluginInstance& plugin, double rate)
{
    juce::AudioBuffer<float> silence (2, (int) (10.0 * rate));
    silence.clear();
    const int lastSecond = silence.getNumSamples() - (int) rate;
    for (int mode = 1; mode <= 4; ++mode)
        for (const bool on : { true, false })
        {
            const auto out = runThrough (plugin, silence, { mode, 100.0f, on }, rate);
            // A default Range is 0 to 0, so a single nonzero sample in the last second fails the
            // test.
            for (int c = 0; c < 2; ++c)
                if (out.findMinMax (c, lastSecond, out.getNumSamples() - lastSecond) != juce::Range<float>())
                    return false;
        }
    return true;
}

// Output and input power of 20 s of white noise, Welch-averaged per channel
// and summed over both channels.
struct Spectra
{
    // Power per bin, summed over both channels. The spectra are not normalised, which cancels in
    // the ratio as long as both come from the same window and order.
    std::vector<double> in, out;
    double binHz = 1.0;

    std::vector<float> ratioDb (const std::vector<float>& frequencies) const
    {
        return measure::smoothedRatioDb (out, in, binHz, frequencies, 1.0 / 6.0);
    }
};

Spectra noiseSpectra (juce::AudioPluginInstance& plugin, Settings s, const Analysis& a)
{
    // The same samples are skipped in input and output; that matches up only because runThrough
    // aligns the two.
    const int skip = (int) (kSettleSeconds * a.rate);
    const auto noise = whiteNoise (2, skip + (int) (a.noiseSeconds * a.rate), 0.1f, 7);
    const auto out = runThrough (plugin, noise, s, a.rate);
    Spectra spectra;
    // At 48 kHz and order 15 a bin is 48000 / 32768, about 1.46 Hz wide.
    spectra.binHz = a.rate / (1 << a.welchOrder);
    for (int c = 0; c < 2; ++c)
    {
        const auto pi = measure::averagedPowerSpectrum (noise.getReadPointer (c, skip), noise.getNumSamples() - skip, a.welchOrder);
        const auto po = measure::averagedPowerSpectrum (out.getReadPointer (c, skip), out.getNumSamples() - skip, a.welchOrder);
        spectra.in.resize (pi.size(), 0.0);
        spectra.out.resize (po.size(), 0.0);
        for (size_t k = 0; k < pi.size(); ++k)
        {
            spectra.in[k] += pi[k];
            spectra.out[k] += po[k];
        }
    }
    return spectra;
}

// Harmonics of a 1 kHz sine at the given peak level, both channels averaged.
measure::SineAnalysis distortion (juce::AudioPluginInstance& plugin, int mode, float levelDb, double rate)
{
    const int skip = (int) (kSettleSeconds * rate), length = (int) rate;
    const auto out =
        runThrough (plugin, sine (rate, 1000.0, juce::Decibels::decibelsToGain (levelDb), skip + length), { mode, 100.0f, true }, rate);
    measure::SineAnalysis sum;
    for (int c = 0; c < 2; ++c)
    {
        const auto r = measure::analyseSine (out.getReadPointer (c, skip), length, rate, 1000.0);
        for (int h = 0; h < 4; ++h)
            sum.harmonicsDb[h] += r.harmonicsDb[h] / 2.0;
        sum.thdPlusNoiseDb += r.thdPlusNoiseDb / 2.0;
    }
    return sum;
}

void measureDelay (juce::AudioPluginInstance& plugin, ModeCharacter& m, const Analysis& a)
{
    // At 48 kHz a 20 ms interval is 960 samples, so the delay curve has 50 values per second. The
    // interval has to stay longer than the longest delay, or a click's copy would be credited to
    // the next click.
    const int interval = juce::roundToInt (a.rate * a.clickIntervalMs / 1000.0);
    const double seconds = kSettleSeconds + a.delaySeconds;
    const auto wet = runThrough (plugin, makeClickTrain (a.rate, seconds, interval), { m.mode, 100.0f, true }, a.rate);
    // Rounded up so that the first click kept is not inside the settling time: 24000 / 960 drops
    // 25 clicks.
    const auto skipClicks = (size_t) std::ceil (kSettleSeconds * a.rate / interval);
    const double clicksPerSecond = a.rate / interval;
    for (int c = 0; c < 2; ++c)
    {
        auto& d = c == 0 ? m.left : m.right;
        auto curve = measure::clickDelaysMs (wet, c, wet.getNumSamples(), interval, a.rate);
        d.curveMs.assign (curve.begin() + (long) juce::jmin (skipClicks, curve.size()), curve.end());
        // The minimum and maximum are dereferenced, so at least one click must remain after the
        // skip.
        const auto [lo, hi] = std::minmax_element (d.curveMs.begin(), d.curveMs.end());
        d.minMs = *lo;
        d.maxMs = *hi;
        d.rateHz = measure::dominantFrequency (d.curveMs, clicksPerSecond, 0.1, 3.0);
    }
}

void measureStereo (juce::AudioPluginInstance& plugin, ModeCharacter& m, const Analysis& a)
{
    const int skip = (int) (kSettleSeconds * a.rate);
    const auto out = runThrough (plugin, pinkNoise (skip + (int) (a.stereoSeconds * a.rate), 0.05f, 11), { m.mode, 100.0f, true }, a.rate);
    const int window = juce::roundToInt (a.rate * a.correlationWindowMs / 1000.0);
    double sum = 0.0;
    // Windows follow one another without overlap, and an incomplete one at the end is left out.
    // Ten seconds in 500 ms windows give 20 values.
    for (int start = skip; start + window <= out.getNumSamples(); start += window)
    {
        m.correlation.push_back ((float) measure::correlation (out.getReadPointer (0, start), out.getReadPointer (1, start), window));
        sum += m.correlation.back();
    }
    // The divisor is at least 1, which makes the mean 0 when no window fits.
    m.correlationMean = sum / juce::jmax ((size_t) 1, m.correlation.size());
}
} // namespace

Analysis analysePlugin (juce::AudioPluginInstance& plugin, double rate)
{
    Analysis a;
    a.rate = rate;
    // This preparation serves only to read the reported latency; the runs below prepare again.
    plugin.prepareToPlay (rate, kBlock);
    a.latencyReported = plugin.getLatencySamples();
    plugin.releaseResources();
    a.latencyMeasured = measureLatency (plugin, rate);
    a.silenceGivesZero = silenceStaysSilent (plugin, rate);

    // Stays below half the sample rate: at 44.1 kHz the curve ends at 19845 Hz, at 48 kHz at 20000
    // Hz.
    a.responseFrequencies = measure::logSpaced (20.0f, juce::jmin (20000.0f, (float) rate * 0.45f), 160);
    const std::vector<float> spot { 100.0f, 1000.0f, 10000.0f };
    for (int i = 0; i < 4; ++i)
    {
        auto& m = a.modes[(size_t) i];
        // Must be set before measureDelay and measureStereo, which take the mode from m. Slot i
        // holds mode i + 1.
        m.mode = i + 1;
        const auto spectra = noiseSpectra (plugin, { m.mode, 100.0f, true }, a);
        m.responseDb = spectra.ratioDb (a.responseFrequencies);
        // The three spot values come from the same noise run as the curve, so they need no further
        // pass through the plug-in.
        const auto at = spectra.ratioDb (spot);
        m.responseAt100 = at[0];
        m.responseAt1k = at[1];
        m.responseAt10k = at[2];
        m.thdPlusNoiseAtMinus12 = distortion (plugin, m.mode, -12.0f, rate).thdPlusNoiseDb;
        measureDelay (plugin, m, a);
        measureStereo (plugin, m, a);
    }
    a.responseMix50Db = noiseSpectra (plugin, { 2, 50.0f, true }, a).ratioDb (a.responseFrequencies);

    // Gives 21 levels, 0 included. Level, harmonics and THD+N are appended together in each pass,
    // so one index addresses the same run in all of them.
    for (float level = -60.0f; level <= 0.0f; level += 3.0f)
    {
        const auto r = distortion (plugin, 2, level, rate);
        a.levelsDbfs.push_back (level);
        for (int h = 0; h < 4; ++h)
            a.harmonicsDb[(size_t) h].push_back ((float) r.harmonicsDb[h]);
        a.thdPlusNoiseDb.push_back ((float) r.thdPlusNoiseDb);
    }
    return a;
}
