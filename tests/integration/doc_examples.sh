#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Every qarven-host example of the README and of the manual's pages in docs/
# beside it (their sh blocks) and of the manual page (its EXAMPLES) runs as
# written, on files named as in the example, and succeeds; an example written
# in two places runs once. Examples that play until stopped get Ctrl-C a
# second after their JACK ports appear, which is a clean stop. Live playing
# runs on a JACK dummy server of the test's own.
# usage: doc_examples.sh HOST README MANPAGE MP3_FIXTURE WORKDIR
. "$(dirname "$0")/lib.sh"
host="$(realpath "$1")" readme="$(realpath "$2")" manpage="$(realpath "$3")" mp3="$(realpath "$4")" work="$5"
rm -rf "$work"; mkdir -p "$work/bin" "$work/files/stems"
cd "$work"
[ -n "${DISPLAY:-}" ] || fail "no X display (play opens its window)"

# The examples call qarven-host by name, as a user on whose PATH it is.
printf '#!/bin/sh\nexec "%s" "$@"\n' "$host" >bin/qarven-host && chmod +x bin/qarven-host
export PATH="$work/bin:$PATH"

examples() {
  local page
  for page in "$readme" "$(dirname "$readme")"/docs/*.md; do
    awk '/^```sh/ { block = 1; next } /^```/ { block = 0 } block && /^qarven-host / { print }' "$page"
  done
  awk '/^\.RS/ { example = 1; next } /^\.RE/ { example = 0 } example && /^qarven-host / { print }' "$manpage" | sed 's/\\-/-/g'
}
mapfile -t lines < <(examples | awk '{ command = $0; sub(/[[:space:]]*#.*/, "", command) } !seen[command]++')
[ "${#lines[@]}" -ge 10 ] || fail "found only ${#lines[@]} examples; has the documentation's layout changed?"

# The files the examples name; each example runs in a fresh copy of them.
qarven-host signal source.wav >/dev/null || fail "signal"
make() { qarven-host render source.wav "files/$1" --off >/dev/null 2>&1 || fail "making $1"; }
for f in guitar.wav guitar.flac take.aiff pad.wav riff.wav riff.flac stems/bass.wav stems/keys.flac; do make "$f"; done
cp "$mp3" files/drums.mp3

export JACK_DEFAULT_SERVER="qarven-examples-$$"
export JACK_NO_AUDIO_RESERVATION=1
export XDG_CONFIG_HOME="$work/config"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >jackd.log 2>&1 &
jack_pid=$!
trap 'kill "$jack_pid" 2>/dev/null; wait "$jack_pid" 2>/dev/null || true' EXIT
jack_wait -w -t 10 >/dev/null 2>&1 || { cat jackd.log; fail "the JACK dummy server did not start"; }

n=0
for line in "${lines[@]}"; do
  command="${line%%#*}"
  command="${command%"${command##*[![:space:]]}"}"
  n=$((n + 1))
  rm -rf run && cp -r files run
  rc=0
  if [[ $command == "qarven-host play"* && $command != *--seconds* ]]; then
    (cd run && exec "${interruptible[@]}" bash -c "$command") >"example-$n.log" 2>&1 &
    pid=$!
    jack_ports_up "$pid"
    sleep 1 # playing for a moment before the stop
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" || rc=$?
  else
    (cd run && bash -c "$command") >"example-$n.log" 2>&1 || rc=$?
  fi
  expect_clean "example-$n.log"
  [ "$rc" = 0 ] || { cat "example-$n.log"; fail "example '$command' exits $rc"; }
  # A one-file render leaves its output, a batch its folder.
  if [[ $command =~ ^qarven-host\ render\ [^-][^\ ]*\ ([^-][^\ ]*) ]]; then
    [ -s "run/${BASH_REMATCH[1]}" ] || [ -d "run/rendered" ] || fail "example '$command' left no ${BASH_REMATCH[1]}"
  fi
  echo "ok: $command"
done
echo "doc examples: ${#lines[@]} run"
