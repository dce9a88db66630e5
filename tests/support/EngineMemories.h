#pragma once

#include "engine/QARVENEngine.h"

#include <vector>

namespace testing_support
{
// The wet chain's memories, with their names: the level detectors first
// (compressor left and right, expander left and right), then the filters
// and the DC blockers.
template <typename Visit>
void forEachChainMemory (const QARVENEngine& e, Visit&& visit)
{
    for (const auto& d : e.compressor)
        visit ("compressor", d.envelope);
    for (const auto& d : e.expander)
        visit ("expander", d.envelope);
    for (const auto& f : e.inputLowpass)
        visit ("inputLowpass", f.state);
    for (const auto& f : e.outputLowpass)
        visit ("outputLowpass", f.state);
    for (const auto& f : e.bassLowpass)
        visit ("bassLowpass", f.state);
    for (const auto& d : e.dcBlocker)
    {
        visit ("dcBlocker input", d.prevInput);
        visit ("dcBlocker output", d.prevOutput);
    }
}

// The glides' current values and every sample a read of the chorus delay
// can reach.
template <typename Visit>
void forEachControlAndDelayedSample (const QARVENEngine& e, Visit&& visit)
{
    visit ("depthCurrent", e.depthCurrent);
    visit ("wetGainCurrent", e.wetGainCurrent);
    visit ("rateCurrent", e.rateCurrent);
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
