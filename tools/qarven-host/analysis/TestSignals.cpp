// SPDX-License-Identifier: AGPL-3.0-or-later
#include "analysis/TestSignals.h"

#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Equal temperament around note 69 at 440 Hz: twelve notes down, note 57 gives 220 Hz.
double midiToHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

// A plucked string: a few decaying harmonics, brighter at the attack.
void addPluck (juce::AudioBuffer<float>& b, double rate, double start, int note, float pan, float level)
{
    const double f = midiToHz (note);
    const int first = (int) (start * rate);
    // A note lasts 2.5 s at most and is cut at the buffer's end. A start beyond the end makes the
    // length negative, and the loop does not run.
    const int length = juce::jmin (b.getNumSamples() - first, (int) (2.5 * rate));
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        double s = 0.0;
        // Harmonic h starts at 1/h and decays at 2 + 3h per second, from 5 for the first to 20 for
        // the sixth, so the upper ones die away first.
        for (int h = 1; h <= 6; ++h)
            s += std::sin (kTwoPi * f * h * t) * std::exp (-t * (2.0 + 3.0 * h)) / h;
        // The last factor is a linear fade-in over 1/400 s, or 2.5 ms, which softens the onset.
        const auto v = (float) (s * level * std::min (1.0, t * 400.0));
        // Added to what is there, because strums overlap. The two gains sum to one: pan 0.35 gives
        // 0.65 left and 0.35 right.
        b.addSample (0, first + i, v * (1.0f - pan));
        b.addSample (1, first + i, v * pan);
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoSignal (double rate, double seconds)
{
    juce::AudioBuffer<float> b (2, (int) (rate * seconds));
    b.clear();

    // Am, F, C, G: strummed, one chord per beat pair, in the first half.
    const int chords[4][4] = { { 57, 60, 64, 69 }, { 53, 57, 60, 65 }, { 48, 55, 60, 64 }, { 55, 59, 62, 67 } };
    const double half = seconds * 0.5;
    // For 16 s in total, the half is 8 s, each chord gets 2 s and its two strums start 1 s apart.
    const double chordLength = half / 4.0;
    for (int c = 0; c < 4; ++c)
        for (int strum = 0; strum < 2; ++strum)
            for (int n = 0; n < 4; ++n)
                addPluck (b, rate, c * chordLength + strum * chordLength * 0.5 + n * 0.018, chords[c][n], 0.35f + 0.1f * (float) n, 0.22f);

    // A sustained pad: detuned saws, softly filtered, swelling in and out.
    const int pad[3] = { 57, 64, 72 };
    // Filter state per channel, kept outside the loop because it carries over from sample to
    // sample.
    double lp[2] = { 0.0, 0.0 };
    const int start = (int) (half * rate);
    for (int i = start; i < b.getNumSamples(); ++i)
    {
        const double t = (i - start) / rate;
        // Half a sine period over the second half: silent at both ends and loudest in the middle.
        const double env = std::sin (juce::MathConstants<double>::pi * t / (seconds - half));
        for (int ch = 0; ch < 2; ++ch)
        {
            double s = 0.0;
            for (int k = 0; k < 3; ++k)
            {
                // Left is tuned 0.2 % down and right 0.2 % up, so 220 Hz becomes 219.56 and 220.44
                // and the channels drift apart.
                const double phase = std::fmod (midiToHz (pad[k]) * (1.0 + (ch == 0 ? -0.002 : 0.002)) * t, 1.0);
                s += (2.0 * phase - 1.0) / 3.0;
            }
            // One-pole low-pass that moves 8 % of the way to the input per sample, so its cutoff
            // rises with the sample rate.
            lp[ch] += (s - lp[ch]) * 0.08;
            // Adds to the buffer, since the last plucks can still ring into the pad.
            b.setSample (ch, i, b.getSample (ch, i) + (float) (0.3 * env * lp[ch]));
        }
    }
    return b;
}

juce::AudioBuffer<float> makeClickTrain (double rate, double seconds, int interval)
{
    juce::AudioBuffer<float> b (2, (int) (rate * seconds));
    b.clear();
    // The first click is at sample 0. The interval must be above zero, or the loop would not
    // advance.
    for (int i = 0; i < b.getNumSamples(); i += interval)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, 0.5f);
    return b;
}
