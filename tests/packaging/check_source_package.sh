#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The source packages built as Debian's builders build them: in a minimal
# root of each release holding build-essential and what the .dsc's
# Build-Depends bring (apt-get build-dep), by an unprivileged user, with the
# network cut (a network namespace of its own, only the loopback in it), and
# no compiler cache anywhere:
# - unstable (sid) and Debian 13 (trixie): the source package, against each
#   release's juce-modules-source (JUCE 9 and 8.0.6);
# - Debian 12 (bookworm): our own Debian 12 source, with the JUCE component
#   (profile pkg.qarven.bundled-juce), and from it the arm64 package
#   cross-built (dpkg-buildpackage -a arm64), its programs the build runs
#   going through qemu;
# - the unit tests run in the unstable and Debian 12 builds (dh_auto_test);
# - unstable again, with the tests off, from another path, later, under
#   another umask, locale and time zone: the .deb files must be
#   byte-identical to the first build's;
# - blhc on every build log: every compilation and link with Debian's
#   hardening flags, no finding;
# - lintian of unstable (the newest) at pedantic level on every build's
#   .changes (the .dsc and every .deb): no error, no warning.
# The packages land in OUT_DIR/RELEASE/ and OUT_DIR/arm64/. Needs root.
# usage: check_source_package.sh DSC DEBIAN12_DSC OUT_DIR
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
[ $# -eq 3 ] || { echo "usage: check_source_package.sh DSC DEBIAN12_DSC OUT_DIR" >&2; exit 2; }
declare -A DSCS=([sid]="$(realpath "$1")" [trixie]="$(realpath "$1")" [bookworm]="$(realpath "$2")")
OUT="$(mkdir -p "$3" && realpath "$3")"
fail() { echo "source package: $*" >&2; exit 1; }
. "$ROOT/tests/packaging/chroot_lib.sh"
. "$ROOT/scripts/jobs.sh"
WORK="$(mktemp -d /tmp/qarven-source-package.XXXXXX)"
trap remove_work EXIT
BUILDER=2000 # the unprivileged builder's uid and gid in every root

source_files() { echo "$1" $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* //p' "$1" | sed "s#^#$(dirname "$1")/#"); }

# as_builder [unshare -n] CMD...: CMD in the root as the builder, with a
# clean environment.
as_builder() {
  local prefix=()
  if [ "$1" = unshare ]; then prefix=(unshare -n); shift; fi
  "${prefix[@]}" chroot --userspec="$BUILDER:$BUILDER" "$DIR" env -i HOME=/build PATH=/usr/bin:/bin "$@"
}

# build RELEASE PATH DEB_BUILD_OPTIONS PROFILES UMASK LOCALE TZ [ARGS...]: the
# source unpacked at PATH and built there (dpkg-buildpackage ARGS), with the
# network cut; then blhc on its log.
build() {
  local release="$1" path="$2" options="$3" profiles="$4" mask="$5" locale="$6" zone="$7"
  shift 7
  local log="$OUT/logs/build-$release-$(basename "$(dirname "$path")").log" started=$SECONDS
  in_root install -d -o "$BUILDER" -g "$BUILDER" "$(dirname "$path")"
  as_builder sh -c "umask $mask && dpkg-source -x /build/source/$(basename "${DSCS[$release]}") '$path'" >/dev/null 2>&1 \
    || fail "$release: dpkg-source -x failed"
  as_builder unshare LC_ALL="$locale" TZ="$zone" DEB_BUILD_OPTIONS="$options" \
    sh -c "umask $mask && cd '$path' && dpkg-buildpackage -us -uc ${profiles:+-P$profiles} $*" \
    >"$log" 2>&1 || { tail -40 "$log" >&2; fail "$release: dpkg-buildpackage failed in $path (log: $log)"; }
  ! grep -q ccache "$log" || fail "$release: the build went through ccache ($log)"
  blhc --debian --all "$log" >"$log.blhc" 2>&1 || { cat "$log.blhc" >&2; fail "$release: blhc finds fault with $log"; }
  echo "source package: $release: built in $path in $((SECONDS - started)) s ($options, umask $mask, $locale, TZ=$zone${*:+, $*}); blhc: no finding"
}

# keep RELEASE FROM: the build's packages and upload files in OUT/RELEASE.
keep() {
  rm -rf "${OUT:?}/$1"
  mkdir -p "$OUT/$1"
  cp "$DIR/$2"/*.deb "$DIR/$2"/*.changes "$DIR/$2"/*.buildinfo "$DIR/$2"/*.dsc "$DIR/$2"/*.tar.* "$OUT/$1/"
}

mkdir -p "$OUT/logs"
for release in bookworm trixie sid; do
  started=$SECONDS
  dsc="${DSCS[$release]}"
  profiles="" checks=""
  [ "$release" != bookworm ] || profiles=pkg.qarven.bundled-juce
  [ "$release" = trixie ] || checks=1
  make_root "$release"
  # The network namespace of the builds holds the loopback alone.
  if unshare -n chroot "$DIR" cat /proc/net/dev | sed 1,2d | grep -v '^ *lo:' | grep -q .; then
    fail "$release: the build's network namespace has an interface besides the loopback"
  fi
  in_root groupadd -g "$BUILDER" builder
  in_root useradd -u "$BUILDER" -g "$BUILDER" -d /build -M builder
  in_root install -d -o "$BUILDER" -g "$BUILDER" /build /build/source
  cp $(source_files "$dsc") "$DIR/build/source/"
  in_root apt-get install -y -qq --no-install-recommends build-essential >"$WORK/essential-$release.log" 2>&1 \
    || { tail -20 "$WORK/essential-$release.log" >&2; fail "$release: build-essential does not install"; }
  in_root apt-get build-dep -y -qq --no-install-recommends ${profiles:+-P $profiles} "/build/source/$(basename "$dsc")" \
    >"$WORK/build-dep-$release.log" 2>&1 \
    || { tail -20 "$WORK/build-dep-$release.log" >&2; fail "$release: apt-get build-dep failed"; }
  echo "source package: $release: root ready, $(in_root dpkg-query -W -f='.\n' | wc -l) packages installed," \
    "JUCE $(in_root dpkg-query -W -f='${Version}' juce-modules-source 2>/dev/null || echo "from the component")"
  in_root sh -c '! command -v ccache' >/dev/null || fail "$release: ccache is installed in the build root"

  jobs="parallel=$(qarven_jobs)"
  if [ -n "$checks" ]; then
    build "$release" /build/first/qarven "$jobs" "$profiles" 022 C.UTF-8 UTC
  else
    build "$release" /build/first/qarven "$jobs nocheck" "${profiles:+$profiles,}nocheck" 022 C.UTF-8 UTC
  fi
  keep "$release" build/first
  for deb in "$OUT/$release"/*.deb; do
    echo "source package: $release: $(basename "$deb"), sha256 $(sha256sum "$deb" | cut -c1-64)"
  done

  if [ "$release" = sid ]; then
    build "$release" /build/elsewhere/deeper/qarven "$jobs nocheck" nocheck 007 C XYZ-14
    for deb in "$DIR"/build/first/*.deb; do
      cmp -s "$deb" "$DIR/build/elsewhere/deeper/$(basename "$deb")" || fail "$release: $(basename "$deb") differs between the two builds"
    done
    echo "source package: $release: every .deb reproduced byte for byte"
  fi

  if [ "$release" = bookworm ]; then
    in_root dpkg --add-architecture arm64
    in_root apt-get update -qq >/dev/null
    in_root apt-get install -y -qq --no-install-recommends crossbuild-essential-arm64 >"$WORK/cross-$release.log" 2>&1 \
      || { tail -20 "$WORK/cross-$release.log" >&2; fail "$release: crossbuild-essential-arm64 does not install"; }
    in_root apt-get build-dep -y -qq --no-install-recommends -a arm64 -P "$profiles,cross,nocheck" \
      "/build/source/$(basename "$dsc")" >>"$WORK/cross-$release.log" 2>&1 \
      || { tail -20 "$WORK/cross-$release.log" >&2; fail "$release: apt-get build-dep -a arm64 failed"; }
    build "$release" /build/arm64/qarven "$jobs nocheck" "$profiles,cross,nocheck" 022 C.UTF-8 UTC -a arm64
    keep arm64 build/arm64
  fi

  if [ "$release" = sid ]; then
    # Unstable's lintian, the newest, on every build: what a sponsor runs.
    in_root apt-get install -y -qq --no-install-recommends lintian >"$WORK/lintian-install.log" 2>&1 \
      || { tail -20 "$WORK/lintian-install.log" >&2; fail "lintian does not install in the $release root"; }
    for built in bookworm arm64 trixie sid; do
      rm -rf "$DIR/lint" && cp -r "$OUT/$built" "$DIR/lint"
      changes="$(cd "$DIR/lint" && ls *.changes)"
      report="$OUT/$built/lintian.txt"
      in_root sh -c "cd /lint && lintian --pedantic --display-info --fail-on error,warning --tag-display-limit 0 $changes" \
        >"$report" 2>&1 || { cat "$report" >&2; fail "$changes: lintian $(in_root dpkg-query -W -f='${Version}' lintian) reports errors or warnings"; }
      echo "source package: $changes: lintian $(in_root dpkg-query -W -f='${Version}' lintian) (pedantic): no errors," \
        "no warnings; $(grep -cE '^[IP]: ' "$report" || true) notes"
    done
  fi

  unmount_all "$DIR" || fail "$release: could not unmount $DIR"
  rm -rf "$DIR"
  DIR=""
  echo "source package: $release: $((SECONDS - started)) s"
done
echo "source package: ok"
