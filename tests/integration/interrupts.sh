#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Ctrl-C (SIGINT) and SIGTERM stop every command at any moment: exit 130 (143
# for SIGTERM), nothing partial under an output's name, no temporary file left
# beside the outputs or in the temporary folder. Each case signals at a point
# the command is known to have reached, not after a guessed delay: at once
# (before JUCE has started or the plug-in has loaded), once a temporary file
# exists (mid-render), or while standard input is still open. A command
# started ignoring SIGINT keeps ignoring it, as a script's background job asks.
# usage: interrupts.sh HOST BUNDLE WORKDIR
. "$(dirname "$0")/lib.sh"
host="$1" bundle="$2" work="$3"
rm -rf "$work"; mkdir -p "$work"
cd "$work"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

"$host" signal in.wav --rate 44100 >/dev/null || fail "signal"

# stopped NAME SIGNAL RC PID: the command ended with RC, left no temporary file
# anywhere under the work folder, and TMPDIR is empty.
stopped() {
  local name="$1" signal="$2" expected="$3" pid="$4" rc=0
  kill "-$signal" "$pid" 2>/dev/null || true
  wait "$pid" || rc=$?
  [ "$rc" = "$expected" ] || { cat "log-$name.txt" >&2; fail "$name: $signal gave exit $rc, not $expected"; }
  local left
  left="$(find . -path ./tmp -prune -o \( -name '*_temp*' -o -name '*.qarven-input' \) -print; find tmp -mindepth 1)"
  [ -z "$left" ] || fail "$name: $signal left $left"
}

# At once: whatever the command was doing, it stops. The output is never there.
# The signal is pending when the host starts, before JUCE does.
for command in "render --plugin $bundle in.wav now.wav" "render --plugin $bundle in.wav --out-dir now-batch" \
               "demo --plugin $bundle now-demo" "analyze --plugin $bundle now-analyze" "signal now-signal.wav" \
               "state-check --plugin $bundle" "info --plugin $bundle"; do
  name="now-${command%% *}"
  # shellcheck disable=SC2086 # the command's words
  "${interrupted_at_start[@]}" "$host" $command >"log-$name.txt" 2>&1 &
  stopped "$name" INT 130 $!
done
for output in now.wav now-batch/in.wav now-signal.wav now-demo/mode1.wav now-analyze/index.html; do
  [ ! -e "$output" ] || fail "an interrupted command wrote $output"
done

# Mid-render, one file (SIGINT and SIGTERM) and a batch: block size 1 keeps
# them busy long after their temporary outputs appear.
"${interruptible[@]}" "$host" render --plugin "$bundle" in.wav mid.wav --block 1 >log-mid.txt 2>&1 &
pid=$!; wait_for 'mid_temp*'
stopped mid INT 130 $pid
[ "$(grep -c "qarven-host: interrupted; unfinished files removed" log-mid.txt)" = 1 ] || fail "not one notice of the interrupt"
[ ! -e mid.wav ] || fail "an interrupted render wrote mid.wav"

"${interruptible[@]}" "$host" render --plugin "$bundle" in.wav term.wav --block 1 >log-term.txt 2>&1 &
pid=$!; wait_for 'term_temp*'
stopped term TERM 143 $pid
[ "$(grep -c "qarven-host: terminated; unfinished files removed" log-term.txt)" = 1 ] || fail "not one notice of SIGTERM"

mkdir -p batch-in; cp in.wav batch-in/a.wav; cp in.wav batch-in/b.wav; cp in.wav batch-in/c.wav
"${interruptible[@]}" "$host" render --plugin "$bundle" batch-in --out-dir batch --jobs 2 --block 1 --format flac >log-batch.txt 2>&1 &
pid=$!; wait_for 'batch/*_temp*'
stopped batch INT 130 $pid

# Standard input still open: the render is spooling it when the signal comes.
mkfifo feed
"${interruptible[@]}" "$host" render --plugin "$bundle" - piped.wav >log-piped.txt 2>&1 <feed &
pid=$!
exec 3>feed
head -c 100000 in.wav >&3
wait_for 'tmp/*.qarven-input'
stopped piped INT 130 $pid
exec 3>&-
[ ! -e piped.wav ] || fail "an interrupted pipe render wrote piped.wav"

# The demo between two of its renders, the report while it measures.
"${interruptible[@]}" "$host" demo --plugin "$bundle" demo >log-demo.txt 2>&1 &
pid=$!; wait_for 'demo/mode2_temp*' 'demo/mode3.wav'
stopped demo INT 130 $pid
[ ! -e demo/mode1-delay.png ] || fail "the interrupted demo went on to its pictures"

"${interruptible[@]}" "$host" analyze --plugin "$bundle" report >log-report.txt 2>&1 &
pid=$!; wait_for report
sleep 0.5 # the analysis itself writes nothing until it is done
stopped report INT 130 $pid
[ ! -e report/index.html ] || fail "the interrupted report wrote its page"
# Started ignoring SIGINT (a plain background job of this script), it goes on.
"$host" render --plugin "$bundle" in.wav ignored.wav --block 8 >log-ignored.txt 2>&1 &
pid=$!; wait_for 'ignored_temp*' ignored.wav
kill -INT "$pid"
wait "$pid" || { cat log-ignored.txt; fail "a render started ignoring SIGINT was stopped by it"; }
[ -s ignored.wav ] || fail "a render started ignoring SIGINT wrote nothing"
echo "interrupts: ok"
