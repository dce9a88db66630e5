// The demo: a built-in signal rendered through the real plug-in in each mode
// and switched off, plus a picture per mode of the delay modulation measured
// from the output.
#include "Commands.h"
#include "RenderCommand.h"
#include "TestSignals.h"

#include <iostream>

namespace
{
constexpr double kRate = 48000.0;
// Also the search window of measureDelays, so a delay must stay below 1920 samples to be matched
// to its own click.
constexpr int kClickInterval = 1920; // 40 ms

// 32-bit float WAV; an existing file is replaced (a FileOutputStream appends).
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // A successfully created writer owns the stream, so the unique_ptr must let go or it would be
    // deleted twice. Doing this only after the null check leaves the unique_ptr to free the stream
    // on failure. The writer completes the WAV header when it is destroyed on return.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Returns an empty buffer when no reader can be created for the data.
juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> b;
    if (reader != nullptr)
    {
        b.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    }
    return b;
}

// Delay of each click's wet copy, in ms, found as the interpolated peak.
std::vector<float> measureDelays (const juce::AudioBuffer<float>& wet, int channel, int inputLength)
{
    std::vector<float> delays;
    const auto* y = wet.getReadPointer (channel);
    // Ending at the last valid index keeps y[best + 1] inside the buffer: best is at most click +
    // 1919, and click + 1920 <= end. With 480000 input samples and a longer output this gives 250
    // clicks; an output of exactly 480000 drops the last one, giving 249.
    const int end = juce::jmin (inputLength, wet.getNumSamples() - 1);
    for (int click = 0; click + kClickInterval <= end; click += kClickInterval)
    {
        // Starting one sample after the click keeps y[best - 1] valid for the first click at 0.
        // The strict comparison below keeps the earliest of equal peaks.
        int best = click + 1;
        for (int i = click + 1; i < click + kClickInterval; ++i)
            if (std::abs (y[i]) > std::abs (y[best]))
                best = i;
        // Fits a parabola through the peak and its neighbours to get a fraction of a sample. With
        // a = 0.5, b = 1.0, c = 0.7 the denominator is -0.8 and the offset 0.125, towards the
        // larger neighbour; a peak 240 samples after the click then reads 240.125 samples, about
        // 5.003 ms. Three equal values, as in silence, would divide by zero, so they get offset 0.
        const float a = std::abs (y[best - 1]), b = std::abs (y[best]), c = std::abs (y[best + 1]);
        const float denominator = a - 2.0f * b + c;
        const float offset = std::abs (denominator) > 1.0e-12f ? 0.5f * (a - c) / denominator : 0.0f;
        delays.push_back ((float) ((best + offset - click) / kRate * 1000.0));
    }
    return delays;
}

// Expects left and right to hold the same number of delays, since the time axis is derived from
// left alone.
void drawPlot (const juce::File& file, int mode, const std::vector<float>& left, const std::vector<float>& right)
{
    const int w = 900, h = 360;
    const juce::Rectangle<float> plot (70.0f, 40.0f, (float) w - 100.0f, (float) h - 90.0f);
    const float minMs = 2.0f, maxMs = 8.0f;
    // One delay per click interval: 250 delays * 1920 / 48000 = 10 s.
    const float seconds = (float) left.size() * kClickInterval / (float) kRate;

    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff141617));
    g.setFont (juce::FontOptions (14.0f));

    g.setColour (juce::Colour (0xff2a2e30));
    for (float ms = minMs; ms <= maxMs; ms += 1.0f)
    {
        // Image y grows downwards, so larger delays are subtracted from the bottom edge. The plot
        // spans y 40 to 310, which puts 5 ms at 310 - 3/6 * 270 = 175.
        const float y = plot.getBottom() - (ms - minMs) / (maxMs - minMs) * plot.getHeight();
        g.drawHorizontalLine ((int) y, plot.getX(), plot.getRight());
        g.setColour (juce::Colours::lightgrey);
        g.drawText (juce::String ((int) ms) + " ms", 10, (int) y - 8, 55, 16, juce::Justification::centredRight);
        // The label changed the colour, so the grid colour is restored for the next line.
        g.setColour (juce::Colour (0xff2a2e30));
    }
    for (int s = 0; s <= (int) seconds; ++s)
    {
        const float x = plot.getX() + (float) s / seconds * plot.getWidth();
        g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
        g.setColour (juce::Colours::lightgrey);
        g.drawText (juce::String (s) + " s", (int) x - 20, (int) plot.getBottom() + 6, 40, 16, juce::Justification::centred);
        g.setColour (juce::Colour (0xff2a2e30));
    }

    auto drawCurve = [&] (const std::vector<float>& d, juce::Colour colour) {
        juce::Path p;
        for (size_t i = 0; i < d.size(); ++i)
        {
            // Places each delay at the time of its click, on the same scale as the second marks:
            // index 125 of 250 gives x = 470, where the 5 s line lies.
            const float x = plot.getX() + (float) i / (float) d.size() * plot.getWidth();
            // Delays outside 2 to 8 ms are drawn on the border, so a flat stretch there can mean
            // clipping of the plot.
            const float y = plot.getBottom() - (juce::jlimit (minMs, maxMs, d[i]) - minMs) / (maxMs - minMs) * plot.getHeight();
            i == 0 ? p.startNewSubPath (x, y) : p.lineTo (x, y);
        }
        g.setColour (colour);
        g.strokePath (p, juce::PathStrokeType (2.0f));
    };
    drawCurve (left, juce::Colour (32, 234, 115));
    drawCurve (right, juce::Colour (255, 140, 60));

    g.setColour (juce::Colours::white);
    g.setFont (juce::FontOptions (16.0f, juce::Font::bold));
    g.drawText ("QARVEN mode " + juce::String (mode) + ": chorus delay over time, measured at the output", 70, 8, 700, 24,
                juce::Justification::centredLeft);
    g.setFont (juce::FontOptions (14.0f));
    g.setColour (juce::Colour (32, 234, 115));
    g.drawText ("left", w - 150, h - 28, 50, 20, juce::Justification::centredLeft);
    g.setColour (juce::Colour (255, 140, 60));
    g.drawText ("right", w - 95, h - 28, 60, 20, juce::Justification::centredLeft);

    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

