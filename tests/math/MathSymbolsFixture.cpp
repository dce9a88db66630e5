// SPDX-License-Identifier: AGPL-3.0-or-later
// A file that calls the C library's tanh, so that the symbol check is seen to
// catch one.
#include <cmath>

float saturateWithTheCLibrary (float x) { return std::tanh (x); }
