#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The same bits from a build made on another Debian release. Builds the
# plug-in and the host tool natively in a minimal chroot of RELEASE (default
# trixie, Debian 13), from this checkout's committed tree with that release's
# compiler, C library and other libraries; then this machine's build (build/)
# and the chroot's render the same input files, each on its own system, and
# tests/integration/same_bits.sh compares them byte for byte: the demo input
# in every mode and switched off, float renders at six rates, the whole 10 s
# test signal, with each build's own kernel choice and then with SSE2 on both.
# A check run by hand: a cold build takes about 11 minutes here, one with its
# compiler cache warm (kept beside the cached roots) about a minute. Needs root.
# usage: check_native_build.sh [RELEASE]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
RELEASE="${1:-trixie}"
HOST_A="$ROOT/build/tools/qarven-host/qarven-host_artefacts/Release/qarven-host"
BUNDLE_A="$ROOT/build/QARVEN_artefacts/Release/VST3/QARVEN.vst3"
# Where the chroot's build lands, inside its root.
HOST_B=/src/build/tools/qarven-host/qarven-host_artefacts/Release/qarven-host
BUNDLE_B=/src/build/QARVEN_artefacts/Release/VST3/QARVEN.vst3

fail() { echo "native build: $*" >&2; exit 1; }
. "$ROOT/tests/packaging/chroot_lib.sh"
[ -x "$HOST_A" ] && [ -d "$BUNDLE_A" ] || fail "build this machine's tree first (scripts/build.sh)"
. "$ROOT/cmake/juce-version.env"
juce_tree="$ROOT/third_party/juce-${JUCE_DEBIAN_VERSION%%+*}"
[ -f "$juce_tree/CMakeLists.txt" ] || fail "no JUCE tree: run scripts/setup.sh first"
git -C "$ROOT" diff --quiet HEAD -- Source cmake CMakeLists.txt tools \
  || echo "native build: uncommitted changes in the sources; the chroot builds the committed tree" >&2

WORK="$(mktemp -d /tmp/qarven-native.XXXXXX)"
trap remove_work EXIT

started=$SECONDS
make_root "$RELEASE"
# What building the plug-in and the host tool needs: set-up's build set, as
# that release names it.
cp "$ROOT/scripts/setup.sh" "$DIR/tmp/setup.sh"
in_root bash /tmp/setup.sh --list-packages build >"$WORK/build-set.txt" || fail "set-up cannot list its build set"
mapfile -t packages <"$WORK/build-set.txt"
[ "${#packages[@]}" -gt 10 ] || fail "set-up lists ${#packages[@]} packages in its build set"
echo "native build: installing ${#packages[@]} packages in $RELEASE"
in_root apt-get install -y -qq --no-install-recommends "${packages[@]}" >"$WORK/install.log" 2>&1 \
  || { tail -20 "$WORK/install.log" >&2; fail "$RELEASE: installing the build's packages failed"; }

mkdir -p "$DIR/src/third_party"
git -C "$ROOT" archive HEAD | tar -x -C "$DIR/src"
cp -a "$juce_tree" "$DIR/src/third_party/"
mkdir -p "$CACHE/ccache-$RELEASE" "$DIR/ccache"
mount --bind "$CACHE/ccache-$RELEASE" "$DIR/ccache"
echo "native build: building with $(in_root gcc --version | head -n1), $(in_root ldd --version | head -n1)"
in_root env CCACHE_DIR=/ccache CMAKE_BUILD_PARALLEL_LEVEL="$(. "$ROOT/scripts/jobs.sh" && qarven_jobs)" sh -c \
  'cd /src && cmake --preset release -DQARVEN_BUILD_TESTS=OFF && cmake --build build --target QARVEN_VST3 qarven-host' >"$WORK/build.log" 2>&1 \
  || { tail -30 "$WORK/build.log" >&2; fail "$RELEASE: the build failed"; }
echo "native build: built in $((SECONDS - started)) s"

# Side B runs inside the root, in the same working directory: the shared
# directory is mounted at the same path there.
mkdir -p "$WORK/shared" "$DIR$WORK/shared"
mount --bind "$WORK/shared" "$DIR$WORK/shared"
# The baseline kernels run on an emulated processor without AVX, inside the
# root too: its host is wrapped with qemu's Nehalem model.
cp "$(command -v qemu-x86_64-static)" "$DIR/usr/local/bin/"
for emulate in "" "/usr/local/bin/qemu-x86_64-static -cpu Nehalem"; do
  cat >"$WORK/host-$RELEASE${emulate:+-sse2}" <<WRAPPER
#!/bin/sh
exec chroot "$DIR" env LC_ALL=C.UTF-8 PATH=/usr/bin:/bin \\
  sh -c 'cd "\$0" && exec $emulate $HOST_B "\$@"' "\$PWD" "\$@"
WRAPPER
  chmod +x "$WORK/host-$RELEASE${emulate:+-sse2}"
done

echo "native build: this machine: $(gcc --version | head -n1), $(ldd --version | head -n1)"
for kernels in - SSE2; do
  wrapper="$WORK/host-$RELEASE"
  [ "$kernels" = - ] || wrapper="$WORK/host-$RELEASE-sse2"
  SAME_BITS_SECONDS=10 "$ROOT/tests/integration/same_bits.sh" "$WORK/shared/renders" \
    "$HOST_A" "$BUNDLE_A" "$kernels" "$wrapper" "$BUNDLE_B" - \
    || fail "$RELEASE: the renders differ (kernels: $kernels)"
done
echo "native build: $RELEASE: ok ($((SECONDS - started)) s)"
