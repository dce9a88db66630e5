#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Each release's package where nothing else is installed: fresh minimal roots
# of Debian 12 (bookworm), Debian 13 (trixie) and unstable (sid), made by
# debootstrap from the mirror this machine's apt already uses. For each:
# - autopkgtest runs the package's own test (debian/tests/) on that
#   release's amd64 package in a fresh root (-U: apt's lists read first):
#   info finds /usr/lib/vst3/QARVEN.vst3, mode 3 renders the release build's
#   bits, --off gives the input back, FLAC and MP3 through the release's
#   libraries, the completion is in place;
# - piuparts installs, removes and purges it in another fresh root and finds
#   nothing left behind;
# - Debian 12 and 13: scripts/setup.sh's build set, simulated before
#   anything is installed, brings none of the packages only the tests need,
#   and every package set (with the arm64 ones) resolves, in apt's simulate
#   mode with the arm64 architecture added;
# - Debian 12: the arm64 package's dependencies resolve against its arm64
#   package lists, likewise simulated.
# The tools' logs stay in PACKAGES_DIR/logs. The roots are cached between
# runs (chroot_lib.sh). Needs root.
# usage: check_chroots.sh PACKAGES_DIR (check_source_package.sh's OUT_DIR:
#        RELEASE/ for each release and arm64/, each with its .deb and .dsc)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
[ $# -eq 1 ] || { echo "usage: check_chroots.sh PACKAGES_DIR" >&2; exit 2; }
PACKAGES="$(realpath "$1")"
ARM64_RELEASE=bookworm
RELEASES=(bookworm trixie sid)

fail() { echo "chroots: $*" >&2; exit 1; }
# Packages only the tests may bring (and what they would pull in).
TEST_ONLY='chromium|clang(-[0-9]+)?|libclang-rt-[0-9]+-dev|qemu-user-static|lintian|debootstrap|libgtest-dev|libbenchmark-dev|libmpfr-dev|xvfb|imagemagick|jackd2|sox|ffmpeg'

. "$ROOT/tests/packaging/chroot_lib.sh"
WORK="$(mktemp -d /tmp/qarven-chroots.XXXXXX)"
trap remove_work EXIT
LOGS="$PACKAGES/logs"
mkdir -p "$LOGS"
# The tools' output with the mirror's address left out.
quiet() { sed -E 's#[a-z]+://[^ /]+#MIRROR#g'; }
only() { local f; f=("$@"); [ ${#f[@]} = 1 ] && [ -f "${f[0]}" ] || fail "expected one file, found: $*"; echo "${f[0]}"; }

for release in "${RELEASES[@]}"; do
  started=$SECONDS
  deb="$(only "$PACKAGES/$release"/qarven_*_amd64.deb)"
  dsc="$(only "$PACKAGES/$release"/qarven_*.dsc)"

  # autopkgtest in a fresh root, torn down afterwards.
  make_root "$release"
  mount --bind /dev "$DIR/dev" && mount --bind /dev/pts "$DIR/dev/pts"
  autopkgtest -U "$deb" "$dsc" -- chroot "$DIR" 2>&1 | quiet >"$LOGS/autopkgtest-$release.log" \
    || { grep -E "^(installed-plugin|[a-z-]+ +(PASS|FAIL))|FAIL|installed-plugin:" "$LOGS/autopkgtest-$release.log" >&2
         fail "$release: autopkgtest fails (log: $LOGS/autopkgtest-$release.log)"; }
  echo "chroots: $release: autopkgtest: $(grep -E '^installed-plugin +PASS' "$LOGS/autopkgtest-$release.log" | tail -1 | tr -s ' ')"
  unmount_all "$DIR" || fail "$release: could not unmount $DIR"
  rm -rf "$DIR"
  DIR=""

  # piuparts copies a plain root of its own; it installs with the release's
  # lists, as a user's apt would. debconf's scratch folder is debconf's, made
  # while it installs the dependencies (this package has no maintainer
  # scripts); newer piuparts releases ignore it themselves.
  mkdir -p "$WORK/piuparts-$release"
  tar -C "$WORK/piuparts-$release" -xf "$CACHE/$release-minbase.tar"
  piuparts -e "$WORK/piuparts-$release" -d "$release" -m "$MIRROR" --no-check-valid-until --hard-link \
    --ignore=/var/cache/debconf/tmp.ci/ "$deb" 2>&1 | quiet >"$LOGS/piuparts-$release.log" \
    || { grep -E "ERROR|FAIL" -A3 "$LOGS/piuparts-$release.log" >&2
         fail "$release: piuparts fails (log: $LOGS/piuparts-$release.log)"; }
  rm -rf "$WORK/piuparts-$release"
  echo "chroots: $release: piuparts: $(grep -c 'PASS:' "$LOGS/piuparts-$release.log") checks passed, installed, removed and purged clean"

  if [ "$release" = sid ]; then
    echo "chroots: $release: $((SECONDS - started)) s"
    continue
  fi

  # What the first command installs, simulated on the untouched root: the
  # build set, and nothing of the tests' set with it.
  # The list alone: the copy of set-up in the root has the rest of the tree
  # nowhere near it. An empty list would make the check below pass on nothing.
  make_root "$release"
  cp "$ROOT/scripts/setup.sh" "$DIR/tmp/setup.sh"
  in_root bash /tmp/setup.sh --list-packages build >"$WORK/build-set-$release.txt" || fail "$release: set-up cannot list its build set"
  mapfile -t packages <"$WORK/build-set-$release.txt"
  [ "${#packages[@]}" -gt 10 ] || fail "$release: set-up lists ${#packages[@]} packages in its build set"
  in_root apt-get install -s --no-install-recommends "${packages[@]}" >"$WORK/build-set-$release.log" 2>&1 \
    || { grep -E "^E:|Depends|Unable" "$WORK/build-set-$release.log" >&2; fail "$release: set-up's build set does not resolve"; }
  pulled="$(sed -n 's/^Inst \([^ ]*\) .*/\1/p' "$WORK/build-set-$release.log" \
    | grep -xE "$TEST_ONLY" || true)"
  [ -z "$pulled" ] || fail "$release: the build set brings test packages: $(echo $pulled)"
  echo "chroots: $release: the build set installs $(grep -c '^Inst ' "$WORK/build-set-$release.log") packages, none of the tests'"

  # With the arm64 architecture: set-up's package list, and the arm64 package.
  in_root dpkg --add-architecture arm64
  in_root apt-get update -qq >/dev/null
  # Every set as set-up makes it on that release, some names being chosen by what apt offers there.
  in_root bash /tmp/setup.sh --list-packages >"$WORK/sets-$release.txt" || fail "$release: set-up cannot list its packages"
  mapfile -t packages < <(grep -v "^#" "$WORK/sets-$release.txt")
  [ "${#packages[@]}" -gt 40 ] || fail "$release: set-up lists ${#packages[@]} packages in all"
  in_root apt-get install -s "${packages[@]}" >"$WORK/setup-$release.log" 2>&1 \
    || { grep -E "^E:|Depends|Unable" "$WORK/setup-$release.log" >&2; fail "$release: set-up's package list does not resolve"; }
  echo "chroots: $release: set-up's ${#packages[@]} packages resolve"
  if [ "$release" = "$ARM64_RELEASE" ]; then
    cp "$(only "$PACKAGES"/arm64/qarven_*_arm64.deb)" "$DIR/tmp/qarven-arm64.deb"
    in_root apt-get install -s /tmp/qarven-arm64.deb >"$WORK/arm64-$release.log" 2>&1 \
      || { grep -E "^E:|Depends|Unable" "$WORK/arm64-$release.log" >&2; fail "$release: the arm64 package's dependencies do not resolve"; }
    echo "chroots: $release: the arm64 package's dependencies resolve"
  fi

  unmount_all "$DIR" || fail "$release: could not unmount $DIR"
  rm -rf "$DIR"
  DIR=""
  echo "chroots: $release: $((SECONDS - started)) s"
done
echo "chroots: ok"
