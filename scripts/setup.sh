#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs what QARVEN needs on a fresh Debian 12 or 13 machine, in layers:
#   (default)  building and running the plug-in and qarven-host: the compiler,
#              CMake, the -dev packages JUCE and the host tool link, and JUCE 8
#              (Debian's source package, pinned and checked);
#   --tests    what the tests add: a second compiler with the sanitizers,
#              GoogleTest, Google Benchmark, MPFR, a virtual X display, the
#              packaging and chroot tools, qemu, a JACK server, and Steinberg's
#              validator (built from its Debian source package);
#   --arm64    the arm64 cross build (scripts/build-arm64.sh): the arm64
#              architecture in dpkg, Debian's cross compiler, the :arm64
#              libraries the build links and qemu's user-mode emulator; with
#              --tests also the tests' :arm64 libraries and the arm64 validator.
# Idempotent: a second run only checks and exits.
# --list-packages [SET] prints the Debian packages of one set (build, tests,
# arm64 or arm64-tests), one per line, as this release names them; without
# SET, every set under a "# SET" heading.
set -euo pipefail

usage() { echo "usage: setup.sh [--tests] [--arm64] | --list-packages [build|tests|arm64|arm64-tests]" >&2; exit 2; }
TESTS=0
ARM64=0
LIST=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tests) TESTS=1 ;;
    --arm64) ARM64=1 ;;
    --list-packages) LIST="${2:-all}"; [ $# -lt 2 ] || shift ;;
    *) usage ;;
  esac
  shift
done

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="$ROOT/third_party"
# The JUCE version (cmake/juce-version.env); listing the package sets, which
# the package checks do with this script alone, needs none.
if [ -f "$ROOT/cmake/juce-version.env" ]; then . "$ROOT/cmake/juce-version.env"; fi
JUCE_VERSION="${JUCE_DEBIAN_VERSION:-}"
JUCE_UPSTREAM="${JUCE_VERSION%%+*}"        # 8.0.6
JUCE_ORIG="juce_${JUCE_VERSION%-*}.orig.tar.xz" # Debian's repacked upstream tarball
JUCE_DIR="$DEPS/juce-$JUCE_UPSTREAM"
VST3SDK_DIR="$DEPS/vst3sdk-3.7.10"
VALIDATOR="$DEPS/validator-build/bin/Release/validator"
# The tree is Debian's JUCE as its source package unpacks it (Debian's own
# patches applied) and records which version it is, so a second run leaves it
# alone. Our fixes (patches/juce/) are the build's to apply, to copies of the
# modules they touch (cmake/JuceSource.cmake), in every build alike.
JUCE_MARKER=".qarven-juce"

# Pinned tarball digests; a mismatch aborts before anything is unpacked.
declare -A SHA256=(
  [$JUCE_ORIG]=4126ec8066866a1ccbc9cdd2beac712fd51e55ac7f24d8fdc45077b187a358ef
  [juce_$JUCE_VERSION.debian.tar.xz]=98f781365d85d35639b5c47416b769c3d68ad9858c8559fc6c80bb95710976a1
  [juce_$JUCE_VERSION.dsc]=875f60aa9810331de2b41dcc3b2d3af86dbcb8bbb4571b30d26e34cc3f96db58
  [vst3sdk_3.7.10.14+~4.13.3.orig.tar.gz]=0c9fa7b578f8549d6ce6efeb427e9c7df8ca0e018bea13a523b78bb167663b81
  [vst3sdk_3.7.10.14+~4.13.3.orig-base.tar.gz]=b9eb5c1e57ca2ef6b2560dd0e13822dd5a51e437b8f5a6c421b099d621d2bffb
  [vst3sdk_3.7.10.14+~4.13.3.orig-cmake.tar.gz]=f4699e910a67e585d7d177b2a48f6aa43706b3f073c8e454615f094484374349
  [vst3sdk_3.7.10.14+~4.13.3.orig-pluginterfaces.tar.gz]=fd426c6b26ef93fdfdc8aef7e9b836c1bf43f25b8a1ef4c0642a41fb9250ab8a
  [vst3sdk_3.7.10.14+~4.13.3.orig-public-sdk.tar.gz]=ca1f70406b36f0763c799085c67deed5befc69514cc2b9cacb804512e95db335
)

