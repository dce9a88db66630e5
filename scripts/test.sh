#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs every test from a fresh checkout: installs the test packages on top of
# the build's, builds what is missing (a tree scripts/install.sh made is
# reused), then the unit and integration tests (a virtual X display for the
# editor), Steinberg's validator, the unit tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, the arm64 cross build and its tests under
# qemu, the source packages built in clean roots of unstable, Debian 13 and
# 12 (and the arm64 package), and the packages tested in clean roots of each
# (autopkgtest, piuparts).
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

./scripts/sanitize.sh

./scripts/build-arm64.sh --tests
xvfb-run -a -s "-screen 0 1600x1400x24" ctest --preset arm64

# The source package and our own Debian 12 source, of the checked-out commit,
# built in clean roots of unstable, Debian 13 and 12 with the network cut
# and no compiler cache (unstable twice: byte-identical), the arm64 package
# cross-built in the Debian 12 root, blhc and unstable's lintian on every
# build; the Debian 12 packages checked here (lintian, contents, the
# validator, a real install and purge); then in fresh roots of each release
# the package's own autopkgtest, piuparts, and set-up's package lists.
dsc="$(scripts/source-package.sh build/source-package)"
dsc12="$(scripts/source-package.sh --debian12 build/source-package)"
tests/packaging/check_source_package.sh "$dsc" "$dsc12" build/roots
tests/packaging/check_package.sh build/roots/bookworm/qarven_*_amd64.deb third_party/validator-build/bin/Release/validator
tests/packaging/check_package.sh build/roots/arm64/qarven_*_arm64.deb third_party/validator-build-arm64/bin/Release/validator
tests/packaging/check_chroots.sh build/roots
