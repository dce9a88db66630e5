// SPDX-License-Identifier: AGPL-3.0-or-later
// The frozen engine's functions for the speed comparison: the C library's, as
// the frozen engine called them before its functions became the correctly
// rounded ones (support/RoundedReference.cpp, which the tests link). Deciding
// values with MPFR would make the frozen engine slower than it ever was, and
// the ratios larger than they are; its bits are not checked here.
#include "support/RoundedReference.h"

#include <cmath>

namespace rounded
{
float tanh (float x) { return std::tanh (x); }
float inverseSqrt (float x) { return std::pow (x, -0.5f); }
float sineOfPhase (double phase) { return (float) std::sin (phase); }
float sin (float x) { return std::sin (x); }
float cos (float x) { return std::cos (x); }
double exp (double x) { return std::exp (x); }
long long mpfrCalls() { return 0; }
} // namespace rounded
