#!/usr/bin/env bash
# Cross-builds QARVEN for 64-bit ARM Linux into build-arm64/: the plug-in (its
# binary in Contents/aarch64-linux/), the host tool, the tests and the
# benchmark, after scripts/setup.sh --arm64 has installed the cross compiler,
# the :arm64 libraries, qemu and the arm64 validator. Programs the build runs
# (JUCE's VST3 manifest helper) go through qemu.
# Then: ctest --preset arm64 (under xvfb-run for the editor tests).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

./scripts/setup.sh --arm64
export CMAKE_BUILD_PARALLEL_LEVEL=2
cmake --preset arm64 >/dev/null
cmake --build --preset arm64
