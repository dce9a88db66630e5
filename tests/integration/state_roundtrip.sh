#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# State saved from one loaded instance through the VST3 interface restores
# into a second one, which saves the same bytes and shows the same values.
# usage: state_roundtrip.sh HOST BUNDLE WORKDIR
. "$(dirname "$0")/lib.sh"
host="$1" bundle="$2" work="$3"
mkdir -p "$work"
out="$work/state-check.txt"
"$host" state-check --plugin "$bundle" >"$out" 2>&1 || { cat "$out" >&2; fail "state round trip"; }
expect_clean "$out"
expect_line "$out" "first: Mode=4 On=Off Mix=37.50 Bypass=Off"
expect_line "$out" "second: Mode=4 On=Off Mix=37.50 Bypass=Off"
expect_line "$out" "state round trip: identical"
echo "state round trip: ok"
