#!/usr/bin/env bash
# Runs every test from a fresh checkout: installs the test packages on top of
# the build's, builds what is missing (a tree scripts/install.sh made is
# reused), then the unit
# and integration tests (a virtual X display for the editor), Steinberg's
# validator, the Debian package built from the source package (lintian,
# contents, a real install and purge),
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the arm64 cross build: its tests under qemu and its package, the source
# package built in clean roots of Debian 12 and 13, and their packages
# installed in clean roots of each.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

./scripts/build.sh --tests
. scripts/jobs.sh
# Tests run side by side, as many as builds would; the ones that need the
# machine or a shared resource to themselves say so in tests/CMakeLists.txt.
CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(qarven_jobs)}"
export CTEST_PARALLEL_LEVEL
xvfb-run -a -s "-screen 0 1600x1400x24" ctest --preset dev

# The package as this machine builds it from the source package, with the
# unit tests it would run left to the run above.
DEB_BUILD_OPTIONS=nocheck ./scripts/package.sh
tests/packaging/check_package.sh build/package/qarven_*_amd64.deb third_party/validator-build/bin/Release/validator

./scripts/sanitize.sh

./scripts/build-arm64.sh --tests
xvfb-run -a -s "-screen 0 1600x1400x24" ctest --preset arm64

# The source package in clean Debian 12 and 13 roots with the network cut,
# built twice each (byte-identical), lintian-clean, and cross-built for
# arm64; then each release's package installed, run and purged in a fresh
# root of its release.
tests/packaging/check_source_package.sh build/package/qarven_*.dsc build/roots
tests/packaging/check_package.sh build/roots/arm64/qarven_*_arm64.deb third_party/validator-build-arm64/bin/Release/validator
tests/packaging/check_chroots.sh build/roots/bookworm/qarven_*_amd64.deb build/roots/trixie/qarven_*_amd64.deb \
  build/roots/arm64/qarven_*_arm64.deb
