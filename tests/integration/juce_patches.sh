#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Our JUCE patches reach the build by one route: set-up leaves Debian's JUCE
# tree as its source package unpacks it, the build applies the patches to its
# own copies of the modules they touch, and a second run of the setup script
# changes nothing in the tree. That run may not install or fetch: apt-get is
# replaced by a stub that fails, so a setup that wanted to reach the network
# fails this test instead.
# usage: juce_patches.sh ROOT JUCE_DIR BUILD_DIR
. "$(dirname "$0")/lib.sh"
root="$1" juce="$2" build="$3"

overlay="$build/juce-patched"
for p in "$root"/patches/juce/*.patch; do
  patch -d "$juce" -p1 --forward --dry-run -s < "$p" >/dev/null || fail "$(basename "$p") is already applied to $juce, or does not apply"
  patch -d "$overlay" -p1 -R --dry-run -s < "$p" >/dev/null || fail "$(basename "$p") is not applied in the build's $overlay"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in apt-get apt sudo; do
  printf '#!/bin/sh\necho "%s called by a test" >&2\nexit 1\n' "$tool" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
touch "$work/stamp"
sleep 1 # file times have a one-second grain on some file systems
PATH="$work/bin:$PATH" "$root/scripts/setup.sh" >"$work/log" 2>&1 || { cat "$work/log"; fail "second setup run failed"; }
changed="$(find "$juce" -newer "$work/stamp" | head -n 5)"
[ -z "$changed" ] || fail "second setup run changed the JUCE tree: $changed"
echo "juce patches: in the build's copies only, second setup run changed nothing and installed nothing"
