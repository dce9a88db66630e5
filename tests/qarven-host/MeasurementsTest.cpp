// SPDX-License-Identifier: AGPL-3.0-or-later
// The report's instruments on signals whose answers are known, so that a
// number in the report is the plug-in's and not the method's.
#include "analysis/Measurements.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kRate = 48000.0;

TEST (Measurements, DominantFrequencyFindsTheMainOscillatorBesideASlowOne)
{
    // Two oscillators weighted as the chorus weights them, 40 s at 50 points a second.
    for (const double hz : { 0.25, 0.2925, 0.8, 0.936 })
    {
        std::vector<float> curve;
        for (int i = 0; i < 2000; ++i)
        {
            const double t = i / 50.0;
            curve.push_back ((float) (5.0 + 0.85 * std::sin (kTwoPi * hz * t) + 0.15 * std::sin (kTwoPi * hz * 0.13 * t + 1.0)));
        }
        EXPECT_NEAR (measure::dominantFrequency (curve, 50.0, 0.1, 3.0), hz, 0.002) << hz << " Hz";
    }
}

TEST (Measurements, SineAnalysisReadsKnownHarmonicsAndNoise)
{
    // Harmonics at -40 and -60 dB, plus white noise 70 dB under the fundamental.
    const int n = (int) kRate;
    std::vector<float> x ((size_t) n);
    juce::Random random (3);
    const double noiseRms = std::sqrt (0.5) * std::pow (10.0, -70.0 / 20.0);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        x[(size_t) i] = (float) (std::sin (kTwoPi * 1000.0 * t) + 0.01 * std::sin (kTwoPi * 2000.0 * t)
                                 + 0.001 * std::sin (kTwoPi * 3000.0 * t) + noiseRms * std::sqrt (3.0) * (random.nextDouble() * 2.0 - 1.0));
    }
    const auto r = measure::analyseSine (x.data(), n, kRate, 1000.0);
    EXPECT_NEAR (r.harmonicsDb[0], -40.0, 0.1);
    EXPECT_NEAR (r.harmonicsDb[1], -60.0, 0.2);
    EXPECT_LT (r.harmonicsDb[2], -85.0); // only the noise in its band
    // The noise is spread over 20 Hz to 20 kHz of 24 kHz, and adds to the harmonics.
    const double expected = 10.0 * std::log10 (1.0e-4 + 1.0e-6 + std::pow (10.0, -7.0) * (19980.0 - 540.0) / 24000.0);
    EXPECT_NEAR (r.thdPlusNoiseDb, expected, 0.1);
}

TEST (Measurements, SpectrumRatioOfAHalvedSignalIsMinusSixDb)
{
    std::vector<float> in (100000), out (in.size());
    juce::Random random (5);
    for (size_t i = 0; i < in.size(); ++i)
    {
        in[i] = random.nextFloat() - 0.5f;
        out[i] = in[i] * 0.5f;
    }
    const auto pin = measure::averagedPowerSpectrum (in.data(), (int) in.size(), 13);
    const auto pout = measure::averagedPowerSpectrum (out.data(), (int) out.size(), 13);
    for (const auto db : measure::smoothedRatioDb (pout, pin, kRate / 8192.0, measure::logSpaced (20.0f, 20000.0f, 30), 1.0 / 6.0))
        EXPECT_NEAR (db, -6.0206, 1.0e-3);
}

TEST (Measurements, ClickDelaysFindFractionalDelays)
{
    // Each click comes back as a symmetric three-sample peak centred 5.25 ms
    // after it, so the interpolated peak lands between samples.
    const int interval = 960;
    juce::AudioBuffer<float> wet (1, interval * 10);
    wet.clear();
    const double delaySamples = 0.00525 * kRate; // 252 samples
    for (int click = 0; click < wet.getNumSamples(); click += interval)
    {
        const int at = click + (int) delaySamples;
        wet.setSample (0, at - 1, 0.5f);
        wet.setSample (0, at, 1.0f);
        wet.setSample (0, at + 1, 0.5f);
    }
    for (const auto ms : measure::clickDelaysMs (wet, 0, wet.getNumSamples(), interval, kRate))
        EXPECT_NEAR (ms, 5.25, 1.0e-4);
}
} // namespace
