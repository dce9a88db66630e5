#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Makes a Debian source package of a commit (default HEAD) in OUT_DIR
# (default build/source-package), and prints the .dsc's path.
#
# The source package (Debian 13, unstable):
#   qarven_<version>.orig.tar.xz         QARVEN's source: `git archive` of the
#                                        commit, debian/ left out, so nothing
#                                        the commit does not hold can enter;
#   qarven_<version>-<rev>.debian.tar.xz debian/ as the commit holds it, built
#                                        against the release's juce-modules-source.
#
# --debian12: our own source for Debian 12, which has no JUCE 8 (not Debian's
# and not a Debian backport): the same orig and debian/, and
#   qarven_<version>+ds.orig-juce.tar.xz Debian's JUCE 8.0.6 upstream tarball
#                                        (cmake/juce-version.env), repacked
#                                        without its Gradle wrapper jars;
#   debian/patches/juce/                 the patches of Debian's juce source
#                                        package, moved under juce/;
#   debian/copyright                     with the component's stanzas
#                                        (packaging/juce-component/);
#   debian/changelog                     an entry <version>+ds-<rev>~qarven12+1
#                                        for bookworm.
# It builds with the profile pkg.qarven.bundled-juce (debian/rules).
# The tarballs are the same for the same commit: git archive's order and
# dates, or sorted, owned by root and dated by debian/changelog.
# usage: source-package.sh [--debian12] [--ref REF] [OUT_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
usage() { echo "usage: source-package.sh [--debian12] [--ref REF] [OUT_DIR]" >&2; exit 2; }
DEBIAN12=0
REF=HEAD
OUT_ARG=""
while [ $# -gt 0 ]; do
  case "$1" in
    --debian12) DEBIAN12=1 ;;
    --ref) REF="${2:-}"; [ -n "$REF" ] || usage; shift ;;
    -*) usage ;;
    *) [ -z "$OUT_ARG" ] || usage; OUT_ARG="$1" ;;
  esac
  shift
done
OUT="$(mkdir -p "${OUT_ARG:-build/source-package}" && cd "${OUT_ARG:-build/source-package}" && pwd)"
commit="$(git rev-parse --verify "$REF^{commit}")"
if [ "$REF" = HEAD ] && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "source-package: the tree has changes not committed; the source package holds commit ${commit:0:12} as it is" >&2
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
git archive "$commit" debian | tar -x -C "$WORK"
changelog() { dpkg-parsechangelog -l "$WORK/debian/changelog" "$@"; }
version="$(changelog -SVersion)"
epoch="$(changelog -STimestamp)"
maintainer="$(changelog -SMaintainer)"
upstream="${version%-*}"
revision="${version##*-}"
if [ "$DEBIAN12" = 1 ]; then
  upstream="$upstream+ds"
  version="$upstream-$revision~qarven12+1"
fi
tree="$WORK/qarven-$upstream"
rm -f "$OUT"/qarven_"$upstream"[.-]*

git archive --format=tar --prefix="qarven-$upstream/" "$commit" -- . ':(exclude)debian' \
  | xz -6 -T1 >"$WORK/qarven_$upstream.orig.tar.xz"
tar -C "$WORK" -xJf "$WORK/qarven_$upstream.orig.tar.xz"
mv "$WORK/debian" "$tree/debian"

# pack DIR NAME TARBALL: DIR's contents as NAME/, sorted, owned by root,
# dated by the changelog.
pack() {
  tar -C "$1" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    --mode='u+rw,go=rX' --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
    --transform="s,^\\.,$2," -cf - . | xz -6 -T1 >"$3"
}

if [ "$DEBIAN12" = 1 ]; then
  . cmake/juce-version.env
  juce_orig="third_party/downloads/juce_${JUCE_DEBIAN_VERSION%-*}.orig.tar.xz"
  juce_debian="third_party/downloads/juce_$JUCE_DEBIAN_VERSION.debian.tar.xz"
  for f in "$juce_orig" "$juce_debian"; do
    [ -f "$f" ] || { echo "source-package: $f missing: run scripts/setup.sh first" >&2; exit 1; }
  done
  # The component: JUCE without the Gradle wrappers' prebuilt jars, which no
  # build of ours uses (JUCE's Android example projects).
  mkdir -p "$tree/juce" "$WORK/juce-debian"
  tar -C "$tree/juce" --strip-components=1 -xJf "$juce_orig"
  find "$tree/juce" -name 'gradle-wrapper.jar' -delete
  pack "$tree/juce" "JUCE-${JUCE_DEBIAN_VERSION%%+*}" "$WORK/qarven_$upstream.orig-juce.tar.xz"

  # Debian's patches to it, each moved from juce.orig/ and juce/ to juce/.
  tar -C "$WORK/juce-debian" -xJf "$juce_debian"
  mkdir -p "$tree/debian/patches/juce"
  while read -r patch; do
    [ -n "$patch" ] || continue
    sed 's|^--- juce\.orig/|--- a/juce/|; s|^+++ juce/|+++ b/juce/|' "$WORK/juce-debian/debian/patches/$patch" \
      >"$tree/debian/patches/juce/$patch"
    echo "juce/$patch" >>"$tree/debian/patches/series"
  done <"$WORK/juce-debian/debian/patches/series"

  cat packaging/juce-component/copyright >>"$tree/debian/copyright"
  cat packaging/juce-component/source-lintian-overrides >>"$tree/debian/source/lintian-overrides"
  {
    printf 'qarven (%s) bookworm; urgency=medium\n\n' "$version"
    printf '  * Built for Debian 12, which has no JUCE 8 of its own: JUCE %s is in\n' "${JUCE_DEBIAN_VERSION%%+*}"
    printf '    the source as the component juce (Debian'\''s juce %s upstream\n' "$JUCE_DEBIAN_VERSION"
    printf '    tarball without its Gradle wrapper jars), with Debian'\''s patches to it.\n\n'
    # A second after the entry it follows: a changelog's dates go forward.
    printf ' -- %s  %s\n\n' "$maintainer" "$(LC_ALL=C date -u -R -d "@$((epoch + 1))")"
    cat "$tree/debian/changelog"
  } >"$WORK/changelog" && mv "$WORK/changelog" "$tree/debian/changelog"
fi

(cd "$WORK" && SOURCE_DATE_EPOCH="$epoch" dpkg-source -b "qarven-$upstream" >"$WORK/dpkg-source.log" 2>&1) \
  || { cat "$WORK/dpkg-source.log" >&2; exit 1; }
mv "$WORK"/qarven_"$upstream".orig*.tar.xz "$WORK/qarven_$version.debian.tar.xz" "$WORK/qarven_$version.dsc" "$OUT/"
echo "$OUT/qarven_$version.dsc"
