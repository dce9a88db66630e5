#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# What a VST3 host sees when it loads the bundle through JUCE's hosting.
# usage: host_info.sh HOST BUNDLE WORKDIR
. "$(dirname "$0")/lib.sh"
host="$1" bundle="$2" work="$3"
mkdir -p "$work"
out="$work/host-info.txt"

"$host" info --plugin "$bundle" --rate 48000 --block 512 >"$out" 2>&1 || { cat "$out" >&2; fail "qarven-host info failed"; }
expect_clean "$out"

expect_line "$out" "name: QARVEN"
expect_line "$out" "vendor: Velk Audio Engineering"
expect_line "$out" "version: 0.1.0"
expect_line "$out" "category: Fx|Modulation"
expect_line "$out" "is instrument: 0"
expect_line "$out" "input bus: Input 2 ch enabled"
expect_line "$out" "output bus: Output 2 ch enabled"
expect_line "$out" "accepts midi: 0"
expect_line "$out" "produces midi: 0"
expect_line "$out" "tail seconds: 0.1"
expect_line "$out" "has editor: 1"
# Mode, On, Mix in that order, then the bypass the VST3 wrapper adds.
expect_line "$out" "parameters: 4"
grep -q '^parameter 0: name="Mode" default=0.333333 value=0.333333 text="2" steps=4 automatable=1 meta=0' "$out" || fail "Mode parameter"
grep -q '^parameter 1: name="On" default=1.000000 value=1.000000 text="On" steps=2 automatable=1 meta=0' "$out" || fail "On parameter"
grep -q '^parameter 2: name="Mix" default=0.494949 value=0.494949 text="50.00"' "$out" || fail "Mix parameter"
grep -q '^parameter 3: name="Bypass"' "$out" || fail "host bypass parameter"
grep -Eq '^latency samples: [1-9][0-9]*$' "$out" || fail "no latency reported"
echo "host info: ok ($(grep '^latency' "$out"))"

# The module exports the VST3 entry points and nothing else.
# (the binary's folder names its architecture; an arm64 one needs the cross nm)
so="$(echo "$bundle"/Contents/*-linux/QARVEN.so)"
nm=nm; case "$so" in */aarch64-linux/*) nm=aarch64-linux-gnu-nm ;; esac
exports="$("$nm" -D --defined-only "$so" | awk '{print $3}' | sort | tr '\n' ' ')"
[ "$exports" = "GetPluginFactory ModuleEntry ModuleExit " ] || fail "unexpected exports: $exports"
echo "exports: $exports"

# One version: the tool's is the plug-in's.
v="$(sed -n 's/^version: //p' "$out")"
[ "$("$host" --version)" = "qarven-host $v" ] || fail "qarven-host --version is not the plug-in's version $v"

# Without --plugin, away from a build tree and with no bundle installed, the
# error names every place it looked.
# (A cross build's host is a wrapper that starts the tool in its build tree,
# so it cannot be moved away; the native run checks this.)
if [ "$(head -c 2 "$host")" = "#!" ]; then
  echo "lookup without --plugin: left to the native run"
elif [ ! -e /usr/local/lib/vst3/QARVEN.vst3 ] && [ ! -e /usr/lib/vst3/QARVEN.vst3 ]; then
  alone="$(mktemp -d)"
  trap 'rm -rf "$alone"' EXIT
  mkdir -p "$alone/home"
  cp "$host" "$alone/qarven-host"
  if HOME="$alone/home" "$alone/qarven-host" info >"$work/notfound.txt" 2>&1; then fail "info without a bundle succeeded"; fi
  expect_line "$work/notfound.txt" "qarven-host: no QARVEN.vst3 found in the build tree above $alone, $alone/home/.vst3, /usr/local/lib/vst3, /usr/lib/vst3; give one with --plugin PATH"
  echo "bundle lookup: the not-found error lists every folder"
fi
