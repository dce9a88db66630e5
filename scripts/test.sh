#!/usr/bin/env bash
# Runs every test from a fresh checkout: installs the test packages on top of
# the build's, builds what is missing (a tree scripts/install.sh made is
# reused), then the unit
# and integration tests (a virtual X display for the editor), Steinberg's
# validator, the Debian package (lintian, contents, a real install and purge),
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the arm64 cross build: its tests under qemu and its package, and both
# packages in clean chroots of Debian 12 and Debian 13.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

./scripts/build.sh --tests
. scripts/jobs.sh
# Tests run side by side, as many as builds would; the ones that need the
# machine or a shared resource to themselves say so in tests/CMakeLists.txt.
CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(qarven_jobs)}"
export CTEST_PARALLEL_LEVEL
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset dev

./scripts/package.sh
tests/packaging/check_package.sh build/qarven_*_amd64.deb third_party/validator-build/bin/Release/validator

./scripts/sanitize.sh

./scripts/build-arm64.sh --tests
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset arm64
./scripts/package.sh --arch arm64
tests/packaging/check_package.sh build-arm64/qarven_*_arm64.deb third_party/validator-build-arm64/bin/Release/validator

tests/packaging/check_chroots.sh build/qarven_*_amd64.deb build-arm64/qarven_*_arm64.deb
