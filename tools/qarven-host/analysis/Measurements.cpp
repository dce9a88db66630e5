// SPDX-License-Identifier: AGPL-3.0-or-later
#include "analysis/Measurements.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace measure
{
namespace
{
// Does the arithmetic behind the analysis on plain sample arrays, with no knowledge of the
// plug-in. The spectral functions window a block, take its bin powers through one shared FFT
// helper and add up bins over frequency bands. Those powers are never scaled to absolute units, so
// they mean something only as ratios between spectra made the same way, or between bands of one
// spectrum. The click, rate and correlation functions work directly in time, without the FFT.
constexpr double kTwoPi = 6.283185307179586;

// |X[k]|^2 for k = 0 .. 2^order / 2 of a windowed, zero-padded block.
std::vector<double> binPowers (const float* x, int length, const std::vector<double>& window, int order)
{
    const int size = 1 << order;
    // JUCE's real-only transform works in place and needs room for twice the FFT size; it leaves
    // real and imaginary parts interleaved. Samples beyond the given length stay zero, which is
    // the padding.
    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < juce::jmin (length, size); ++i)
        data[(size_t) i] = (float) (x[i] * window[(size_t) i]);
    juce::dsp::FFT (order).performRealOnlyForwardTransform (data.data(), true);
    std::vector<double> power ((size_t) size / 2 + 1);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = (double) data[2 * k] * data[2 * k] + (double) data[2 * k + 1] * data[2 * k + 1];
    return power;
}

std::vector<double> hann (int length)
{
    std::vector<double> w ((size_t) length);
    // Divides by length, not length - 1, so windows overlapping by half add up to a constant.
    // Length 4 gives 0, 0.5, 1, 0.5.
    for (int i = 0; i < length; ++i)
        w[(size_t) i] = 0.5 - 0.5 * std::cos (kTwoPi * i / length);
    return w;
}

double bandPower (const std::vector<double>& power, double binHz, double low, double high)
{
    // Takes the bins whose centres lie inside the band, both edges included. With bins of 0.732
    // Hz, 970 to 1030 Hz covers bins 1325 to 1406. A band above the spectrum's end sums to 0.
    const auto first = (size_t) juce::jmax (0.0, std::ceil (low / binHz));
    const auto last = (size_t) juce::jmin ((double) power.size() - 1.0, std::floor (high / binHz));
    double sum = 0.0;
    for (auto k = first; k <= last; ++k)
        sum += power[k];
    return sum;
}
} // namespace

std::vector<float> clickDelaysMs (const juce::AudioBuffer<float>& wet, int channel, int inputLength, int interval, double sampleRate)
{
    std::vector<float> delays;
    const auto* y = wet.getReadPointer (channel);
    // Stops one sample early so that y[best + 1] below stays inside the buffer. Starting the
    // search at click + 1 does the same for y[best - 1].
    const int end = juce::jmin (inputLength, wet.getNumSamples() - 1);
    for (int click = 0; click + interval <= end; click += interval)
    {
        int best = click + 1;
        for (int i = click + 1; i < click + interval; ++i)
            if (std::abs (y[i]) > std::abs (y[best]))
                best = i;
        // A parabola through the peak and its neighbours finds the position between samples.
        // Heights 0.5, 1 and 0.7 give an offset of 0.125 towards the higher neighbour. The guard
        // covers three equal values, where there is no curvature to divide by.
        const float a = std::abs (y[best - 1]), b = std::abs (y[best]), c = std::abs (y[best + 1]);
        const float denominator = a - 2.0f * b + c;
        const float offset = std::abs (denominator) > 1.0e-12f ? 0.5f * (a - c) / denominator : 0.0f;
        delays.push_back ((float) ((best + offset - click) / sampleRate * 1000.0));
    }
    return delays;
}

double dominantFrequency (const std::vector<float>& curve, double curveRate, double lowHz, double highHz)
{
    const int n = (int) curve.size();
    if (n < 4)
        return 0.0;
    double mean = 0.0;
    for (const auto v : curve)
        mean += v;
    // Without removing the mean, the constant part of the delay would leak into the lowest
    // frequencies and could win the search.
    mean /= n;
    const auto window = hann (n);

    auto magnitude = [&] (double hz) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double v = (curve[(size_t) i] - mean) * window[(size_t) i];
            re += v * std::cos (kTwoPi * hz * i / curveRate);
            im -= v * std::sin (kTwoPi * hz * i / curveRate);
        }
        return std::sqrt (re * re + im * im);
    };

    // A step of a tenth of the record's resolution, then a parabola through the peak.
    const double step = curveRate / n / 10.0;
    double best = lowHz, bestMagnitude = -1.0;
    for (double hz = lowHz; hz <= highHz; hz += step)
        if (const double m = magnitude (hz); m > bestMagnitude)
        {
            best = hz;
            bestMagnitude = m;
        }
    const double a = magnitude (best - step), c = magnitude (best + step);
    const double denominator = a - 2.0 * bestMagnitude + c;
    return best + (std::abs (denominator) > 1.0e-12 ? 0.5 * (a - c) / denominator * step : 0.0);
}

