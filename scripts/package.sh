#!/usr/bin/env bash
# Builds the plug-in and the host tool (scripts/build.sh), then the Debian package
# build/qarven_<version>_amd64.deb with CPack; with --arch arm64, the arm64
# tree (scripts/build-arm64.sh) and build-arm64/qarven_<version>_arm64.deb.
# usage: package.sh [--arch amd64|arm64]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

arch=amd64
case "${1:-}" in
  "") ;;
  --arch) arch="${2:-}" ;;
  *) echo "usage: package.sh [--arch amd64|arm64]" >&2; exit 2 ;;
esac

case "$arch" in
  amd64) ./scripts/build.sh; tree=build ;;
  arm64)
    ./scripts/build-arm64.sh; tree=build-arm64
    # dpkg-shlibdeps reads the dependencies of arm64 binaries from the arm64
    # libraries' package data when dpkg is told the package is for arm64.
    eval "$(dpkg-architecture -a arm64 -s 2>/dev/null)"
    export DEB_HOST_ARCH DEB_HOST_GNU_TYPE DEB_HOST_MULTIARCH ;;
  *) echo "package.sh: unknown architecture $arch (amd64 or arm64)" >&2; exit 2 ;;
esac

(cd "$tree" && cpack --config CPackConfig.cmake -B "$ROOT/$tree" >/dev/null)
rm -rf "$tree/_CPack_Packages"
ls "$tree"/qarven_*_"$arch".deb
