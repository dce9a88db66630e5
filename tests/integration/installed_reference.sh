#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The digest the installed package's test (debian/tests/installed-plugin)
# expects of its mode 3 render is this build's: the same fixture, the same
# command, the same bytes.
# usage: installed_reference.sh HOST BUNDLE ROOT WORKDIR
. "$(dirname "$0")/lib.sh"
host="$1" bundle="$2" root="$3" work="$4"
rm -rf "$work"; mkdir -p "$work"
"$host" render "$root/tests/fixtures/chord.wav" "$work/mode3.wav" --mode 3 --plugin "$bundle" >/dev/null 2>&1 \
  || fail "render in mode 3 failed"
want="$(cat "$root/debian/tests/mode3.sha256")"
got="$(sha256sum "$work/mode3.wav" | cut -c1-64)"
[ "$got" = "$want" ] || fail "debian/tests/mode3.sha256 holds $want; this build renders $got"
echo "installed reference: ok ($got)"