# Building and running the plug-in and qarven-host (libFLAC and libogg are
# linked from their static archives). dpkg-dev and patch unpack
# and patch JUCE's source package (and dpkg-shlibdeps serves the package
# build); the keyring checks the sources' signatures; the demo's delay
# pictures draw their labels in DejaVu. A JACK server is not needed: play
# falls back to ALSA, and the README names the package that gives one.
BUILD_PACKAGES=(build-essential dpkg-dev patch cmake pkg-config ccache ninja-build
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev zlib1g-dev
  libsndfile1-dev libflac-dev libogg-dev libasound2-dev libjack-jackd2-dev libcli11-dev
  debian-archive-keyring fonts-dejavu-core)
# What the tests add. qemu-user-static also runs the release tests on an
# emulated processor without AVX; python3 runs the tests' WAV tool; ffmpeg is
# the reference decoder the readers are compared with, and the other writers
# (sox, libsndfile's sndfile-programs, python3-scipy, ecasound, flac,
# vorbis-tools, lame, opus-tools) come with their own decoders (mpg123
# decodes MP3 as libsndfile does); clang-format checks the layout;
# libXtst lets the window test press the editor's controls with the pointer;
# autopkgtest, piuparts and blhc are the package checks a sponsor runs.
TEST_PACKAGES=(clang clang-format libclang-rt-dev libgtest-dev libbenchmark-dev libmpfr-dev
  xvfb xauth x11-apps x11-utils imagemagick chromium lintian debootstrap
  qemu-user-static sox ffmpeg flac vorbis-tools lame mpg123 opus-tools sndfile-programs
  python3-scipy ecasound jackd2 bash-completion python3 libxtst-dev autopkgtest piuparts blhc)
# The arm64 cross build; programs the build runs go through qemu.
ARM64_PACKAGES=(crossbuild-essential-arm64 qemu-user-static libstdc++6:arm64
  libx11-dev:arm64 libxext-dev:arm64 libxrandr-dev:arm64 libxinerama-dev:arm64 libxcursor-dev:arm64
  libfreetype-dev:arm64 libfontconfig-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64 zlib1g-dev:arm64
  libsndfile1-dev:arm64 libflac-dev:arm64 libogg-dev:arm64 libasound2-dev:arm64 libjack-jackd2-dev:arm64)
ARM64_TEST_PACKAGES=(libgtest-dev:arm64 libbenchmark-dev:arm64 libmpfr-dev:arm64)
# Named by release: jack_wait, which the tests use, comes with jackd2 on
# Debian 12 and with jack-example-tools from Debian 13 on.
jack_tools() { if apt-cache show jack-example-tools >/dev/null 2>&1; then echo jack-example-tools; fi; }
list_set() {
  case "$1" in
    build) printf '%s\n' "${BUILD_PACKAGES[@]}" ;;
    tests) printf '%s\n' "${TEST_PACKAGES[@]}" $(jack_tools) ;;
    arm64) printf '%s\n' "${ARM64_PACKAGES[@]}" ;;
    arm64-tests) printf '%s\n' "${ARM64_TEST_PACKAGES[@]}" ;;
    *) usage ;;
  esac
}
if [ -n "$LIST" ]; then
  if [ "$LIST" = all ]; then
    for set in build tests arm64 arm64-tests; do echo "# $set"; list_set "$set"; done
  else
    list_set "$LIST"
  fi
  exit 0
fi
PACKAGES=("${BUILD_PACKAGES[@]}")
if [ "$TESTS" = 1 ]; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi
if [ "$ARM64" = 1 ]; then PACKAGES+=("${ARM64_PACKAGES[@]}"); fi
if [ "$ARM64" = 1 ] && [ "$TESTS" = 1 ]; then PACKAGES+=("${ARM64_TEST_PACKAGES[@]}"); fi

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
log() { echo "setup: $*" >&2; }

