#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Live playing on JACK's dummy backend (a server of our own, under its own
# name, so nothing else is disturbed): the recording equals the offline render
# bit for bit, settings are restored and damaged ones ignored, errors are one
# line, and the pedal window opens under X.
# usage: play.sh HOST BUNDLE WORKDIR
. "$(dirname "$0")/lib.sh"
host="$1" bundle="$2" work="$3"
wav="$(cd "$(dirname "$0")" && pwd)/wavtool.py"
rm -rf "$work"; mkdir -p "$work"
cd "$work"

export JACK_DEFAULT_SERVER="qarven-test-$$"
export JACK_NO_AUDIO_RESERVATION=1
export XDG_CONFIG_HOME="$work/config"
state="$XDG_CONFIG_HOME/qarven/play-state.bin"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >jackd.log 2>&1 &
jack_pid=$!
trap 'kill "$jack_pid" 2>/dev/null; wait "$jack_pid" 2>/dev/null || true' EXIT
jack_wait -w -t 10 >/dev/null 2>&1 || { cat jackd.log; fail "the JACK dummy server did not start"; }

play() { "$host" play --plugin "$bundle" "$@"; }
latency_of() { sed -n 's/.*latency \([0-9]*\) samples;.*/\1/p' "$1"; }

"$host" signal signal.wav >/dev/null
"$host" render --plugin "$bundle" signal.wav offline.wav --float --block 512 >/dev/null 2>&1 || fail "render"

# Live equals offline: 3 s through JACK, aligned by the reported latency.
play --input signal.wav --record live.wav --seconds 3 --no-window --driver jack >log1.txt 2>&1 || { cat log1.txt; fail "play"; }
expect_clean log1.txt
grep -q "playing through JACK at 48000 Hz, blocks of 512" log1.txt || { cat log1.txt; fail "not on JACK at 48 kHz / 512"; }
# Xruns on a busy machine only delay callbacks; the file and the recording
# stay contiguous unless a FIFO ran dry or over.
grep -q "input underruns 0, recording blocks dropped 0" log1.txt || { cat log1.txt; fail "audio was lost"; }
latency="$(latency_of log1.txt)"
"$wav" aligned-equal live.wav offline.wav "$latency" || fail "the live recording differs from the offline render"
[ -f "$state" ] || fail "no state saved after a clean exit"

# From the device's input: our ports, connected to the system's.
# It plays until Ctrl-C, a clean stop, once all four connections are seen.
connected() {
  jack_lsp -c >ports.txt 2>/dev/null || return 1
  for pair in "qarven:in_1 system:capture_1" "qarven:in_2 system:capture_2" "qarven:out_1 system:playback_1" "qarven:out_2 system:playback_2"; do
    set -- $pair
    grep -A2 "^$1\$" ports.txt | grep -q "^ *$2\$" || return 1
  done
}
"${interruptible[@]}" "$host" play --plugin "$bundle" --no-window >log-ports.txt 2>&1 &
player=$!
for _ in $(seq 1200); do connected && break; kill -0 "$player" 2>/dev/null || break; sleep 0.05; done
connected || { cat ports.txt log-ports.txt; fail "qarven's ports are not connected to the system's"; }
kill -INT "$player"
wait "$player" || { cat log-ports.txt; fail "play from the device input"; }

# Settings: a saved state (mode 4, off, mix 37.5) is restored and kept.
"$host" state-check --plugin "$bundle" --save saved-state.bin >/dev/null || fail "state-check --save"
cp saved-state.bin "$state"
play --input signal.wav --record bypassed.wav --seconds 1 --no-window >log2.txt 2>&1 || { cat log2.txt; fail "play with a saved state"; }
grep -q "Mode 4, On Off, Mix 37.50" log2.txt || { cat log2.txt; fail "the saved settings were not restored"; }
# Off is a latency-compensated bypass: the recording is the input, delayed.
"$wav" aligned-equal bypassed.wav signal.wav "$(latency_of log2.txt)" || fail "the restored 'off' did not reach the audio"
play --input signal.wav --seconds 0.5 --no-window >log3.txt 2>&1 || fail "third run"
grep -q "Mode 4, On Off, Mix 37.50" log3.txt || fail "the settings were not kept for the next start"

# A damaged state file: a warning, then the defaults.
printf 'not a state' >"$state"
play --input signal.wav --seconds 0.5 --no-window >log4.txt 2>&1 || { cat log4.txt; fail "play with a damaged state"; }
grep -q "warning: ignoring the damaged state file" log4.txt || { cat log4.txt; fail "no warning for a damaged state"; }
grep -q "Mode 2, On On, Mix 50.00" log4.txt || { cat log4.txt; fail "not the defaults after a damaged state"; }

# Errors: one line, non-zero, and no state written by a failed start.
expect_error() {
  local name="$1"; shift
  local rc=0
  XDG_CONFIG_HOME="$work/fresh-config" "$@" >out.txt 2>err.txt || rc=$?
  [ "$rc" != 0 ] || fail "$name: exit code 0"
  [ "$(wc -l <err.txt)" = 1 ] || { cat err.txt; fail "$name: expected one error line"; }
  [ ! -e "$work/fresh-config/qarven/play-state.bin" ] || fail "$name: a failed start wrote a state file"
  echo "$name: $(cat err.txt)"
}
expect_error "no JACK server" env JACK_DEFAULT_SERVER=qarven-none-$$ "$host" play --plugin "$bundle" --driver jack --no-window --seconds 1
expect_error "missing input" "$host" play --plugin "$bundle" --input nothere.wav --no-window
expect_error "rate the device refuses" "$host" play --plugin "$bundle" --driver jack --rate 44100 --no-window --seconds 1
expect_error "unknown driver" "$host" play --plugin "$bundle" --driver pulse --no-window

# The pedal window, under X: titled QARVEN, open until Ctrl-C.
if [ -n "${DISPLAY:-}" ]; then
  "${interruptible[@]}" "$host" play --plugin "$bundle" --input signal.wav --loop --driver jack >log5.txt 2>&1 &
  player=$!
  for _ in $(seq 600); do xwininfo -root -tree 2>/dev/null | grep -q '"QARVEN"' && break; kill -0 "$player" 2>/dev/null || break; sleep 0.1; done
  xwininfo -root -tree | grep -q '"QARVEN"' || { cat log5.txt; fail "no window titled QARVEN"; }
  sleep 1 # for the picture only: the window paints itself after it is mapped
  import -window root -crop 330x648+0+0 play-window.png 2>/dev/null || fail "screenshot"
  kill -INT "$player"
  wait "$player" || { cat log5.txt; fail "play with the window"; }
  expect_clean log5.txt
else
  echo "play: no X display, window check skipped"
fi
echo "play: ok"
