#!/usr/bin/env bash
# Our JUCE patches are applied to the tree the build uses, and a second run of
# the setup script changes nothing in it.
# usage: juce_patches.sh ROOT JUCE_DIR
. "$(dirname "$0")/lib.sh"
root="$1" juce="$2"

for p in "$root"/patches/juce/*.patch; do
  patch -d "$juce" -p1 -R --dry-run -s < "$p" >/dev/null || fail "$(basename "$p") is not applied in $juce"
done
(cd "$root/patches/juce" && sha256sum -- *.patch) | cmp -s - "$juce/.qarven-patches" \
  || fail "the tree's patch marker does not match patches/juce"

stamp="$(mktemp)"
trap 'rm -f "$stamp"' EXIT
sleep 1 # file times have a one-second grain on some file systems
"$root/scripts/setup.sh" >/dev/null 2>&1 || fail "second setup run failed"
changed="$(find "$juce" -newer "$stamp" | head -n 5)"
[ -z "$changed" ] || fail "second setup run changed the JUCE tree: $changed"
echo "juce patches: applied, second setup run changed nothing"
