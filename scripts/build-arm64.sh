#!/usr/bin/env bash
# Cross-builds QARVEN for 64-bit ARM Linux into build-arm64/: the plug-in (its
# binary in Contents/aarch64-linux/), the host tool, the tests, the benchmark
# and Steinberg's validator, all for arm64. Installs what it needs first: the
# arm64 architecture in dpkg, Debian's cross compiler, the :arm64 libraries the
# build links and qemu's user-mode emulator, which runs the arm64 programs the
# build and the tests need on this machine.
# Then: ctest --preset arm64 (under xvfb-run for the editor tests).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

ARM_PACKAGES=(crossbuild-essential-arm64 qemu-user-static libstdc++6:arm64
  libx11-dev:arm64 libxext-dev:arm64 libxrandr-dev:arm64 libxinerama-dev:arm64 libxcursor-dev:arm64
  libfreetype-dev:arm64 libfontconfig-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64 zlib1g-dev:arm64
  libflac-dev:arm64 libvorbis-dev:arm64 libogg-dev:arm64 libasound2-dev:arm64 libjack-jackd2-dev:arm64
  libgtest-dev:arm64 libbenchmark-dev:arm64)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
log() { echo "build-arm64: $*" >&2; }

./scripts/setup.sh

missing=()
for p in "${ARM_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx arm64 || as_root dpkg --add-architecture arm64
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # Keeping the amd64 and arm64 versions of shared libraries in step upgrades
  # some amd64 packages (the C library among them).
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

TOOLCHAIN="$ROOT/cmake/toolchains/aarch64-linux-gnu.cmake"
VALIDATOR="$ROOT/third_party/validator-build-arm64/bin/Release/validator"
if [ ! -x "$VALIDATOR" ]; then
  log "building Steinberg's validator for arm64"
  cmake -S third_party/vst3sdk-3.7.10 -B third_party/validator-build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
    -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF \
    -DSMTG_RUN_VST_VALIDATOR=OFF -DSMTG_CREATE_PLUGIN_LINK=OFF >/dev/null
  cmake --build third_party/validator-build-arm64 --target validator -j2 >/dev/null
fi

export CMAKE_BUILD_PARALLEL_LEVEL=2
cmake --preset arm64 >/dev/null
cmake --build --preset arm64
