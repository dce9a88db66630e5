#!/usr/bin/env bash
# Each release's package where nothing else is installed: minimal chroots of
# Debian 12 (bookworm) and Debian 13 (trixie), made by debootstrap from the
# mirror this machine's apt already uses. In each:
# - apt-get install of the amd64 package built for that release;
#   qarven-host --version; info finds /usr/lib/vst3/QARVEN.vst3; a render in
#   mode 3, which must equal the tree's release build's render bit for bit,
#   and one with --off (which must give the input back, bit for bit), a FLAC
#   round trip through a pipe and an MP3 one (codecs come through the
#   release's libraries); the bash completion is there;
#   apt-get purge leaves nothing behind;
# - scripts/setup.sh's build set, simulated before anything is installed,
#   brings none of the packages only the tests need;
# - scripts/setup.sh's every package set (with the arm64 ones) resolves, in
#   apt's simulate mode with the arm64 architecture added;
# - the arm64 package's dependencies resolve against the arm64 package lists
#   of the release it was built for, likewise simulated.
# The roots are cached between runs (chroot_lib.sh). Needs root, and the
# release build of the tree (build/) for the reference render.
# usage: check_chroots.sh BOOKWORM_DEB TRIXIE_DEB [ARM64_DEB (built for bookworm)]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
[ $# -ge 2 ] || { echo "usage: check_chroots.sh BOOKWORM_DEB TRIXIE_DEB [ARM64_DEB]" >&2; exit 2; }
declare -A DEBS=([bookworm]="$(realpath "$1")" [trixie]="$(realpath "$2")")
ARM64_DEB="${3:+$(realpath "$3")}"
ARM64_RELEASE=bookworm
RELEASES=(bookworm trixie)

fail() { echo "chroots: $*" >&2; exit 1; }
# Packages only the tests may bring (and what they would pull in).
TEST_ONLY='chromium|clang(-[0-9]+)?|libclang-rt-[0-9]+-dev|qemu-user-static|lintian|debootstrap|libgtest-dev|libbenchmark-dev|libmpfr-dev|xvfb|imagemagick|jackd2|sox|ffmpeg'

. "$ROOT/tests/packaging/chroot_lib.sh"
WORK="$(mktemp -d /tmp/qarven-chroots.XXXXXX)"
trap remove_work EXIT

# A short stereo 24-bit WAV of a chord, made here (a minimal root has no python).
/usr/bin/python3 - "$WORK/in.wav" <<'EOF2'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(3); w.setframerate(48000)
    frames = bytearray()
    for i in range(24000):
        for ch in range(2):
            v = 0.3 * math.sin(2 * math.pi * 220 * i / 48000 + ch) + 0.2 * math.sin(2 * math.pi * 331 * i / 48000)
            frames += struct.pack("<i", int(v * 8388607))[:3]
    w.writeframes(bytes(frames))
EOF2
# The reference: the same render by the tree's own release build.
"$ROOT/build/tools/qarven-host/qarven-host_artefacts/Release/qarven-host" render "$WORK/in.wav" "$WORK/mode3-reference.wav" \
  --mode 3 --plugin "$ROOT/build/QARVEN_artefacts/Release/VST3/QARVEN.vst3" >/dev/null 2>&1 \
  || fail "the tree's release build cannot render the reference (build it first)"

for release in "${RELEASES[@]}"; do
  started=$SECONDS
  make_root "$release"
  cp "${DEBS[$release]}" "$DIR/tmp/qarven.deb"
  cp "$WORK/in.wav" "$DIR/tmp/in.wav"
  cp "$ROOT/scripts/setup.sh" "$DIR/tmp/setup.sh"

  # What the first command installs, simulated on the untouched root: the
  # build set, and nothing of the tests' set with it.
  # The list alone: the copy of set-up in the root has the rest of the tree
  # nowhere near it. An empty list would make the check below pass on nothing.
  in_root bash /tmp/setup.sh --list-packages build >"$WORK/build-set-$release.txt" || fail "$release: set-up cannot list its build set"
  mapfile -t packages <"$WORK/build-set-$release.txt"
  [ "${#packages[@]}" -gt 10 ] || fail "$release: set-up lists ${#packages[@]} packages in its build set"
  in_root apt-get install -s --no-install-recommends "${packages[@]}" >"$WORK/build-set-$release.log" 2>&1 \
    || { grep -E "^E:|Depends|Unable" "$WORK/build-set-$release.log" >&2; fail "$release: set-up's build set does not resolve"; }
  pulled="$(sed -n 's/^Inst \([^ ]*\) .*/\1/p' "$WORK/build-set-$release.log" \
    | grep -xE "$TEST_ONLY" || true)"
  [ -z "$pulled" ] || fail "$release: the build set brings test packages: $(echo $pulled)"
  echo "chroots: $release: the build set installs $(grep -c '^Inst ' "$WORK/build-set-$release.log") packages, none of the tests'"

  in_root apt-get install -y -qq /tmp/qarven.deb >"$WORK/install-$release.log" 2>&1 \
    || { cat "$WORK/install-$release.log" >&2; fail "$release: apt-get install of the package failed"; }
  version="$(in_root qarven-host --version)" || fail "$release: qarven-host --version failed"
  in_root qarven-host info >"$WORK/info-$release.txt" 2>&1 || { cat "$WORK/info-$release.txt" >&2; fail "$release: info failed"; }
  grep -q "/usr/lib/vst3/QARVEN.vst3" "$WORK/info-$release.txt" || fail "$release: info did not find /usr/lib/vst3/QARVEN.vst3"
  in_root qarven-host render /tmp/in.wav /tmp/mode3.wav --mode 3 >/dev/null 2>&1 || fail "$release: render in mode 3 failed"
  in_root qarven-host render /tmp/in.wav /tmp/off.wav --off >/dev/null 2>&1 || fail "$release: render with --off failed"
  "$ROOT/tests/integration/wavtool.py" same-start "$WORK/in.wav" "$DIR/tmp/off.wav" \
    || fail "$release: the --off render is not the input"
  cmp -s "$WORK/mode3-reference.wav" "$DIR/tmp/mode3.wav" \
    || fail "$release: the mode 3 render differs from the tree's release build's"
  # The codecs come through libsndfile's package: FLAC through a pipe, MP3 both ways.
  in_root sh -c 'qarven-host render /tmp/in.wav - --format flac --off | qarven-host render - /tmp/flac.wav --off' >/dev/null 2>&1 \
    || fail "$release: FLAC through a pipe failed"
  "$ROOT/tests/integration/wavtool.py" same-start "$WORK/in.wav" "$DIR/tmp/flac.wav" \
    || fail "$release: the --off render through FLAC is not the input"
  in_root sh -c 'qarven-host render /tmp/in.wav /tmp/in.mp3 --off && qarven-host render /tmp/in.mp3 /tmp/mp3.wav --off' >/dev/null 2>&1 \
    || fail "$release: MP3 out and in failed"
  [ -f "$DIR/usr/share/bash-completion/completions/qarven-host" ] || fail "$release: no bash completion"

  in_root apt-get purge -y -qq qarven >/dev/null 2>&1 || fail "$release: purge failed"
  left="$(in_root dpkg-query -W -f='${Status}' qarven 2>/dev/null || true)"
  [ -z "$left" ] || [ "$left" = "unknown ok not-installed" ] || fail "$release: qarven still known to dpkg after purge ($left)"
  for path in /usr/lib/vst3/QARVEN.vst3 /usr/bin/qarven-host /usr/share/doc/qarven \
    /usr/share/man/man1/qarven-host.1.gz /usr/share/bash-completion/completions/qarven-host; do
    [ ! -e "$DIR$path" ] || fail "$release: $path left after purge"
  done
  echo "chroots: $release: installed, $version, info, mode 3 (the release build's bits) and --off renders, FLAC and MP3, completion, purged clean"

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
  if [ -n "$ARM64_DEB" ] && [ "$release" = "$ARM64_RELEASE" ]; then
    cp "$ARM64_DEB" "$DIR/tmp/qarven-arm64.deb"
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
