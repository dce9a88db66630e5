#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Offline rendering through the real plug-in: bypass is bit-exact, output is
# aligned, deterministic and independent of the block size, errors are clean.
# usage: render.sh HOST BUNDLE WORKDIR
. "$(dirname "$0")/lib.sh"
host="$1" bundle="$2" work="$3"
wav="$(cd "$(dirname "$0")" && pwd)/wavtool.py"
rm -rf "$work"; mkdir -p "$work"
cd "$work"

render() { "$host" render --plugin "$bundle" "$@"; }

"$host" signal in.wav --rate 44100 >/dev/null || fail "signal"
"$host" signal mono.wav --rate 44100 --mono >/dev/null || fail "mono signal"
read -r ch rate bits fmt frames < <("$wav" info in.wav)
tail=$(( (44100 + 9) / 10 ))

# Off: the input back bit for bit, latency compensated, then a silent tail.
render in.wav off.wav --off --float >log-off.txt 2>&1 || { cat log-off.txt; fail "render --off"; }
expect_clean log-off.txt
"$wav" same-start in.wav off.wav || fail "--off output is not the input followed by silence"
[ "$("$wav" info off.wav)" = "2 44100 32 float $((frames + tail))" ] || fail "--off output format: $("$wav" info off.wav)"

# On: input length plus the tail, the input's rate, and not the input.
render in.wav on.wav --mode 3 --mix 70 --float >log-on.txt 2>&1 || { cat log-on.txt; fail "render"; }
expect_clean log-on.txt
[ "$("$wav" info on.wav)" = "2 44100 32 float $((frames + tail))" ] || fail "output format: $("$wav" info on.wav)"
"$wav" differs in.wav on.wav || fail "the effect changed nothing"
render in.wav pcm.wav >/dev/null 2>&1 || fail "24-bit render"
[ "$("$wav" info pcm.wav)" = "2 44100 24 pcm $((frames + tail))" ] || fail "24-bit output format: $("$wav" info pcm.wav)"

# Same file twice gives identical files; block sizes 1, 64, 4096 agree.
render in.wav again.wav --mode 3 --mix 70 --float >/dev/null 2>&1 || fail "second render"
cmp -s on.wav again.wav || fail "two renders of the same file differ"
for block in 1 64 4096; do
  render in.wav "block$block.wav" --mode 3 --mix 70 --float --block "$block" >/dev/null 2>&1 || fail "block $block"
  cmp -s on.wav "block$block.wav" || fail "block size $block changes the output"
done
# A processor without AVX (emulated) runs the baseline kernels: the same file.
# (For an x86-64 host program only: the arm64 tree's is a wrapper round qemu.)
is_x86_64_program() { [ "$(od -An -c -N4 "$1" | tr -d ' ')" = 177ELF ] && [ "$(od -An -tx1 -j18 -N2 "$1" | tr -d ' ')" = 3e00 ]; }
if [ "${QARVEN_TEST_EMULATION:-1}" = 1 ] && is_x86_64_program "$host" && command -v qemu-x86_64-static >/dev/null; then
  qemu-x86_64-static -cpu Nehalem "$host" render --plugin "$bundle" in.wav kernels-baseline.wav --mode 3 --mix 70 --float \
    >/dev/null 2>&1 || fail "render on a processor without AVX"
  cmp -s on.wav kernels-baseline.wav || fail "the baseline kernels change the output"
fi

# Mono input is duplicated, and said so.
render mono.wav mono-out.wav --off --float >log-mono.txt 2>&1 || fail "mono render"
grep -q "mono input" log-mono.txt || fail "no notice for mono input"

