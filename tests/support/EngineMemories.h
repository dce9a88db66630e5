// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "engine/QARVENEngine.h"

#include <algorithm>
#include <array>
#include <vector>

namespace testing_support
{
// The oscillators' phases, for comparing.
inline std::array<double, wet::kOscillators> phasesOf (const QARVENEngine& e)
{
    std::array<double, wet::kOscillators> p {};
    std::copy (e.wet.lfoPhase, e.wet.lfoPhase + wet::kOscillators, p.begin());
    return p;
}

// Both channels of a left/right value.
inline std::array<float, 2> channels (const wet::Stereo& v) { return { v.left, v.right }; }

using wet::onePolesOf;

// The wet chain's memories, with their names: the level detectors first
// (compressor left and right, expander left and right), then the filters
// and the DC blockers.
template <typename Visit> void forEachChainMemory (const QARVENEngine& e, Visit&& visit)
{
    const auto& w = e.wet;
    const auto both = [&visit] (const char* name, const wet::Stereo& v) {
        visit (name, v.left);
        visit (name, v.right);
    };
    both ("compressor", w.compressor.envelope);
    both ("expander", w.expander.envelope);
    for (const auto* f : onePolesOf (w))
        both ("lowpass", f->state);
    both ("dcBlocker input", w.dcBlocker.prevInput);
    both ("dcBlocker output", w.dcBlocker.prevOutput);
}

// The glides' current values and every sample a read of the chorus delay
// can reach.
template <typename Visit> void forEachControlAndDelayedSample (const QARVENEngine& e, Visit&& visit)
{
    visit ("depthCurrent", e.wet.depthCurrent);
    visit ("wetGainCurrent", e.wet.wetGainCurrent);
    visit ("rateCurrent", e.wet.rateCurrent);
    visit ("dryGainCurrent", e.dryGainCurrent);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < e.chorusDelay.getMaximumDelayInSamples() + 4; ++k)
            visit ("chorusDelay", e.chorusDelay.newest (ch)[k]);
}

inline std::vector<float> chainMemories (const QARVENEngine& e)
{
    std::vector<float> v;
    forEachChainMemory (e, [&v] (const char*, float x) { v.push_back (x); });
    return v;
}
} // namespace testing_support
