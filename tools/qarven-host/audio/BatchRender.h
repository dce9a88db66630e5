// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "audio/FileRender.h"

struct BatchOptions
{
    RenderOptions render;           // the settings every file is rendered with
    juce::Array<juce::File> inputs; // files, or folders meaning their audio files
    juce::File outDir;
    juce::String extension; // ".flac" etc. from --format; empty keeps each input's
    int jobs = 1;
    bool overwrite = false;
};

// Renders every input into outDir with `jobs` plug-in instances in parallel;
// returns the exit code.
int runBatch (const BatchOptions& options);
