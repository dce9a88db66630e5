// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// "-" for standard input and output. Audio read from a pipe is kept in a
// temporary file first: the format checks read ahead and back, and the
// renderer needs the input's length before it writes. Audio for standard
// output is rendered into a temporary file and copied out once it is whole,
// so its header is complete and an interrupted render sends nothing.
namespace audiofiles
{
inline constexpr const char* kStandardStream = "-";

// Called first in main. A standard stream the caller closed (<&-) would be
// taken by the next file opened: input would be read from it, and messages
// written into it. Each closed one is held open on /dev/null instead, and
// remembered, so that "-" for it fails with that reason.
void guardStandardStreams();

// Copies standard input into file. Empty on success, else the reason.
juce::String saveStandardInput (const juce::File& file);

// Copies file to standard output. Empty on success, else the reason (a
// reader that went away ends it with one line, not a signal).
juce::String copyToStandardOutput (const juce::File& file);
} // namespace audiofiles
