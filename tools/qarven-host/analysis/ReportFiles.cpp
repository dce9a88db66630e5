// SPDX-License-Identifier: AGPL-3.0-or-later
#include "analysis/ReportFiles.h"

#include "analysis/Figures.h"
#include "hosting/Interrupt.h"

namespace report
{
namespace
{
// Measured values to a precision the methods can stand behind.
juce::var rounded (double v, int places = 3)
{
    // Scales up, rounds to a whole number and scales back: 7.12345 with three places becomes 7123
    // / 1000 = 7.123.
    const double scale = std::pow (10.0, places);
    return std::round (v * scale) / scale;
}

// Builds one JSON object from name and value pairs. Calls nest, which is how writeJson() forms its
// tree. Names must be unique within a call, as a repeated one overwrites the earlier value.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // DynamicObject is reference counted and the returned var holds the reference, so the bare new
    // needs no matching delete.
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        o->setProperty (key, value);
    return juce::var (o);
}

juce::var delay (const ModeCharacter::Delay& d)
{
    // The rate keeps four places, one more than the delays: 0.51264 Hz is stored as 0.5126.
    return object ({ { "min", rounded (d.minMs) }, { "max", rounded (d.maxMs) }, { "rate_hz", rounded (d.rateHz, 4) } });
}

juce::String escape (const juce::String& s)
{
    // The ampersand has to be replaced first. Done later, it would also hit the ampersands that
    // the other replacements insert, and the page would show the entities as text.
    return s.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
}

// Takes numbers only, so the text goes into the page without escape().
juce::String cell (double v, int places) { return "<td>" + juce::String (v, places) + "</td>"; }
} // namespace

bool writeJson (const Analysis& a, const juce::File& file)
{
    // One entry per mode, in the order of the analysis. The member names and their nesting are
    // what readers of the file look up, so renaming one here breaks them.
    juce::Array<juce::var> modes;
    for (const auto& m : a.modes)
        modes.add (object ({ { "mode", m.mode },
                             { "delay_ms", object ({ { "left", delay (m.left) }, { "right", delay (m.right) } }) },
                             { "response_db", object ({ { "100", rounded (m.responseAt100, 2) },
                                                        { "1000", rounded (m.responseAt1k, 2) },
                                                        { "10000", rounded (m.responseAt10k, 2) } }) },
                             { "thd_n_db_at_minus12_dbfs", rounded (m.thdPlusNoiseAtMinus12, 2) },
                             { "stereo_correlation_mean", rounded (m.correlationMean) } }));
    const auto root = object ({ { "rate", a.rate },
                                { "latency_samples", a.latencyMeasured },
                                { "silence_in_gives_zero_out", a.silenceGivesZero },
                                { "modes", modes } });
    // Taken once the tree is complete and held until the return, so the deferral covers turning it
    // into text and writing it but not the collecting of values.
    interrupts::Deferred whole;
    return file.replaceWithText (juce::JSON::toString (root) + "\n");
}

bool writeCurves (const Analysis& a, const juce::File& file)
{
    // One long table for all figures: the first two columns say which curve a point belongs to, as
    // in "distortion_db,H2,-12.000,-60.000". Fields are not quoted, so figure and series names
    // must not contain a comma.
    juce::String csv = "figure,series,x,y\n";
    auto add = [&] (const char* figure, const juce::String& series, const std::vector<float>& x, const std::vector<float>& y) {
        // Stops at the shorter of the two vectors, so a point without a partner is left out.
        for (size_t i = 0; i < x.size() && i < y.size(); ++i)
            csv << figure << "," << series << "," << juce::String (x[i], 3) << "," << juce::String (y[i], 3) << "\n";
    };
    for (const auto& m : a.modes)
    {
        const auto mode = "mode " + juce::String (m.mode);
        add ("response_db", mode + " mix 100", a.responseFrequencies, m.responseDb);
        // The click interval is kept in milliseconds and passed on in seconds, 50 ms as 0.05. Each
        // axis is sized from its own curve, so left and right may differ in length.
        add ("delay_ms", mode + " left", figures::timeAxis (m.left.curveMs.size(), a.clickIntervalMs / 1000.0), m.left.curveMs);
        add ("delay_ms", mode + " right", figures::timeAxis (m.right.curveMs.size(), a.clickIntervalMs / 1000.0), m.right.curveMs);
        // Correlation has one value per window, so its time step is the window length and not the
        // click interval.
        add ("correlation", mode, figures::timeAxis (m.correlation.size(), a.correlationWindowMs / 1000.0), m.correlation);
    }
    // Stands outside the loop because the analysis holds a single curve at mix 50, not one per
    // mode.
    add ("response_db", "mode 2 mix 50", a.responseFrequencies, a.responseMix50Db);
    // Index 0 is the second harmonic, so the names run from H2 to H5, all over the same input
    // levels.
    for (int h = 0; h < 4; ++h)
        add ("distortion_db", "H" + juce::String (h + 2), a.levelsDbfs, a.harmonicsDb[(size_t) h]);
    add ("distortion_db", "THD+N", a.levelsDbfs, a.thdPlusNoiseDb);
    interrupts::Deferred whole;
    return file.replaceWithText (csv);
}

