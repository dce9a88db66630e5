// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The oversampler's four half-band filters: what the framework's equiripple
// design (designFIRLowpassHalfBandEquirippleMethod) gives for each stage's
// transition width and stopband, kept as constants. The design depends on no
// sample rate, and it runs on the C library's double-precision functions,
// whose last bits differ between C libraries: as constants, the filters are
// the same everywhere. A test checks that the design still gives them here.
namespace halfband
{
// A filter of length 4K + 3: its even taps fir[0], fir[2], ..., fir[2K] and
// its centre tap fir[2K + 1]; the other odd taps are zero.
struct Taps
{
    float transitionWidth, stopbandDb; // the design's inputs
    const float* evenTaps;
    int k;
    float centre;
};

// Stage one up and down, stage two up and down.
extern const Taps firstUp, firstDown, secondUp, secondDown;
} // namespace halfband
