#!/usr/bin/env bash
# Makes the Debian source package from this tree, in OUT_DIR (default
# build/source-package):
#   qarven_<version>.orig.tar.xz       QARVEN's source: the files git knows
#                                      (as they are in the tree now), debian/
#                                      left out;
#   qarven_<version>.orig-juce.tar.xz  JUCE (cmake/juce-version.env) as Debian repacks it,
#                                      byte for byte the tarball set-up fetched
#                                      and checked;
#   qarven_<version>-<rev>.debian.tar.xz and qarven_<version>-<rev>.dsc, by
#   dpkg-source -b.
# The upstream tarball is the same for the same files: sorted, owned by root,
# dated by debian/changelog. Prints the .dsc's path.
# usage: source-package.sh [OUT_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
OUT="$(mkdir -p "${1:-build/source-package}" && cd "${1:-build/source-package}" && pwd)"
. cmake/juce-version.env
JUCE_TARBALL="third_party/downloads/juce_${JUCE_DEBIAN_VERSION%-*}.orig.tar.xz"
[ -f "$JUCE_TARBALL" ] || { echo "source-package: $JUCE_TARBALL missing: run scripts/setup.sh first" >&2; exit 1; }

version="$(dpkg-parsechangelog -SVersion)"
upstream="${version%-*}"
epoch="$(dpkg-parsechangelog -STimestamp)"
tree="qarven-$upstream"
rm -rf "${OUT:?}/$tree" "$OUT"/qarven_*
mkdir -p "$OUT/$tree"

# What git tracks or would track, minus what is deleted in the tree.
git ls-files -z --cached --others --exclude-standard -- . ':!:debian' \
  | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
  | tar --null -T - -cf - | tar -C "$OUT/$tree" -xf -
tar -C "$OUT" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
  --mode='u+rw,go=rX' --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
  -cf - "$tree" | xz -6 -T1 >"$OUT/qarven_$upstream.orig.tar.xz"
cp "$JUCE_TARBALL" "$OUT/qarven_$upstream.orig-juce.tar.xz"

# The tree dpkg-source packs: both tarballs unpacked, and debian/.
mkdir -p "$OUT/$tree/juce"
tar -C "$OUT/$tree/juce" --strip-components=1 -xJf "$OUT/qarven_$upstream.orig-juce.tar.xz"
cp -a debian "$OUT/$tree/"
(cd "$OUT" && SOURCE_DATE_EPOCH="$epoch" dpkg-source -b "$tree" >"$OUT/dpkg-source.log" 2>&1) \
  || { cat "$OUT/dpkg-source.log" >&2; exit 1; }
rm -rf "${OUT:?}/$tree"
echo "$OUT/qarven_$version.dsc"