# apt-get as root, waiting while another apt or dpkg holds the package
# manager's lock (unattended upgrades on a fresh desktop, a second terminal)
# instead of failing at once. A refused lock changes nothing, so trying again
# is safe; after half an hour the refusal stands.
LOCK_PATIENCE_S=1800
LOCK_POLL_S=2
apt_get() {
  local err waited=0 rc
  err="$(mktemp)"
  while :; do
    rc=0
    as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$err" || rc=$?
    if [ "$rc" != 0 ] && [ "$waited" -lt "$LOCK_PATIENCE_S" ] && grep -q "Could not get lock" "$err"; then
      [ "$waited" != 0 ] || log "waiting for the package manager: $(grep -m1 "Could not get lock" "$err" | sed 's/^E: //')"
      sleep "$LOCK_POLL_S"
      waited=$((waited + LOCK_POLL_S))
      continue
    fi
    [ "$waited" = 0 ] || [ "$rc" != 0 ] || log "the package manager is free again"
    cat "$err" >&2
    rm -f "$err"
    return "$rc"
  done
}

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    if [ "$ARM64" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
      as_root dpkg --add-architecture arm64
    fi
    # With arm64 libraries, keeping both architectures' versions in step may
    # upgrade some amd64 packages (the C library among them).
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  if [ "$TESTS" = 1 ] && ! command -v jack_wait >/dev/null 2>&1; then
    [ -n "$(jack_tools)" ] || apt_get update -qq
    local tools; tools="$(jack_tools)"
    [ -n "$tools" ] || { log "no package offers jack_wait"; exit 1; }
    log "installing $tools"
    apt_get install -y -qq --no-install-recommends "$tools" >/dev/null
  fi
}

# A throw-away apt configuration that sees trixie's sources through the mirror
# this machine already uses; the system's own apt configuration stays untouched.
APT_TMP=""
private_apt() {
  if [ -z "$APT_TMP" ]; then
    APT_TMP="$(mktemp -d)"
    trap 'rm -rf "$APT_TMP"' EXIT
    local mirror
    mirror="$(apt-get indextargets --no-release-info --format '$(REPO_URI)' \
      "Release: $(. /etc/os-release; echo "$VERSION_CODENAME")" 'Identifier: Packages' | head -n1)"
    [ -n "$mirror" ] || { log "no configured Debian mirror found"; exit 1; }
    mkdir -p "$APT_TMP/lists/partial" "$APT_TMP/cache/archives/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" \
      > "$APT_TMP/sources.list"
    APT_OPTS=(-o "Dir::Etc::sourcelist=$APT_TMP/sources.list" -o "Dir::Etc::sourceparts=/dev/null"
      -o "Dir::State::lists=$APT_TMP/lists" -o "Dir::Cache=$APT_TMP/cache"
      -o "APT::Sandbox::User=root")
    apt-get "${APT_OPTS[@]}" update -qq
  fi
}

check_sha() {
  local f="$1" want="${SHA256[$(basename "$1")]}"
  local got; got="$(sha256sum "$f" | cut -d' ' -f1)"
  if [ "$got" != "$want" ]; then log "checksum mismatch for $(basename "$f"): $got"; exit 1; fi
}

