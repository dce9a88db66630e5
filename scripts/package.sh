#!/usr/bin/env bash
# Builds the release tree (scripts/build.sh), then the Debian package
# build/qarven_<version>_amd64.deb with CPack.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

./scripts/build.sh
(cd build && cpack --config CPackConfig.cmake -B "$ROOT/build" >/dev/null)
rm -rf build/_CPack_Packages
ls build/qarven_*_amd64.deb