# Errors: non-zero exit, one line, no output left behind, input untouched.
sum_before="$(md5sum in.wav)"
printf 'not audio' >garbage.wav
expect_error() {
  local name="$1"; shift
  local rc=0
  "$host" "$@" >out.txt 2>err.txt || rc=$?
  [ "$rc" != 0 ] || fail "$name: exit code 0"
  [ "$(wc -l <err.txt)" = 1 ] || { cat err.txt; fail "$name: expected one error line"; }
  [ ! -e bad.wav ] || fail "$name: left an output file"
  ls | grep -q '^temp_\|\.tmp' && fail "$name: left a temporary file"
  echo "$name: $(cat err.txt)"
}
expect_error "missing input" render --plugin "$bundle" nothere.wav bad.wav
expect_error "unreadable input" render --plugin "$bundle" garbage.wav bad.wav
grep -qx "qarven-host: garbage.wav: not an audio file QARVEN reads (WAV, AIFF, Wave64, CAF, FLAC, Ogg Vorbis, Ogg Opus, Ogg FLAC, MP3)" err.txt || fail "garbage.wav: refused without its reason"
expect_error "unknown option" render --plugin "$bundle" in.wav bad.wav --wobble
expect_error "mode out of range" render --plugin "$bundle" in.wav bad.wav --mode 5
expect_error "mix out of range" render --plugin "$bundle" in.wav bad.wav --mix 0.5
expect_error "mix not a number" render --plugin "$bundle" in.wav bad.wav --mix 5x
expect_error "block zero" render --plugin "$bundle" in.wav bad.wav --block 0
expect_error "output is input" render --plugin "$bundle" in.wav in.wav
expect_error "output is input by another name" render --plugin "$bundle" in.wav ./sub/../in.wav
# The output's extension names its format: one that cannot be written is
# refused, and nothing is left behind.
for ext in opus xyz; do
  expect_error "output .$ext refused" render --plugin "$bundle" in.wav "bad.$ext"
  [ ! -e "bad.$ext" ] || fail "a .$ext output was left behind"
done
expect_error "bundle missing" render --plugin "$work/none.vst3" in.wav bad.wav
mkdir -p notabundle.vst3
expect_error "bundle does not load" render --plugin notabundle.vst3 in.wav bad.wav
[ "$(md5sum in.wav)" = "$sum_before" ] || fail "the input file changed"

# "-" for standard input and output: the same bytes as the file-to-file
# render, whatever the format; only audio on standard output.
render in.wav file-out.wav --mode 3 --float >/dev/null 2>&1 || fail "file render"
cat in.wav | render - - --format wav --mode 3 --float >piped.wav 2>log-pipe.txt || { cat log-pipe.txt; fail "render - -"; }
expect_clean log-pipe.txt
cmp -s file-out.wav piped.wav || fail "a render through pipes differs from the file render"
grep -q "^wrote standard output: " log-pipe.txt || { cat log-pipe.txt; fail "no summary on standard error"; }
render in.wav in.flac --off >/dev/null 2>&1 || fail "FLAC render"
render in.flac file-out.flac --mode 2 >/dev/null 2>&1 || fail "FLAC file render"
cat in.flac | render - - --format flac --mode 2 >piped.flac 2>/dev/null || fail "FLAC through pipes"
cmp -s file-out.flac piped.flac || fail "FLAC through pipes differs from the file render"
# Ogg streams carry a random serial number: compared once decoded.
render in.wav - --format ogg --mode 2 <in.wav >piped.ogg 2>/dev/null || fail "Ogg to standard output"
render in.wav file-out.ogg --mode 2 >/dev/null 2>&1 || fail "Ogg file render"
render - piped-ogg.wav --off --float <piped.ogg >/dev/null 2>&1 || fail "Ogg from standard input"
render file-out.ogg file-ogg.wav --off --float >/dev/null 2>&1 || fail "Ogg file decode"
"$wav" same-start file-ogg.wav piped-ogg.wav || fail "Ogg through pipes decodes differently from the file render"

# A reader that stops early: one line, exit 1, no signal.
set +o pipefail
render in.wav - --format wav 2>err-pipe.txt | head -c 1000 >/dev/null
rc="${PIPESTATUS[0]}"
set -o pipefail
[ "$rc" = 1 ] || fail "a render whose reader went away exits $rc, not 1"
[ "$(grep -v '^rendering: \|: latency ' err-pipe.txt)" = "qarven-host: standard output was closed before all the audio was written" ] \
  || { cat err-pipe.txt; fail "no one-line reason for the closed pipe"; }