fetch_juce() {
  [ -n "$JUCE_VERSION" ] || { log "no cmake/juce-version.env beside scripts/: it names the JUCE to fetch"; exit 1; }
  if [ -f "$JUCE_DIR/CMakeLists.txt" ] && [ "$(cat "$JUCE_DIR/$JUCE_MARKER" 2>/dev/null)" = "$JUCE_VERSION" ]; then
    return
  fi
  local dl="$DEPS/downloads" f have=1; mkdir -p "$dl"
  local juce_files=("$JUCE_ORIG" "juce_$JUCE_VERSION.debian.tar.xz" "juce_$JUCE_VERSION.dsc")
  for f in "${juce_files[@]}"; do
    [ -f "$dl/$f" ] || have=0
  done
  if [ "$have" = 0 ]; then
    log "fetching JUCE $JUCE_VERSION"
    private_apt
    (cd "$dl" && apt-get "${APT_OPTS[@]}" source --download-only -qq "juce=$JUCE_VERSION")
  fi
  for f in "${juce_files[@]}"; do check_sha "$dl/$f"; done
  rm -rf "$JUCE_DIR.tmp"
  # Our own checksums are the trust anchor; dpkg-source then applies Debian's
  # patches, which link the system png/zlib/jpeg instead of the removed copies.
  dpkg-source --no-check -x "$dl/juce_$JUCE_VERSION.dsc" "$JUCE_DIR.tmp" >/dev/null
  echo "$JUCE_VERSION" >"$JUCE_DIR.tmp/$JUCE_MARKER"
  if [ -d "$JUCE_DIR" ]; then
    # Replacing a tree the build has seen: unpacked files keep their old times,
    # so give them new ones for the build to notice (ccache keeps this cheap).
    find "$JUCE_DIR.tmp" -type f -exec touch {} +
    rm -rf "$JUCE_DIR"
  fi
  mv "$JUCE_DIR.tmp" "$JUCE_DIR"
}

fetch_vst3sdk() {
  [ -d "$VST3SDK_DIR/public.sdk" ] && return
  log "fetching the VST3 SDK sources for the validator"
  private_apt
  local dl="$DEPS/downloads"; mkdir -p "$dl"
  # The mirror serves this package's tarballs but not its .dsc, so apt exits
  # non-zero after downloading; the checksums below decide what is usable.
  (cd "$dl" && apt-get "${APT_OPTS[@]}" source --download-only -qq "vst3sdk=3.7.10.14+~4.13.3-4" >/dev/null 2>&1) || true
  local base="vst3sdk_3.7.10.14+~4.13.3.orig"
  for c in "" -base -cmake -pluginterfaces -public-sdk; do check_sha "$dl/$base$c.tar.gz"; done
  rm -rf "$VST3SDK_DIR.tmp"; mkdir -p "$VST3SDK_DIR.tmp"
  tar -xzf "$dl/$base.tar.gz" -C "$VST3SDK_DIR.tmp" --strip-components=1
  for c in base cmake pluginterfaces public-sdk; do
    local target="$c"; [ "$c" = public-sdk ] && target=public.sdk
    rm -rf "$VST3SDK_DIR.tmp/$target"; mkdir -p "$VST3SDK_DIR.tmp/$target"
    tar -xzf "$dl/$base-$c.tar.gz" -C "$VST3SDK_DIR.tmp/$target" --strip-components=1
  done
  mv "$VST3SDK_DIR.tmp" "$VST3SDK_DIR"
}

# build_validator BUILD_DIR [CMAKE_ARGS...]: Steinberg's validator, built once.
build_validator() {
  local dir="$1"; shift
  [ -x "$dir/bin/Release/validator" ] && return
  log "building Steinberg's validator in ${dir#$ROOT/}"
  . "$ROOT/scripts/jobs.sh"
  cmake -S "$VST3SDK_DIR" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" \
    -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
    -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF \
    -DSMTG_RUN_VST_VALIDATOR=OFF -DSMTG_CREATE_PLUGIN_LINK=OFF >/dev/null
  cmake --build "$dir" --target validator -j "$(qarven_jobs)" >/dev/null
}

install_packages
fetch_juce
if [ "$TESTS" = 1 ]; then
  fetch_vst3sdk
  build_validator "$DEPS/validator-build"
  if [ "$ARM64" = 1 ]; then
    build_validator "$DEPS/validator-build-arm64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/aarch64-linux-gnu.cmake"
  fi
  log "ready: JUCE in ${JUCE_DIR#$ROOT/}, validator in ${VALIDATOR#$ROOT/}"
else
  log "ready: JUCE in ${JUCE_DIR#$ROOT/}"
fi
