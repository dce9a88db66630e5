// SPDX-License-Identifier: AGPL-3.0-or-later
// What the samples read hold beyond the plug-in's range: counted as they
// pass, for a refusal (a file at another scale) or a warning (NaN and
// infinities, which the plug-in takes as silence).
#include "audio/AudioFiles.h"

#include <cmath>
#include <cstdio>

namespace audiofiles
{
void AudioReader::audit (const juce::AudioBuffer<float>& dest, int startSample, int numFrames)
{
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = dest.getReadPointer (c, startSample);
        for (int i = 0; i < numFrames; ++i)
        {
            const float magnitude = std::abs (x[i]);
            if (magnitude <= kLargestInputSample) // false for NaN
            {
                peak = magnitude > peak ? magnitude : peak;
                continue;
            }
            const auto at = position + i;
            if (! std::isfinite (magnitude))
            {
                if (nonFinite++ == 0 || at < firstNonFinite || (at == firstNonFinite && c < firstNonFiniteChannel))
                    firstNonFinite = at, firstNonFiniteChannel = c;
                continue;
            }
            peak = magnitude > peak ? magnitude : peak;
            if (firstBeyond < 0 || at < firstBeyond)
                firstBeyond = at;
        }
    }
    position += numFrames;
}

namespace
{
// A sample's magnitude as its value: whole numbers as they are, others to
// three places, and beyond what reads well in digits (a float reaches
// 3.4e38) in six significant ones with an exponent.
juce::String level (float magnitude)
{
    const auto m = (double) magnitude;
    const auto db = 20.0 * std::log10 (m);
    const auto whole = ! (std::floor (m) < m);
    char large[32];
    std::snprintf (large, sizeof large, "%g", m);
    const auto value = m >= 1.0e15 ? juce::String (large) : whole ? juce::String ((juce::int64) m) : juce::String (m, 3);
    return value + " (" + (db >= 0.0 ? "+" : "") + juce::String (db, 1) + " dBFS)";
}
} // namespace

juce::String AudioReader::rangeFault()
{
    if (firstBeyond < 0)
        return {};
    // The peak is the file's: read on to its end.
    juce::AudioBuffer<float> rest (numChannels, 4096);
    while (position < frames)
    {
        const int n = (int) juce::jmin ((juce::int64) 4096, frames - position);
        if (! read (rest, 0, n))
            break;
    }
    return "its samples reach " + level (peak) + ", from sample " + juce::String (firstBeyond) + ", beyond the range QARVEN takes (within "
           + level (kLargestInputSample) + "): it was written at another scale; nothing rendered";
}

juce::String AudioReader::nonFiniteWarning() const
{
    if (nonFinite == 0)
        return {};
    return juce::String (nonFinite) + " sample" + (nonFinite == 1 ? " is" : "s are") + " NaN or infinite, the first at sample "
           + juce::String (firstNonFinite) + " of channel " + juce::String (firstNonFiniteChannel + 1) + "; the plug-in takes "
           + (nonFinite == 1 ? "it" : "them") + " as silence";
}
} // namespace audiofiles
