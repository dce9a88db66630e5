#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# One sound everywhere: the demo input in every mode and switched off, and
# float renders at 22.05, 44.1, 48, 88.2, 96 and 192 kHz, made by two builds
# (or two kernel paths of one build) from the same input files, must be the
# same files byte for byte.
# usage: same_bits.sh WORKDIR HOST_A BUNDLE_A KERNELS_A HOST_B BUNDLE_B KERNELS_B
# KERNELS is SSE2 for the host run on an emulated processor without AVX (qemu's
# Nehalem), where the bundle takes its baseline kernels, AVX2 for one with
# AVX2 but no AVX-512 (qemu's Haswell), or - for this processor's own choice.
# SAME_BITS_SECONDS: how much of the 10 s test signal to render (2.5 unless set).
. "$(dirname "$0")/lib.sh"
work="$1" hostA="$2" bundleA="$3" kernelsA="$4" hostB="$5" bundleB="$6" kernelsB="$7"
seconds="${SAME_BITS_SECONDS:-2.5}"
for program in "$hostA" "$hostB"; do
  [ -x "$program" ] || { echo "same bits: $program is not built; skipped"; exit 77; }
done
rm -rf "$work"; mkdir -p "$work/in"
cd "$work"

# The inputs, made once, by side A: by default the first 2.5 s of the test
# signal (it sweeps every feature in that time; emulated renders of all ten
# seconds at six rates would take minutes).
rates=(48000 22050 44100 88200 96000 192000)
for rate in "${rates[@]}"; do
  "$hostA" signal --rate "$rate" "in/full-$rate.wav" >/dev/null || fail "signal at $rate Hz"
  sox -V1 "in/full-$rate.wav" "in/$rate.wav" trim 0 "$seconds" || fail "trimming the $rate Hz signal"
done

renders() {
  local side="$1" host="$2" bundle="$3" kernels="$4"
  local run=("$host")
  [ "$kernels" != SSE2 ] || run=(qemu-x86_64-static -cpu Nehalem "$host")
  [ "$kernels" != AVX2 ] || run=(qemu-x86_64-static -cpu Haswell "$host")
  mkdir -p "$side"
  for mode in 1 2 3 4; do
    "${run[@]}" render --plugin "$bundle" in/48000.wav "$side/demo-mode$mode.wav" --mode "$mode" >/dev/null 2>&1 \
      || fail "$side: mode $mode"
  done
  "${run[@]}" render --plugin "$bundle" in/48000.wav "$side/demo-off.wav" --off >/dev/null 2>&1 || fail "$side: off"
  local i=0
  for rate in "${rates[@]}"; do
    i=$((i + 1))
    "${run[@]}" render --plugin "$bundle" "in/$rate.wav" "$side/float-$rate.wav" --float --mode $(((i % 4) + 1)) \
      --mix $((20 + 13 * i)) >/dev/null 2>&1 || fail "$side: $rate Hz"
  done
}
renders a "$hostA" "$bundleA" "$kernelsA"
renders b "$hostB" "$bundleB" "$kernelsB"

differ=0
for file in a/*.wav; do
  name="$(basename "$file")"
  cmp -s "$file" "b/$name" || { echo "differs: $name" >&2; differ=$((differ + 1)); }
done
[ "$differ" = 0 ] || fail "$differ of $(ls a | wc -l) renders differ between the two sides"
echo "same bits: $(ls a | wc -l) renders of $seconds s byte for byte the same ($kernelsA / $kernelsB)"