# What "-" cannot do: usage errors (exit 2), nothing written.
expect_usage() {
  local name="$1"; shift
  local rc=0
  "$host" "$@" >out.txt 2>err.txt </dev/null || rc=$?
  [ "$rc" = 2 ] || { cat err.txt; fail "$name: exit code $rc, not 2"; }
  [ ! -s out.txt ] || fail "$name: wrote to standard output"
  echo "$name: $(cat err.txt)"
}
expect_usage "standard output without --format" render --plugin "$bundle" in.wav -
expect_usage "--format with a named output" render --plugin "$bundle" in.wav out.wav --format flac
expect_usage "a batch from standard input" render --plugin "$bundle" - --out-dir batch
expect_usage "a batch into standard output" render --plugin "$bundle" in.wav --out-dir -
[ ! -e batch ] && [ ! -e out.wav ] || fail "a refused render wrote something"
# Standard input that is a terminal (script gives it one) is not waited on.
rc=0
script -qec "$host render --plugin $bundle - tty.wav" /dev/null </dev/null >tty.txt 2>&1 || rc=$?
[ "$rc" = 1 ] && grep -q "qarven-host: standard input is a terminal; pipe audio into it, or name a file" tty.txt \
  || { cat tty.txt; fail "a terminal on standard input: exit $rc"; }
[ ! -e tty.wav ] || fail "a render from a terminal wrote something"
# A closed standard stream is said to be closed; the files opened after it
# do not take its place (the summary would be written into the output).
rc=0; "$host" render --plugin "$bundle" - closed.wav --off <&- >closed.txt 2>&1 || rc=$?
[ "$rc" = 1 ] && grep -qx "qarven-host: standard input could not be read: it is closed" closed.txt \
  || { cat closed.txt; fail "a closed standard input: exit $rc"; }
rc=0; "$host" render --plugin "$bundle" in.wav - --format wav --off >&- 2>closed.txt || rc=$?
[ "$rc" = 1 ] && grep -qx "qarven-host: standard output could not be written: it is closed" closed.txt \
  || { cat closed.txt; fail "a closed standard output: exit $rc"; }
"$host" render --plugin "$bundle" in.wav closed-out.wav --off >&- 2>/dev/null || fail "a render to a file with standard output closed"
"$host" render --plugin "$bundle" closed-out.wav closed-back.wav --off >/dev/null 2>&1 \
  || fail "the render made with standard output closed does not read back (the summary went into it?)"

# Ctrl-C: exit 130, no temporary file, no output. Block size 1 makes it slow.
"${interruptible[@]}" "$host" render --plugin "$bundle" in.wav stopped.wav --block 1 >/dev/null 2>&1 &
pid=$!
wait_for 'stopped_temp*'
kill -INT "$pid"
rc=0; wait "$pid" || rc=$?
[ "$rc" = 130 ] || fail "an interrupted render exits $rc, not 130"
! ls | grep -q 'stopped' || fail "an interrupted render left $(ls | grep stopped)"
# A full disk: the render fails with the system's reason and exit status 1,
# and leaves nothing there. A 1 MiB tmpfs holds a tenth of the output
# (mounting needs root, which CI has; elsewhere the case is skipped).
mkdir -p full
if mount -t tmpfs -o size=1m qarven-full full 2>/dev/null; then
  trap 'umount "$work/full" 2>/dev/null || true' EXIT
  rc=0; render in.wav full/out.wav --float >log-full.txt 2>&1 || rc=$?
  { [ "$rc" = 1 ] && grep -q "No space left on device" log-full.txt; } || { cat log-full.txt; fail "a full disk: exit $rc"; }
  [ -z "$(ls -A full)" ] || fail "a full disk kept $(ls -A full)"
  umount full
else
  echo "render: the full-disk case needs root to mount a tmpfs; skipped"
fi
echo "render: ok"
