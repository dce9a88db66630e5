// SPDX-License-Identifier: AGPL-3.0-or-later
#include "analysis/Plot.h"

#include "hosting/Interrupt.h"

#include <cmath>

namespace plot
{
namespace
{
// Pixel layout shared by draw() and drawPanel(): the heading strip comes first, then the stacked
// panels, and each panel gives up these margins to tick labels and titles. A panel of 960 by 360
// keeps a plot area of 960 - 78 - 24 = 858 by 360 - 30 - 46 = 284.
constexpr int kHeadingHeight = 40;
constexpr int kLeft = 78, kRight = 24, kTop = 30, kBottom = 46;
constexpr float kCaptionLineHeight = 18.0f;

// Maps a data value to a pixel coordinate; a negative length makes the axis run backwards. Min and
// max must differ, and a logarithmic axis needs both above zero. On a logarithmic axis from 20 to
// 20000, the value 200 gives t = 1/3.
float position (const Axis& a, float value, float from, float length)
{
    // Values beyond the axis are pinned to its end, so a curve that overshoots runs along the
    // frame instead of leaving the plot.
    const float v = juce::jlimit (a.min, a.max, value);
    const float t = a.logarithmic ? std::log (v / a.min) / std::log (a.max / a.min) : (v - a.min) / (a.max - a.min);
    return from + t * length;
}

juce::String tickLabel (const Axis& a, float value)
{
    // Logarithmic axes are labelled as frequencies, and their unit is not appended.
    if (a.logarithmic)
        return hertzLabel (value);
    auto text = juce::String (value, 2);
    // The point stops the trimming of zeros: 10.00 becomes 10 and not 1, while 0.50 becomes 0.5.
    if (text.contains ("."))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A tiny negative tick such as -0.001 prints as -0.00 and trims to -0, which is shown as a
    // plain 0.
    return (text == "-0" ? juce::String ("0") : text) + a.unit;
}

void drawPanel (juce::Graphics& g, juce::Rectangle<int> area, const Panel& p)
{
    const auto plotArea =
        area.withTrimmedLeft (kLeft).withTrimmedRight (kRight).withTrimmedTop (kTop).withTrimmedBottom (kBottom).toFloat();
    auto xAt = [&] (float v) { return position (p.x, v, plotArea.getX(), plotArea.getWidth()); };
    // Image coordinates count downwards, so y starts at the bottom edge with a negative height to
    // put larger values higher.
    auto yAt = [&] (float v) { return position (p.y, v, plotArea.getBottom(), -plotArea.getHeight()); };

    g.setFont (juce::FontOptions (14.0f));
    for (const auto t : p.y.ticks)
    {
        g.setColour (colours::grid);
        g.drawHorizontalLine ((int) yAt (t), plotArea.getX(), plotArea.getRight());
        g.setColour (colours::print);
        g.drawText (tickLabel (p.y, t), area.getX(), (int) yAt (t) - 8, kLeft - 8, 16, juce::Justification::centredRight);
    }
    for (const auto t : p.x.ticks)
    {
        g.setColour (colours::grid);
        g.drawVerticalLine ((int) xAt (t), plotArea.getY(), plotArea.getBottom());
        g.setColour (colours::print);
        g.drawText (tickLabel (p.x, t), (int) xAt (t) - 30, (int) plotArea.getBottom() + 4, 60, 16, juce::Justification::centred);
    }
    g.setColour (colours::rim);
    g.drawRect (plotArea, 1.0f);

    // Axis titles: x under the tick labels, y above the tick labels.
    g.setColour (colours::print);
    g.drawText (p.x.title, plotArea.toNearestInt().withY ((int) plotArea.getBottom() + 22).withHeight (18), juce::Justification::centred);
    g.drawText (p.y.title, area.getX() + 6, area.getY() + 8, 300, 18, juce::Justification::centredLeft);
    g.setFont (juce::FontOptions (15.0f, juce::Font::bold));
    g.drawText (p.title, plotArea.toNearestInt().withY (area.getY() + 6).withHeight (20), juce::Justification::centred);

    // Points are already limited to the axis ranges, so the clip trims the part of the stroke's
    // width that would cover the frame's surroundings. It is lifted again before the legend.
    g.saveState();
    g.reduceClipRegion (plotArea.toNearestInt());
    for (const auto& s : p.series)
    {
        juce::Path path;
        bool started = false;
        for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i)
        {
            // A non-finite y is skipped without ending the path, so the line runs straight from
            // the last good point to the next one.
            if (! std::isfinite (s.y[i]))
                continue;
            const juce::Point<float> point (xAt (s.x[i]), yAt (s.y[i]));
            started ? path.lineTo (point) : path.startNewSubPath (point);
            started = true;
        }
        g.setColour (s.colour);
        if (s.dashed)
        {
            juce::Path dashed;
            const float lengths[] = { 8.0f, 5.0f };
            // The dashes, 8 pixels on and 5 off, come back as finished outlines, hence the fill
            // below where the solid line is stroked.
            juce::PathStrokeType (2.0f).createDashedStroke (dashed, path, lengths, 2);
            g.fillPath (dashed);
        }
        else
            g.strokePath (path, juce::PathStrokeType (2.0f));
    }
    g.restoreState();

