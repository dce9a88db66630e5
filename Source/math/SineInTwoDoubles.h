#pragma once

// The oscillators' sine, (float) of sin (phase) correctly rounded to double,
// from sin (phase) in two doubles (about 80 bits): what the kernels' lanes
// near a float midpoint take before the multiprecision tier, in a tenth of a
// microsecond instead of microseconds.
namespace exact::twofold
{
// False, and `out` untouched, for a phase outside [0, 8) and where even these
// bits cannot tell which float the sine rounds to: its double rounding would
// need to know on which side of a double midpoint that lies next to a float
// midpoint the sine falls, to within 2^-72 of it. That asks for a phase whose
// sine lies that close to one of those points; no phase reached it in the
// checks (tests/math/SineCheck.cpp).
bool sineOfPhase (double phase, float& out) noexcept;
} // namespace exact::twofold
