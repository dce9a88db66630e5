#!/usr/bin/env bash
# The source package built as Debian's builders build it: in a minimal root
# of each release holding build-essential and what the .dsc's Build-Depends
# bring (apt-get build-dep), by an unprivileged user, with the network cut
# (a network namespace of its own, only the loopback in it):
# - Debian 12 (bookworm) with the JUCE component (profile
#   pkg.qarven.bundled-juce), Debian 13 (trixie) against its juce-modules-source;
#   each runs the unit tests (dh_auto_test);
# - in the Debian 12 root, the arm64 package cross-built (dpkg-buildpackage
#   -a arm64), its programs the build runs going through qemu;
# - each release again, with the tests off, from another path, later, under
#   another umask, locale and time zone: the .deb files must be byte-identical
#   to the first build's;
# - lintian at pedantic level on every build's .changes (the .dsc and every
#   .deb): no error, no warning.
# The packages land in OUT_DIR/RELEASE/ and OUT_DIR/arm64/. A builder's
# compiler cache ($QARVEN_CHROOT_CACHE/ccache-RELEASE) is mounted in, as
# sbuild can (QARVEN_ROOT_CCACHE=0: none).
# Needs root.
# usage: check_source_package.sh DSC OUT_DIR
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
[ $# -eq 2 ] || { echo "usage: check_source_package.sh DSC OUT_DIR" >&2; exit 2; }
DSC="$(realpath "$1")"
OUT="$(mkdir -p "$2" && realpath "$2")"
SOURCE_FILES=("$DSC" $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* //p' "$DSC" | sed "s#^#$(dirname "$DSC")/#"))
fail() { echo "source package: $*" >&2; exit 1; }
. "$ROOT/tests/packaging/chroot_lib.sh"
. "$ROOT/scripts/jobs.sh"
WORK="$(mktemp -d /tmp/qarven-source-package.XXXXXX)"
trap remove_work EXIT
BUILDER=2000 # the unprivileged builder's uid and gid in every root
# QARVEN_ROOT_CCACHE=0 builds without the compiler cache, as a Debian builder does.
CCACHE=1
[ "${QARVEN_ROOT_CCACHE:-1}" != 0 ] || CCACHE=""

# lint CHANGES: lintian at pedantic level, its notes kept beside.
lint() {
  local changes="$1" report="$(dirname "$1")/lintian.txt"
  lintian --pedantic --display-info --fail-on error,warning --tag-display-limit 0 "$changes" >"$report" 2>&1 \
    || { cat "$report" >&2; fail "$(basename "$changes"): lintian reports errors or warnings"; }
  echo "source package: $(basename "$changes"): lintian (pedantic): no errors, no warnings; $(grep -cE '^[IP]: ' "$report" || true) notes"
}

# as_builder [unshare -n] CMD...: CMD in the root as the builder, with a
# clean environment.
as_builder() {
  local prefix=()
  if [ "$1" = unshare ]; then prefix=(unshare -n); shift; fi
  "${prefix[@]}" chroot --userspec="$BUILDER:$BUILDER" "$DIR" env -i HOME=/build PATH=/usr/bin:/bin "$@"
}

# build RELEASE PATH DEB_BUILD_OPTIONS PROFILES UMASK LOCALE TZ [ARGS...]: the
# source unpacked at PATH and built there (dpkg-buildpackage ARGS), with the
# network cut.
build() {
  local release="$1" path="$2" options="$3" profiles="$4" mask="$5" locale="$6" zone="$7"
  shift 7
  local log="$WORK/build-$release-$(basename "$(dirname "$path")").log" started=$SECONDS
  in_root install -d -o "$BUILDER" -g "$BUILDER" "$(dirname "$path")"
  as_builder sh -c "umask $mask && dpkg-source -x /build/source/$(basename "$DSC") '$path'" >/dev/null 2>&1 \
    || fail "$release: dpkg-source -x failed"
  as_builder unshare LC_ALL="$locale" TZ="$zone" DEB_BUILD_OPTIONS="$options" CCACHE_DIR=/ccache \
    sh -c "umask $mask && cd '$path' && dpkg-buildpackage -us -uc ${profiles:+-P$profiles} $*" \
    >"$log" 2>&1 || { tail -40 "$log" >&2; fail "$release: dpkg-buildpackage failed in $path (log: $log)"; }
  echo "source package: $release: built in $path in $((SECONDS - started)) s ($options, umask $mask, $locale, TZ=$zone${*:+, $*})"
}

for release in bookworm trixie; do
  started=$SECONDS
  profiles=""
  [ "$release" != bookworm ] || profiles=pkg.qarven.bundled-juce
  make_root "$release"
  # The network namespace of the builds holds the loopback alone.
  if unshare -n chroot "$DIR" cat /proc/net/dev | sed 1,2d | grep -v '^ *lo:' | grep -q .; then
    fail "$release: the build's network namespace has an interface besides the loopback"
  fi
  in_root groupadd -g "$BUILDER" builder
  in_root useradd -u "$BUILDER" -g "$BUILDER" -d /build -M builder
  in_root install -d -o "$BUILDER" -g "$BUILDER" /build /build/source
  cp "${SOURCE_FILES[@]}" "$DIR/build/source/"
  in_root apt-get install -y -qq --no-install-recommends build-essential ${CCACHE:+ccache} >"$WORK/essential-$release.log" 2>&1 \
    || { tail -20 "$WORK/essential-$release.log" >&2; fail "$release: build-essential does not install"; }
  in_root apt-get build-dep -y -qq --no-install-recommends ${profiles:+-P $profiles} "/build/source/$(basename "$DSC")" \
    >"$WORK/build-dep-$release.log" 2>&1 \
    || { tail -20 "$WORK/build-dep-$release.log" >&2; fail "$release: apt-get build-dep failed"; }
  echo "source package: $release: root ready, $(in_root dpkg-query -W -f='.\n' | wc -l) packages installed"
  if [ -n "$CCACHE" ]; then
    cache="$CACHE/ccache-$release"
    mkdir -p "$cache" "$DIR/ccache"
    chown -R "$BUILDER:$BUILDER" "$cache"
    mount --bind "$cache" "$DIR/ccache"
  fi

  jobs="parallel=$(qarven_jobs)"
  build "$release" /build/first/qarven "$jobs" "$profiles" 022 C.UTF-8 UTC
  build "$release" /build/elsewhere/deeper/qarven "$jobs nocheck" "${profiles:+$profiles,}nocheck" 007 C XYZ-14

  rm -rf "${OUT:?}/$release"
  mkdir -p "$OUT/$release"
  for deb in "$DIR"/build/first/*.deb; do
    name="$(basename "$deb")"
    cmp -s "$deb" "$DIR/build/elsewhere/deeper/$name" || fail "$release: $name differs between the two builds"
    cp "$deb" "$OUT/$release/"
    echo "source package: $release: $name reproduced, sha256 $(sha256sum "$deb" | cut -c1-64)"
  done
  cp "$DIR"/build/first/*.changes "$DIR"/build/first/*.buildinfo "$DIR"/build/first/*.dsc \
     "$DIR"/build/first/*.tar.* "$OUT/$release/"

  lint "$(ls "$OUT/$release"/*.changes)"

  if [ "$release" = bookworm ]; then
    in_root dpkg --add-architecture arm64
    in_root apt-get update -qq >/dev/null
    in_root apt-get install -y -qq --no-install-recommends crossbuild-essential-arm64 >"$WORK/cross-$release.log" 2>&1 \
      || { tail -20 "$WORK/cross-$release.log" >&2; fail "$release: crossbuild-essential-arm64 does not install"; }
    in_root apt-get build-dep -y -qq --no-install-recommends -a arm64 -P "$profiles,cross,nocheck" \
      "/build/source/$(basename "$DSC")" >>"$WORK/cross-$release.log" 2>&1 \
      || { tail -20 "$WORK/cross-$release.log" >&2; fail "$release: apt-get build-dep -a arm64 failed"; }
    build "$release" /build/arm64/qarven "$jobs nocheck" "$profiles,cross,nocheck" 022 C.UTF-8 UTC -a arm64
    rm -rf "${OUT:?}/arm64"
    mkdir -p "$OUT/arm64"
    cp "$DIR"/build/arm64/*.deb "$DIR"/build/arm64/*.changes "$DIR"/build/arm64/*.buildinfo "$DIR"/build/arm64/*.dsc \
       "$DIR"/build/arm64/*.tar.* "$OUT/arm64/"
    lint "$(ls "$OUT/arm64"/*.changes)"
  fi

  unmount_all "$DIR" || fail "$release: could not unmount $DIR"
  rm -rf "$DIR"
  DIR=""
  echo "source package: $release: $((SECONDS - started)) s"
done
echo "source package: ok"