// Writes the input, renders it once per mode and once switched off, then repeats the four modes
// with clicks to draw the delay pictures. A failed render ends the demo with that render's code,
// leaving the files already written in place.
int runDemo (const juce::File& outDir, const juce::File& bundle)
{
    if (! outDir.createDirectory())
    {
        std::cerr << "qarven-host: cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }
    const auto input = outDir.getChildFile ("input.wav");
    if (! writeWav (input, makeDemoSignal (kRate, 10.0), kRate))
    {
        std::cerr << "qarven-host: cannot write " << input.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "demo: " << input.getFullPathName() << " (10 s, 48 kHz stereo) through "
              << bundle.getFullPathName() << "\n";
    RenderOptions o;
    o.bundle = bundle;
    o.input = input;
    o.quiet = true;
    // Captures o by reference, so each call uses the settings made just before it, and settings
    // not touched since carry over from the previous render.
    auto renderTo = [&] (const juce::String& name) {
        o.output = outDir.getChildFile (name);
        RenderReport report;
        const int rc = runRender (o, &report);
        if (rc == 0)
            std::cout << "  " << o.output.getFullPathName() << ": latency " << report.latencySamples
                      << " samples, real-time factor " << juce::String (report.realTimeFactor, 1) << "\n";
        return rc;
    };
    for (int mode = 1; mode <= 4; ++mode)
    {
        o.mode = mode;
        if (const int rc = renderTo ("mode" + juce::String (mode) + ".wav"); rc != 0)
            return rc;
    }
    // The loop left mode at 4, so the switched-off render sets its own.
    o.mode = 2;
    o.on = false;
    if (const int rc = renderTo ("off.wav"); rc != 0)
        return rc;

    // Delay modulation: clicks through the fully wet chorus.
    juce::TemporaryFile clicksIn (".wav"), clicksOut (".wav");
    writeWav (clicksIn.getFile(), makeClickTrain (kRate, 10.0, kClickInterval), kRate);
    o.input = clicksIn.getFile();
    // The render before this one switched the plug-in off; without this the clicks would not pass
    // through the chorus.
    o.on = true;
    o.mix = 100.0f;
    o.bits = 32;
    for (int mode = 1; mode <= 4; ++mode)
    {
        o.mode = mode;
        // The same file is reused for each mode, so it must be read back and measured before the
        // next render replaces it.
        o.output = clicksOut.getFile();
        if (const int rc = runRender (o); rc != 0)
            return rc;
        const auto wet = readWav (clicksOut.getFile());
        const auto picture = outDir.getChildFile ("mode" + juce::String (mode) + "-delay.png");
        // Limits the measurement to the 480000 samples in which clicks were sent; output after
        // that has no click to measure from.
        const int inputLength = (int) (10.0 * kRate);
        drawPlot (picture, mode, measureDelays (wet, 0, inputLength), measureDelays (wet, 1, inputLength));
        std::cout << "  " << picture.getFullPathName() << ": measured delay modulation of mode " << mode << "\n";
    }
    std::cout << "demo files in " << outDir.getFullPathName() << "\n";
    return 0;
}

int runSignal (const juce::File& out, double rate, bool mono)
{
    auto signal = makeDemoSignal (rate, 10.0);
    // Keeps the existing content, so the mono file is the first channel alone, not a mix of the
    // channels.
    if (mono)
        signal.setSize (1, signal.getNumSamples(), true);
    if (! writeWav (out, signal, rate))
    {
        std::cerr << "qarven-host: cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