    // Legend, top right inside the plot, one row per labelled series.
    g.setFont (juce::FontOptions (13.0f));
    int row = 0;
    for (const auto& s : p.series)
    {
        if (s.label.isEmpty())
            continue;
        // The row advances only for labelled series, so unlabelled ones leave no gap: rows start
        // 8, 26 and 44 pixels below the plot's top.
        const int y = (int) plotArea.getY() + 8 + row++ * 18;
        const int x = (int) plotArea.getRight() - 190;
        g.setColour (colours::window.withAlpha (0.8f));
        g.fillRect (x - 4, y - 1, 190, 18);
        g.setColour (s.colour);
        g.fillRect (x, y + 7, 22, 3);
        g.setColour (colours::print);
        g.drawText (s.label, x + 28, y, 160, 16, juce::Justification::centredLeft);
    }
}
} // namespace

juce::String hertzLabel (float hz)
{
    if (hz >= 1000.0f)
    {
        const float k = hz / 1000.0f;
        // Whole thousands lose the decimal, others keep one: 2000 gives 2k and 1500 gives 1.5k.
        // The tolerance absorbs float error in the division.
        return juce::String (k, std::abs (k - std::round (k)) < 1.0e-3f ? 0 : 1) + "k";
    }
    return juce::String (juce::roundToInt (hz));
}

juce::Image draw (const juce::String& heading, const std::vector<Panel>& panels, const juce::String& caption, int width, int panelHeight)
{
    // The caption wraps to the width; measure it first to size the image.
    juce::GlyphArrangement lines;
    const juce::Font captionFont (juce::FontOptions (14.0f));
    // Laid out with the first baseline at y = 0 and moved into place when drawn, since the image
    // height depends on this layout. The last argument is the extra leading that brings the line
    // pitch to kCaptionLineHeight.
    lines.addJustifiedText (captionFont, caption, 20.0f, 0.0f, (float) width - 40.0f, juce::Justification::left,
                            kCaptionLineHeight - captionFont.getHeight());
    // The 24 spare pixels hold the 16-pixel offset used when the caption is drawn, plus some room
    // below it. An empty caption takes no space.
    const int captionHeight = caption.isEmpty() ? 0 : (int) std::ceil (lines.getBoundingBox (0, -1, true).getHeight()) + 24;
    const int height = kHeadingHeight + (int) panels.size() * panelHeight + captionHeight;

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (colours::window);
    g.setColour (colours::green);
    g.setFont (juce::FontOptions (18.0f, juce::Font::bold));
    g.drawText (heading, 20, 8, width - 40, 26, juce::Justification::centredLeft);

    for (size_t i = 0; i < panels.size(); ++i)
        drawPanel (g, { 0, kHeadingHeight + (int) i * panelHeight, width, panelHeight }, panels[i]);

    if (captionHeight > 0)
    {
        g.setColour (colours::print);
        lines.draw (g, juce::AffineTransform::translation (0.0f, (float) (height - captionHeight) + 16.0f));
    }
    return image;
}

bool savePng (const juce::Image& image, const juce::File& file)
{
    // Written in place: whole before an interrupt is acted on.
    interrupts::Deferred whole;
    // A FileOutputStream on an existing file starts at its end, so without the delete a new
    // picture would be appended to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace plot