bool writePage (const Analysis& a, const juce::File& file)
{
    // The table body is built first and inserted into the page as finished markup.
    juce::String rows;
    // The cells must keep the order of the header written below: mode, three for the left delay,
    // three for the right, three response values, THD+N and correlation, twelve columns in all. A
    // new value needs a change in both places.
    for (const auto& m : a.modes)
        rows << "<tr><th>" << m.mode << "</th>" << cell (m.left.minMs, 2) << cell (m.left.maxMs, 2) << cell (m.left.rateHz, 3)
             << cell (m.right.minMs, 2) << cell (m.right.maxMs, 2) << cell (m.right.rateHz, 3) << cell (m.responseAt100, 1)
             << cell (m.responseAt1k, 1) << cell (m.responseAt10k, 1) << cell (m.thdPlusNoiseAtMinus12, 1) << cell (m.correlationMean, 2)
             << "</tr>\n";

    // The alt text and the method are escaped here, so callers pass plain text. The image name
    // goes in as it is and must need no escaping.
    auto figure = [] (const char* image, const juce::String& alt, const juce::String& method) {
        return "<figure><img src=\"" + juce::String (image) + "\" alt=\"" + escape (alt) + "\"><figcaption>" + escape (method)
               + "</figcaption></figure>\n";
    };

    juce::String html;
    // Text and style are fixed, and only measured values, the rows and the figures are filled in.
    // The image names must match the pictures saved beside the page. The script at the end waits
    // for the load event, by which time each picture has arrived or failed; a failed one has a
    // naturalWidth of 0, gets a note in front of it and is not counted.
    html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         << "<title>QARVEN measured</title>\n<style>\n"
         << "body{background:#111111;color:#d6dcd8;font:15px/1.5 sans-serif;max-width:1000px;margin:24px auto;padding:0 16px}\n"
         << "h1{color:#20ea73;font-size:24px} h2{color:#20ea73;font-size:18px;margin-top:32px}\n"
         << "table{border-collapse:collapse;margin:12px 0} th,td{border:1px solid #2e3234;padding:4px 10px;text-align:right}\n"
         << "thead th{color:#20ea73} img{width:100%;height:auto;border:1px solid #2e3234}\n"
         << "figcaption{font-size:13px;color:#a8aeaa} .missing{color:#ff4a1c;font-weight:bold}\n"
         << "</style></head>\n<body>\n"
         << "<h1>QARVEN, measured</h1>\n"
         << "<p>Every number and picture here was measured from the plug-in's own output, loaded through its VST3 interface at "
         << (int) a.rate << " Hz. Latency: " << a.latencyMeasured << " samples, found where an impulse leaves the switched-off "
         << "plug-in (the plug-in reports " << a.latencyReported << "). Silence in gives "
         << (a.silenceGivesZero ? "exact silence" : "<b>not</b> exact silence") << " out, in every mode, on and off.</p>\n"
         << "<h2>The four modes</h2>\n<table>\n<thead><tr><th rowspan=\"2\">mode</th><th colspan=\"3\">left delay</th>"
         << "<th colspan=\"3\">right delay</th><th colspan=\"3\">response at mix 100</th><th rowspan=\"2\">THD+N at<br>-12 dBFS</th>"
         << "<th rowspan=\"2\">L/R<br>correlation</th></tr>\n"
         << "<tr><th>min ms</th><th>max ms</th><th>rate Hz</th><th>min ms</th><th>max ms</th><th>rate Hz</th>"
         << "<th>100 Hz dB</th><th>1 kHz dB</th><th>10 kHz dB</th></tr></thead>\n<tbody>\n"
         << rows << "</tbody></table>\n"
         << "<h2>Delay modulation</h2>\n"
         << figure ("modulation.png", "Chorus delay over time", figures::modulationMethod (a)) << "<h2>Frequency response</h2>\n"
         << figure ("response.png", "Magnitude response", figures::responseMethod (a)) << "<h2>Distortion</h2>\n"
         << figure ("distortion.png", "Harmonics and THD+N", figures::distortionMethod (a)) << "<h2>Stereo width</h2>\n"
         << figure ("stereo.png", "Left/right correlation", figures::stereoMethod (a))
         << "<p>The data behind the pictures: <a href=\"curves.csv\">curves.csv</a>; the numbers: "
         << "<a href=\"report.json\">report.json</a>.</p>\n"
         // A picture missing from the folder is said plainly; the count is for checks.
         << "<script>\nwindow.addEventListener('load', function () {\n"
         << "  var images = document.images, loaded = 0;\n"
         << "  for (var i = 0; i < images.length; ++i) {\n"
         << "    if (images[i].complete && images[i].naturalWidth > 0) { ++loaded; continue; }\n"
         << "    var note = document.createElement('p'); note.className = 'missing';\n"
         << "    note.textContent = 'Missing picture: ' + images[i].getAttribute('src');\n"
         << "    images[i].parentNode.insertBefore(note, images[i]);\n  }\n"
         << "  document.body.setAttribute('data-images-loaded', loaded + '/' + images.length);\n});\n</script>\n"
         << "</body></html>\n";
    // The page is already complete in memory, so only the write itself is held against interrupts.
    interrupts::Deferred whole;
    return file.replaceWithText (html);
}
} // namespace report
