#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Cross-builds QARVEN for 64-bit ARM Linux into build-arm64/: the plug-in (its
# binary in Contents/aarch64-linux/) and the host tool; with --tests also the
# tests, the benchmark and the arm64 validator. scripts/setup.sh --arm64
# installs the cross compiler, the :arm64 libraries and qemu, through which
# the build runs JUCE's VST3 manifest helper.
# Then: ctest --preset arm64 (under xvfb-run for the editor tests).
# usage: build-arm64.sh [--tests]
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/build.sh" --arm64 "$@"
