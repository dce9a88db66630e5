// SPDX-License-Identifier: AGPL-3.0-or-later
// What the engine's preparation asks of the wet path, compiled once: which
// compilation of it to run, its tile length and its saturator's offset.
#include "engine/WetPath.h"

#include "engine/EngineConstants.h"
#include "engine/WetStages.h"

#include <algorithm>

namespace wet
{
static_assert (sizeof kOscillatorStarts / sizeof kOscillatorStarts[0] == kOscillators, "a start for every oscillator");

// The mix at 50 %: cos (pi/4) = sin (pi/4).
State::State() noexcept
    : StagesOf<Stereo> {}
    , lfoPhase { kOscillatorStarts[0], kOscillatorStarts[1], kOscillatorStarts[2], kOscillatorStarts[3] }
    , depthCurrent (0.0f)
    , depthTarget (0.0f)
    , wetGainCurrent (0.70710677f)
    , wetGainTarget (0.70710677f)
    , rateCurrent (0.5f)
    , rateTarget (0.5f)
    , smoothingCoefOversampled (0.0f)
    , baseDelaySamples (0.0f)
    , saturatorOffset (0.0f)
    , phaseStep (0.0)
    , tileLength (kMaxTileLength)
{
    // Until prepared, every lowpass passes its input straight through.
    for (auto* f : onePolesOf (*this))
        f->coef = { 1.0f, 1.0f, {} };
}

std::array<OnePoleOf<Stereo>*, 4> onePolesOf (State& s) noexcept
{
    return { &s.inputLowpass, &s.outputLowpass[0], &s.outputLowpass[1], &s.bassLowpass };
}

std::array<const OnePoleOf<Stereo>*, 4> onePolesOf (const State& s) noexcept
{
    const auto all = onePolesOf (const_cast<State&> (s));
    return { all[0], all[1], all[2], all[3] };
}

void clearMemories (State& s) noexcept
{
    const Stereo zero {};
    for (auto* f : onePolesOf (s))
        f->state = zero;
    s.compressor.envelope = s.expander.envelope = zero;
    s.dcBlocker.prevInput = s.dcBlocker.prevOutput = zero;
}

const Path& pathFor ([[maybe_unused]] const kernels::Table& table) noexcept
{
#if defined(__x86_64__)
    // The widest kernels' path is AVX2's: the chain's registers are pairs
    // and fours, which wider ones would not fill.
    if (&table == &kernels::avx2::table || &table == &kernels::avx512::table)
        return paths::avx2::path;
#endif
    return paths::baseline::path;
}

// The read of tile sample i reaches back at least the shortest delay (the
// centre less the deepest swing) less one sample, which must exceed i. Tiles
// longer than the delay allows at a very low rate are taken sample by sample.
int tileLengthFor (double oversampledRate) noexcept
{
    const double shortest = (kBaseDelayMs - static_cast<double> (kDeepestDepthMs)) * oversampledRate / kMsPerSecond;
    const int room = (static_cast<int> (shortest) - 4) / 4 * 4;
    return std::clamp (room, 4, kMaxTileLength);
}

// Worked out at run time through the same tanh as every sample, so that a zero
// input saturates to exactly zero (a residue would keep the chain from ever
// coming to rest) whatever a compiler would fold a constant to. The volatile
// zero keeps it from folding this one, also across files.
float saturatorOffset() noexcept
{
    const volatile float zero = 0.0f;
    float drive[4], saturated[4];
    std::fill (drive, drive + 4, (zero + kSaturatorBias) * kSaturatorDrive);
    exact::tanh (drive, saturated, 4);
    return saturated[0];
}
} // namespace wet
