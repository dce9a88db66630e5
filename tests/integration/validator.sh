#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Steinberg's validator on the built bundle, standard and extensive: every test
# must pass, and the factory must report the plug-in's identity exactly.
# usage: validator.sh VALIDATOR BUNDLE WORKDIR
. "$(dirname "$0")/lib.sh"
validator="$1" bundle="$2" work="$3"
mkdir -p "$work"

for mode in standard extensive; do
  out="$work/validator-$mode.txt"
  flags=(); [ "$mode" = extensive ] && flags=(-e)
  rc=0
  "$validator" "${flags[@]}" "$bundle" >"$out.raw" 2>&1 || rc=$?
  tr -d '\r' <"$out.raw" >"$out"
  [ "$rc" = 0 ] || { tail -40 "$out" >&2; fail "validator ($mode) exited with $rc"; }
  grep -Eq '^Result: [0-9]+ tests passed, 0 tests failed' "$out" || { grep -B5 "Failed\]" "$out" >&2 || true; fail "validator ($mode) reported failures"; }
  echo "$mode: $(grep '^Result:' "$out")"
done

info="$work/validator-standard.txt"
expect_line "$info" "vendor = Velk Audio Engineering"
expect_line "$info" "url ="
expect_line "$info" "email ="

# The three classes in order, each block checked field by field.
awk '/Class Info [0-9]+:/{n=$3; sub(":","",n)} /=/{ if (n!="") print n": "$0 }' "$info" \
  | sed 's/[[:space:]]\+/ /g; s/ $//' > "$work/classes.txt"
for i in 0 1 2; do
  expect_line "$work/classes.txt" "$i: name = QARVEN"
  expect_line "$work/classes.txt" "$i: version = 0.1.0"
  expect_line "$work/classes.txt" "$i: sdkVersion = VST 3.7.12"
done
expect_line "$work/classes.txt" "0: category = Audio Module Class"
expect_line "$work/classes.txt" "0: subCategories = Fx|Modulation"
expect_line "$work/classes.txt" "0: cid = ABCDEF019182FAEB566C6B415172766E"
expect_line "$work/classes.txt" "1: category = Component Controller Class"
expect_line "$work/classes.txt" "1: subCategories = Fx|Modulation"
expect_line "$work/classes.txt" "1: cid = ABCDEF011234ABCD566C6B415172766E"
expect_line "$work/classes.txt" "2: category = Plugin Compatibility Class"
expect_line "$work/classes.txt" "2: subCategories ="
expect_line "$work/classes.txt" "2: cid = ABCDEF01C0DEF00D566C6B415172766E"
[ "$(grep -c 'Class Info' "$info")" = 3 ] || fail "expected exactly 3 classes"
echo "identity: ok"
