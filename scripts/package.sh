#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the Debian packages from the source package of the checked-out
# commit, as a Debian builder does: scripts/source-package.sh makes the .dsc,
# apt-get build-dep installs its Build-Depends, dpkg-buildpackage builds it
# (without the compiler cache, as debian/rules has it).
#   package.sh               build/package/qarven_<version>_amd64.deb
#   package.sh --arch arm64  build-arm64/package/qarven_<version>_arm64.deb,
#                            cross-built here (the arm64 set of scripts/setup.sh)
# A native build uses the release's own JUCE (juce-modules-source 8.0.6 or
# later: Debian 13, unstable) where apt offers it, else our own Debian 12
# source with its JUCE component (profile pkg.qarven.bundled-juce); a cross
# build always uses the latter. DEB_BUILD_OPTIONS is honoured (nocheck: no
# unit tests, noopt: no -O3; a cross build runs no tests).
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
source_args=(--debian12)
cross=()
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
  ./scripts/setup.sh
  out=build/package
  . cmake/juce-version.env
  candidate="$(apt-cache policy juce-modules-source 2>/dev/null | sed -n 's/^ *Candidate: //p')"
  if [ -n "$candidate" ] && [ "$candidate" != "(none)" ] && dpkg --compare-versions "$candidate" ge "${JUCE_DEBIAN_VERSION%%+*}~"; then
    profiles="" source_args=()
  fi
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

dsc="$(scripts/source-package.sh "${source_args[@]}" "$out")"
echo "package.sh: installing the Build-Depends of $(basename "$dsc")${profiles:+ (profiles $profiles)}"
as_root env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends \
  "${cross[@]}" ${profiles:+-P "$profiles"} "$dsc" >"$out/build-dep.log" 2>&1 \
  || { tail -20 "$out/build-dep.log" >&2; exit 1; }

. scripts/jobs.sh
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(qarven_jobs)"
tree="$out/qarven-source"
rm -rf "$tree"
dpkg-source -x "$dsc" "$tree" >/dev/null 2>&1
(cd "$tree" && dpkg-buildpackage -us -uc "${cross[@]}" ${profiles:+-P"$profiles"}) >"$out/build.log" 2>&1 \
  || { tail -40 "$out/build.log" >&2; echo "package.sh: the build failed; its log: $out/build.log" >&2; exit 1; }
rm -rf "$tree"
ls "$out"/qarven_*_"$arch".deb