std::vector<double> averagedPowerSpectrum (const float* x, int length, int order)
{
    const int size = 1 << order;
    const auto window = hann (size);
    std::vector<double> sum ((size_t) size / 2 + 1, 0.0);
    int segments = 0;
    // Segments advance by half their size and an incomplete last one is ignored: 960000 samples at
    // order 15 give 57. Input shorter than one segment yields all zeros.
    for (int start = 0; start + size <= length; start += size / 2, ++segments)
    {
        const auto p = binPowers (x + start, size, window, order);
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += p[k];
    }
    for (auto& v : sum)
        v /= juce::jmax (1, segments);
    return sum;
}

std::vector<float> smoothedRatioDb (const std::vector<double>& out, const std::vector<double>& in, double binHz,
                                    const std::vector<float>& frequencies, double fraction)
{
    std::vector<float> db;
    // Half the band on each side as a factor: for 1/6 octave it is about 1.059, so 1000 Hz
    // averages roughly 944 to 1059 Hz.
    const double halfBand = std::pow (2.0, fraction / 2.0);
    for (const auto f : frequencies)
    {
        // At least one bin either side, where the band is narrower than a bin.
        const double low = juce::jmin ((double) f / halfBand, (double) f - binHz);
        const double high = juce::jmax ((double) f * halfBand, (double) f + binHz);
        const double o = bandPower (out, binHz, low, high), i = bandPower (in, binHz, low, high);
        // Divides the summed powers rather than averaging ratios per bin, so a nearly empty input
        // bin cannot dominate. -200 dB marks a band without power in either spectrum.
        db.push_back (i > 0.0 && o > 0.0 ? (float) (10.0 * std::log10 (o / i)) : -200.0f);
    }
    return db;
}

SineAnalysis analyseSine (const float* x, int length, double sampleRate, double f0)
{
    int order = 1;
    // Finds the smallest power of two that holds the whole block: 48000 samples need order 16, and
    // the rest is zero padding.
    while ((1 << order) < length)
        ++order;
    // 4-term Blackman-Harris: side lobes below -92 dB, the floor of this method.
    std::vector<double> window ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const double t = kTwoPi * i / length;
        window[(size_t) i] = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
    }
    const auto power = binPowers (x, length, window, order);
    const double binHz = sampleRate / (1 << order);
    const double halfWidth = 30.0;

    SineAnalysis result;
    const double fundamental = bandPower (power, binHz, f0 - halfWidth, f0 + halfWidth);
    for (int h = 2; h <= 5; ++h)
    {
        // The band widens with the order because a pitch wobble of the fundamental is multiplied
        // in its harmonics: the third is summed from 2910 to 3090 Hz for a 1 kHz sine.
        const double p = bandPower (power, binHz, h * f0 - h * halfWidth, h * f0 + h * halfWidth);
        result.harmonicsDb[h - 2] = 10.0 * std::log10 (juce::jmax (p, 1.0e-30) / fundamental);
    }
    const double total = bandPower (power, binHz, 20.0, juce::jmin (20000.0, sampleRate * 0.5));
    // What remains after subtracting the fundamental holds harmonics and noise alike. The tiny
    // minimum keeps the logarithm finite, but the fundamental itself must have power.
    result.thdPlusNoiseDb = 10.0 * std::log10 (juce::jmax (total - fundamental, 1.0e-30) / fundamental);
    return result;
}

double correlation (const float* a, const float* b, int length)
{
    double ma = 0.0, mb = 0.0;
    for (int i = 0; i < length; ++i)
    {
        ma += a[i];
        mb += b[i];
    }
    ma /= length;
    mb /= length;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < length; ++i)
    {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    // The means are removed, so a constant offset does not count as similarity. A channel that
    // does not vary has no defined correlation and gives 0.
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

std::vector<float> logSpaced (float low, float high, int count)
{
    std::vector<float> f;
    // Neighbours differ by a constant factor: 160 points from 20 to 20000 Hz are about 4.4 %
    // apart. Needs a count of at least 2 and limits above 0.
    for (int i = 0; i < count; ++i)
        f.push_back (low * std::pow (high / low, (float) i / (float) (count - 1)));
    return f;
}
} // namespace measure
