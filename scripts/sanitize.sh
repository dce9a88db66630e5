#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The unit and integration tests under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# processing, editor and stress tests, the live player's feeder and recorder
# and the batch workers under ThreadSanitizer, each in its own
# build tree with JUCE compiled with the same flags. Any report fails.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

./scripts/setup.sh --tests
. scripts/jobs.sh
CMAKE_BUILD_PARALLEL_LEVEL="$(qarven_jobs)"
CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$CMAKE_BUILD_PARALLEL_LEVEL}"
export CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL
SUPP="$ROOT/tests/sanitizers"
# The ten-minute long run takes a minute natively; a minute of audio suffices here.
export QARVEN_LONG_RUN_SECONDS=60
X=(xvfb-run -a -s "-screen 0 1600x1400x24")

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
# intercept_tls_get_addr=0: this runtime takes a dynamic TLS block that happens
# to start 16 bytes into a page for the header glibc dropped in 2.25, reads a
# range from the words before it, and the leak check at exit then crashes in
# its tracer ("Tracer caught signal 11"), at random, with no report. The
# bundle's thread_local blocks are such blocks. Without the interception they
# are not scanned for pointers, so a leak held only there would show as a leak.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$SUPP/ubsan.supp" \
LSAN_OPTIONS="suppressions=$SUPP/lsan.supp" \
  "${X[@]}" ctest --preset sanitize

cmake --preset tsan >/dev/null
cmake --build --preset tsan
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPP/tsan.supp" \
  "${X[@]}" ctest --preset tsan
