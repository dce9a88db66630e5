#!/usr/bin/env bash
# Builds the Debian packages from the source package, as a Debian builder
# does: scripts/source-package.sh makes the .dsc, apt-get build-dep installs
# its Build-Depends, dpkg-buildpackage builds it.
#   package.sh               build/package/qarven_<version>_amd64.deb
#   package.sh --arch arm64  build-arm64/package/qarven_<version>_arm64.deb,
#                            cross-built here (the arm64 set of scripts/setup.sh)
# A native build uses the release's own JUCE (cmake/juce-version.env) (juce-modules-source, Debian
# 13) where apt offers it, else the JUCE component of the source package
# (profile pkg.qarven.bundled-juce, Debian 12); a cross build always uses the
# component. DEB_BUILD_OPTIONS is honoured (nocheck: no unit tests; a cross
# build runs none).
# usage: package.sh [--arch amd64|arm64]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

arch="$(dpkg --print-architecture)"
case "${1:-}" in
  "") ;;
  --arch) arch="${2:-}" ;;
  *) echo "usage: package.sh [--arch amd64|arm64]" >&2; exit 2 ;;
esac

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
profiles=pkg.qarven.bundled-juce
cross=()
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
  ./scripts/setup.sh
  out=build/package
  . cmake/juce-version.env
  juce_upstream="${JUCE_DEBIAN_VERSION%%+*}"
  if apt-cache policy juce-modules-source 2>/dev/null | grep -q "Candidate: ${juce_upstream//./\\.}"; then profiles=""; fi
else
  case "$arch" in
    arm64) ./scripts/setup.sh --arm64; out=build-arm64/package ;;
    *) echo "package.sh: unknown architecture $arch (amd64 or arm64)" >&2; exit 2 ;;
  esac
  cross=(-a "$arch")
  profiles="$profiles,cross,nocheck"
fi

case " ${DEB_BUILD_OPTIONS:-} " in
  *" nocheck "*) [[ ",$profiles," == *",nocheck,"* ]] || profiles="${profiles:+$profiles,}nocheck" ;;
esac

dsc="$(scripts/source-package.sh "$out")"
echo "package.sh: installing the Build-Depends of $(basename "$dsc")${profiles:+ (profiles $profiles)}"
as_root env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends \
  "${cross[@]}" ${profiles:+-P "$profiles"} "$dsc" >"$out/build-dep.log" 2>&1 \
  || { tail -20 "$out/build-dep.log" >&2; exit 1; }

. scripts/jobs.sh
# debhelper gives the build a HOME of its own, where the compiler cache would
# start empty every time: keep this machine's.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
fi
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(qarven_jobs)"
version="$(dpkg-parsechangelog -SVersion)"
tree="$out/qarven-${version%-*}"
rm -rf "$tree"
dpkg-source -x "$dsc" "$tree" >/dev/null 2>&1
(cd "$tree" && dpkg-buildpackage -us -uc "${cross[@]}" ${profiles:+-P"$profiles"}) >"$out/build.log" 2>&1 \
  || { tail -40 "$out/build.log" >&2; echo "package.sh: the build failed; its log: $out/build.log" >&2; exit 1; }
rm -rf "$tree"
ls "$out"/qarven_*_"$arch".deb
