// SPDX-License-Identifier: AGPL-3.0-or-later
#include "analysis/Figures.h"

namespace figures
{
namespace
{
// Turns a finished Analysis into four pictures without measuring anything. Each picture function
// fills one or more plot panels with axes and series, then passes them to plot::draw with the
// caption from its matching method function. The captions mix values read from the Analysis with
// fixed text about signals, windows and limits, so a change to the measuring code may need a
// change of wording here. The colours in this table are picked by mode number minus one, which
// requires modes 1 to 4.
const juce::Colour kModeColours[4] = { plot::colours::green, plot::colours::lamp, plot::colours::print, plot::colours::darkGreen };

std::vector<float> range (float from, float to, float step)
{
    std::vector<float> v;
    // The margin of a hundredth of a step keeps the last tick when repeated float addition lands
    // slightly above the end. From 2 to 8 in steps of 1 this gives 7 ticks; if the end is no
    // multiple of the step, the last tick falls short of it.
    for (float t = from; t <= to + step * 0.01f; t += step)
        v.push_back (t);
    return v;
}

juce::String db (double value) { return juce::String (value, 1) + " dB"; }
} // namespace

std::vector<float> timeAxis (size_t count, double step)
{
    std::vector<float> x;
    // Multiplies the index instead of adding up steps, so rounding does not build up along a long
    // curve.
    for (size_t i = 0; i < count; ++i)
        x.push_back ((float) (i * step));
    return x;
}

plot::Panel delayPanel (const juce::String& title, const std::vector<float>& leftMs, const std::vector<float>& rightMs,
                        double clickIntervalSeconds)
{
    // The left curve alone sets the length of the time axis, so both channels should have the same
    // number of clicks. 2000 clicks 0.02 s apart give 40 s with a tick every 5 s; up to 20 s the
    // ticks are 1 s apart.
    const auto seconds = (float) (leftMs.size() * clickIntervalSeconds);
    plot::Panel p;
    p.title = title;
    p.x = { 0.0f, seconds, false, range (0.0f, seconds, seconds > 20.0f ? 5.0f : 1.0f), " s", "time (s)" };
    // A fixed range keeps panels comparable by eye, whatever the curves' own extremes.
    p.y = { 2.0f, 8.0f, false, range (2.0f, 8.0f, 1.0f), " ms", "delay (ms)" };
    p.series.push_back ({ timeAxis (leftMs.size(), clickIntervalSeconds), leftMs, plot::colours::green, "left" });
    p.series.push_back ({ timeAxis (rightMs.size(), clickIntervalSeconds), rightMs, plot::colours::lamp, "right" });
    return p;
}

juce::String responseMethod (const Analysis& a)
{
    // Duration and window length follow the Analysis, with order 15 printed as 32768 samples. The
    // noise level, the 1/6-octave bands and the remarks on how the curves look are fixed text: the
    // level has to match the RMS of 0.1 in noiseSpectra, the bands the fraction in
    // Spectra::ratioDb.
    return "Output power over input power for " + juce::String ((int) a.noiseSeconds)
           + " s of white noise at -20 dBFS RMS on each channel, Welch-averaged (Hann windows of " + juce::String (1 << a.welchOrder)
           + " samples, half overlapping) and summed over both channels, in 1/6-octave bands. "
             "Long noise averages over the whole delay sweep, which would make a single sine sweep wander. "
             "The four modes' curves lie on one another: the sweep moves the phase, not the averaged power. "
             "At mix 50 the dry and delayed sound comb at low frequencies, where the sweep is too slow to smooth them.";
}

juce::String distortionMethod (const Analysis& a)
{
    // The closing figures per mode are measured values. The 3 dB steps, mode 2, the settling time
    // and the 30 Hz per order are typed in and mirror analysePlugin, distortion and
    // measure::analyseSine.
    juce::StringArray byMode;
    for (const auto& m : a.modes)
        byMode.add ("mode " + juce::String (m.mode) + " " + db (m.thdPlusNoiseAtMinus12));
    return "A 1 kHz sine in 3 dB steps of peak level, mode 2, mix 100, one second after half a second of settling; "
           "Blackman-Harris window, each harmonic summed over +-30 Hz per order (the chorus wobbles the pitch), "
           "relative to the fundamental. THD+N is everything from 20 Hz to 20 kHz but the fundamental. Below about "
           "-40 dBFS the compander's gains sit at their limits and the wet path is nearly linear; above, they follow "
           "the signal's envelope, which adds the harmonics. The mode barely matters: THD+N at -12 dBFS is "
           + byMode.joinIntoString (", ") + ".";
}

juce::String modulationMethod (const Analysis& a)
{
    // The cast drops fractions, so an interval of 2.5 ms would be printed as 2. The 0.1 and 3 Hz
    // limits repeat the search range that measureDelay passes on.
    return "A click every " + juce::String ((int) a.clickIntervalMs) + " ms through the fully wet chorus for "
           + juce::String ((int) a.delaySeconds)
           + " s; the delay is where each click's copy peaks in the output "
             "(interpolated between samples), with the plug-in's reported latency removed. The rate is the strongest "
             "component of that curve between 0.1 and 3 Hz.";
}

juce::String stereoMethod (const Analysis& a)
{
    return "The same pink noise on both inputs, fully wet, for " + juce::String ((int) a.stereoSeconds)
           + " s; the correlation of the left and right outputs in windows of " + juce::String ((int) a.correlationWindowMs)
           + " ms. 1 is mono, 0 unrelated channels.";
}

juce::Image response (const Analysis& a)
{
    plot::Panel p;
    p.title = "Magnitude response";
    // The axis ends at the last measured frequency, which depends on the sample rate; the
    // frequency list must not be empty.
    p.x = { 20.0f, a.responseFrequencies.back(), true, { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 }, "", "frequency (Hz)" };
    p.y = { -24.0f, 6.0f, false, range (-24.0f, 6.0f, 6.0f), " dB", "gain (dB)" };
    for (const auto& m : a.modes)
        p.series.push_back (
            { a.responseFrequencies, m.responseDb, kModeColours[m.mode - 1], "mode " + juce::String (m.mode) + ", mix 100" });
    p.series.push_back ({ a.responseFrequencies, a.responseMix50Db, plot::colours::rim, "mode 2, mix 50", true });
    return plot::draw ("QARVEN: frequency response, measured at the output", { p }, responseMethod (a));
}

juce::Image distortion (const Analysis& a)
{
    plot::Panel p;
    p.title = "Harmonics and THD+N against input level (mode 2, mix 100)";
    // Spans the same -60 to 0 dBFS as the level sweep in analysePlugin; widening the sweep means
    // widening this axis too.
    p.x = { -60.0f, 0.0f, false, range (-60.0f, 0.0f, 6.0f), " dBFS", "input level, peak (dBFS)" };
    p.y = { -140.0f, 0.0f, false, range (-140.0f, 0.0f, 20.0f), " dB", "relative to the fundamental (dB)" };
    const juce::Colour colours[4] = { plot::colours::green, plot::colours::lamp, plot::colours::print, plot::colours::darkGreen };
    // Index 0 is the second harmonic, hence h + 2 in the label. The colours stand for harmonics
    // here, not for modes.
    for (int h = 0; h < 4; ++h)
        p.series.push_back ({ a.levelsDbfs, a.harmonicsDb[(size_t) h], colours[h], "H" + juce::String (h + 2) });
    p.series.push_back ({ a.levelsDbfs, a.thdPlusNoiseDb, plot::colours::rim, "THD+N", true });
    return plot::draw ("QARVEN: distortion of a 1 kHz sine, measured at the output", { p }, distortionMethod (a));
}

juce::Image modulation (const Analysis& a)
{
    std::vector<plot::Panel> panels;
    // One panel per mode, with each channel's measured extremes and rate in its title. Time 0 is
    // the first click kept after settling, not the start of the run.
    for (const auto& m : a.modes)
    {
        auto describe = [] (const ModeCharacter::Delay& d) {
            return juce::String (d.minMs, 2) + " to " + juce::String (d.maxMs, 2) + " ms at " + juce::String (d.rateHz, 3) + " Hz";
        };
        panels.push_back (delayPanel ("Mode " + juce::String (m.mode) + ": left " + describe (m.left) + ", right " + describe (m.right),
                                      m.left.curveMs, m.right.curveMs, a.clickIntervalMs / 1000.0));
    }
    return plot::draw ("QARVEN: chorus delay over time, measured at the output", panels, modulationMethod (a), 960, 300);
}

juce::Image stereo (const Analysis& a)
{
    plot::Panel p;
    p.title = "Correlation of left and right for a mono input (mix 100)";
    p.x = { 0.0f, (float) a.stereoSeconds, false, range (0.0f, (float) a.stereoSeconds, 1.0f), " s", "time (s)" };
    p.y = { -1.0f, 1.0f, false, range (-1.0f, 1.0f, 0.25f), "", "correlation" };
    // Each value is drawn at the start of its window: 20 windows of 500 ms run from 0 to 9.5 s on
    // a 10 s axis.
    for (const auto& m : a.modes)
        p.series.push_back ({ timeAxis (m.correlation.size(), a.correlationWindowMs / 1000.0), m.correlation, kModeColours[m.mode - 1],
                              "mode " + juce::String (m.mode) + ", mean " + juce::String (m.correlationMean, 2) });
    return plot::draw ("QARVEN: stereo width, measured at the output", { p }, stereoMethod (a));
}
} // namespace figures
