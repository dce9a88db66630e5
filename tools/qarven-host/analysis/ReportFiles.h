// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "analysis/Analysis.h"

// The analysis report's machine-readable files and its page.
namespace report
{
// report.json: the measured character of each mode, read by tests and tools.
bool writeJson (const Analysis& a, const juce::File& file);
// curves.csv: the data behind every picture, one row per point.
bool writeCurves (const Analysis& a, const juce::File& file);
// index.html: the pictures, a table of the numbers and how each was measured;
// it references only files in its own folder.
bool writePage (const Analysis& a, const juce::File& file);
} // namespace report
