#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The README's first command on a clean machine: scripts/install.sh, run as
# root inside a minimal chroot of RELEASE (default bookworm) on the committed
# tree at REF (default HEAD), with nothing preinstalled and nothing fetched by
# hand. Reports its exit status, its wall time, how many packages it installed
# and their installed size; fails if any package only the tests need came with
# them, or if the bundle in ~/.vst3 or the demo's files are missing.
# A check run by hand: a cold run builds JUCE (about 11 minutes here); the
# release's compiler cache is kept beside the cached roots. Needs root.
# usage: check_first_command.sh [RELEASE [REF]]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
RELEASE="${1:-bookworm}"
REF="${2:-HEAD}"

fail() { echo "first command: $*" >&2; exit 1; }
. "$ROOT/tests/packaging/chroot_lib.sh"
WORK="$(mktemp -d /tmp/qarven-first.XXXXXX)"
trap remove_work EXIT

make_root "$RELEASE"
mkdir -p "$DIR/src"
git -C "$ROOT" archive "$REF" | tar -x -C "$DIR/src"
mkdir -p "$CACHE/ccache-$RELEASE" "$DIR/root/.cache/ccache"
mount --bind "$CACHE/ccache-$RELEASE" "$DIR/root/.cache/ccache"

installed() { in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Installed-Size}\n' | awk '$1 == "ii"'; }
installed >"$WORK/before.txt"
started=$SECONDS
rc=0
in_root env HOME=/root sh -c 'cd /src && scripts/install.sh' >"$WORK/install.log" 2>&1 </dev/null || rc=$?
seconds=$((SECONDS - started))
installed >"$WORK/after.txt"
[ "$rc" = 0 ] || { tail -30 "$WORK/install.log" >&2; fail "$RELEASE: scripts/install.sh exits $rc after $seconds s"; }

read -r count kib < <(awk 'NR == FNR { had[$2] = 1; next } !($2 in had) { n++; k += $3 } END { print n + 0, k + 0 }' \
  "$WORK/before.txt" "$WORK/after.txt")
echo "first command: $RELEASE: exit 0 in $seconds s; $count packages installed, $((kib / 1024)) MiB"

TEST_ONLY='chromium|clang(-[0-9]+)?|libclang-rt-[0-9]+-dev|qemu-user-static|lintian|debootstrap|libgtest-dev|libbenchmark-dev|libmpfr-dev|xvfb|imagemagick|jackd2|sox|ffmpeg'
pulled="$(awk '{ sub(/:.*/, "", $2); print $2 }' "$WORK/after.txt" | grep -xE "$TEST_ONLY" || true)"
[ -z "$pulled" ] || fail "$RELEASE: test packages installed: $(echo $pulled)"
for f in root/.vst3/QARVEN.vst3/Contents/x86_64-linux/QARVEN.so src/out/demo/input.wav src/out/demo/off.wav \
         src/out/demo/mode{1,2,3,4}.wav src/out/demo/mode{1,2,3,4}-delay.png; do
  [ -s "$DIR/$f" ] || fail "$RELEASE: /$f is missing"
done
[ ! -d "$DIR/src/build/tests" ] || fail "$RELEASE: the tests were configured"
echo "first command: $RELEASE: none of the tests' packages; the bundle in ~/.vst3 and the demo's files are there"
