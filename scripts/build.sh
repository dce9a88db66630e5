#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs what the build needs (scripts/setup.sh), then configures and builds
# into build/ (build-arm64/ with --arm64, the cross build for 64-bit ARM).
# Without --tests: the plug-in and qarven-host only, with only the packages
# they need. With --tests: the test packages too, then everything (the tests,
# the benchmark, the validator), in the same tree a plug-in-only build made.
# usage: build.sh [--tests] [--arm64]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

TESTS=0
ARM64=0
for arg in "$@"; do
  case "$arg" in
    --tests) TESTS=1 ;;
    --arm64) ARM64=1 ;;
    *) echo "usage: build.sh [--tests] [--arm64]" >&2; exit 2 ;;
  esac
done
setup_args=()
[ "$TESTS" = 0 ] || setup_args+=(--tests)
[ "$ARM64" = 0 ] || setup_args+=(--arm64)
preset=release tree=build
[ "$TESTS" = 0 ] || preset=dev
[ "$ARM64" = 0 ] || preset=arm64 tree=build-arm64

./scripts/setup.sh "${setup_args[@]}"
. scripts/jobs.sh
CMAKE_BUILD_PARALLEL_LEVEL="$(qarven_jobs)" # also for the first configure's juceaide
export CMAKE_BUILD_PARALLEL_LEVEL
if [ "$TESTS" = 1 ]; then
  # On a tree configured without the tests this is a re-run of CMake, not a
  # new configure; what is built already stays built.
  cmake --preset "$preset" -DQARVEN_BUILD_TESTS=ON >/dev/null
  cmake --build --preset "$preset"
else
  # A tree that has the tests keeps them; only the two programs are built.
  [ -f "$tree/CMakeCache.txt" ] || cmake --preset "$preset" -DQARVEN_BUILD_TESTS=OFF >/dev/null
  cmake --build --preset "$preset" --target QARVEN_VST3 qarven-host
fi
