#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The editor in a real X window through the VST3 view interface: it shows the
# state, follows host changes while open, and closes with repaints queued.
# Needs an X display (run under xvfb-run with a 24-bit screen).
# usage: editor_window.sh HOST BUNDLE WORKDIR
. "$(dirname "$0")/lib.sh"
host="$1" bundle="$2" work="$3"
rm -rf "$work"; mkdir -p "$work"
[ -n "${DISPLAY:-}" ] || fail "no X display"

"$host" editor --plugin "$bundle" --screenshots "$work" --hold 1200 >"$work/editor.txt" 2>&1 \
  || { cat "$work/editor.txt"; fail "qarven-host editor failed"; }
expect_clean "$work/editor.txt"
expect_line "$work/editor.txt" "editor size: 330 x 648"
expect_line "$work/editor.txt" "editor closed"

# pixel FILE X Y -> "r g b"
pixel() { convert "$1" -format '%[fx:int(255*p{'"$2,$3"'}.r)] %[fx:int(255*p{'"$2,$3"'}.g)] %[fx:int(255*p{'"$2,$3"'}.b)]' info:; }
bright() { read -r r g b <<<"$(pixel "$@")"; [ $(( (r + g + b) / 3 )) -gt 100 ]; }
lit() { read -r r g b <<<"$(pixel "$@")"; [ "$r" -gt 200 ] && [ "$b" -lt 160 ]; }

default="$work/editor-default.png" changed="$work/editor-changed.png"
[ "$(identify -format '%w x %h' "$default")" = "330 x 648" ] || fail "screenshot size"
[ "$(pixel "$default" 10 300)" = "32 234 115" ] || fail "faceplate ground: $(pixel "$default" 10 300)"
bright "$default" 143 118 || fail "default: key 2 should be lowered"
bright "$default" 231 118 && fail "default: key 4 should be raised"
lit "$default" 165 42 || fail "default: lamp should be lit"

bright "$changed" 231 118 || fail "changed: key 4 should be lowered"
lit "$changed" 165 42 && fail "changed: lamp should be dark"
read -r r g b <<<"$(pixel "$changed" 173 327)"   # the pointer at +135 degrees (mix 100)
[ "$g" -gt 150 ] && [ "$r" -lt 130 ] || fail "changed: knob pointer not at WET ($r $g $b)"
echo "editor window: ok"
