#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Batch rendering: a folder of mixed formats on two workers gives the same
# files as rendering them one by one, a broken file fails alone and is named,
# problems with the output names stop the batch before it starts, and Ctrl-C
# leaves no temporary files.
# usage: render_batch.sh HOST BUNDLE WORKDIR
. "$(dirname "$0")/lib.sh"
host="$1" bundle="$2" work="$3"
fixtures="$(cd "$(dirname "$0")/../fixtures" && pwd)"
rm -rf "$work"; mkdir -p "$work/in"
cd "$work"

render() { "$host" render --plugin "$bundle" "$@"; }
no_temporaries() { ! find "$@" -name '*_temp*' | grep -q .; }
# Ogg streams carry a random serial number, so they are compared decoded.
same_audio() {
  if [ "${1##*.}" = ogg ]; then
    render "$1" "$1.dec.wav" --off --float >/dev/null 2>&1 && render "$2" "$2.dec.wav" --off --float >/dev/null 2>&1 \
      && cmp -s "$1.dec.wav" "$2.dec.wav"
  else
    cmp -s "$1" "$2"
  fi
}

# Six inputs: WAV at 44.1 kHz, mono WAV at 48 kHz, FLAC, Ogg, a WAV header over
# garbage and random bytes that open with an MPEG frame header.
"$host" signal in/a.wav --rate 44100 >/dev/null
"$host" signal in/b.wav --mono >/dev/null
render in/a.wav in/c.flac --off --bits 16 >/dev/null 2>&1 || fail "making the FLAC input"
render in/b.wav in/d.ogg --off >/dev/null 2>&1 || fail "making the Ogg input"
printf 'RIFF....WAVEbroken' >in/e.wav
python3 -c 'import random, sys; r = random.Random(23); sys.stdout.buffer.write(bytes([0xff, 0xfb, 0x90, 0x64]) + bytes(r.randrange(256) for _ in range(2996)))' >in/f.wav
# Files are told by their bytes, not their names: FLAC named as no audio
# format (rendered, under its format's extension), a text file and the random
# bytes named .wav (skipped, and named). A FIFO is never opened (that would
# wait for a writer): skipped, and named.
cp in/c.flac in/g.take
echo "session notes" >in/notes.txt
mkfifo in/fifo.wav
# 20 GB of zeros (sparse, so it takes no room) named .mp3: told from a
# bounded prefix, skipped, and named.
truncate -s 20G in/zeros.mp3
opts=(--mode 3 --mix 70 --bits 24)

rc=0
render in --out-dir out2 --jobs 2 "${opts[@]}" >log2.txt 2>&1 || rc=$?
expect_clean log2.txt
[ "$rc" = 1 ] || { cat log2.txt; fail "a batch with a broken file exits $rc, not 1"; }
grep -qx "batch: 5 written, 1 failed, 4 skipped (not audio)" log2.txt || { cat log2.txt; fail "no honest summary"; }
grep -qx "skipped: $work/in/zeros.mp3: not an audio file QARVEN reads (WAV, AIFF, Wave64, CAF, FLAC, Ogg Vorbis, Ogg Opus, Ogg FLAC, MP3)" log2.txt \
  || { cat log2.txt; fail "the 20 GB of zeros are not skipped"; }
grep -qx "skipped: $work/in/fifo.wav: a FIFO, not a file to render" log2.txt || { cat log2.txt; fail "the FIFO is not named"; }
grep -qx "skipped: $work/in/notes.txt: not an audio file QARVEN reads (WAV, AIFF, Wave64, CAF, FLAC, Ogg Vorbis, Ogg Opus, Ogg FLAC, MP3)" log2.txt \
  || { cat log2.txt; fail "the skipped file is not named"; }
grep -q "^failed: $work/in/e.wav: damaged WAV file" log2.txt || { cat log2.txt; fail "the broken file is not named"; }
grep -qx "skipped: $work/in/f.wav: not an audio file QARVEN reads (WAV, AIFF, Wave64, CAF, FLAC, Ogg Vorbis, Ogg Opus, Ogg FLAC, MP3)" log2.txt \
  || { cat log2.txt; fail "the random bytes named .wav are not skipped by name"; }
[ "$(ls out2 | sort | tr '\n' ' ')" = "a.wav b.wav c.flac d.ogg g.flac " ] || fail "outputs: $(ls out2)"
cmp -s out2/c.flac out2/g.flac || fail "the FLAC named .take renders other than the same file named .flac"
grep -q "^rendering: 6/6 files" log2.txt || { cat log2.txt; fail "no final progress line"; }
[ "$(grep -c '^rendering:' log2.txt)" -le 11 ] || fail "a log gets more than one progress line per 10 %"
no_temporaries out2 || fail "temporary files left by the batch"

# The same as one worker, and as each file rendered on its own.
render in/a.wav in/b.wav in/c.flac in/d.ogg --out-dir out1 --jobs 1 "${opts[@]}" >log1.txt 2>&1 || { cat log1.txt; fail "batch --jobs 1"; }
mkdir -p single
for f in a.wav b.wav c.flac d.ogg; do
  render "in/$f" "single/$f" "${opts[@]}" >/dev/null 2>&1 || fail "single render of $f"
  same_audio "out2/$f" "out1/$f" || fail "$f differs between --jobs 2 and --jobs 1"
  same_audio "out2/$f" "single/$f" || fail "$f differs between the batch and a single render"
done

# --format, and outputs that exist: refused without --overwrite, replaced with it.
render in/a.wav in/b.wav --out-dir out2 --format flac >log.txt 2>&1 || fail "--format flac"
[ -f out2/a.flac ] && [ -f out2/b.flac ] || fail "--format flac wrote $(ls out2)"
before="$(md5sum out2/a.wav)"
rc=0; render in/a.wav --out-dir out2 --mode 1 >err.txt 2>&1 || rc=$?
[ "$rc" = 1 ] && grep -q "exist already.*--overwrite" err.txt || { cat err.txt; fail "an existing output is not refused"; }
[ "$(md5sum out2/a.wav)" = "$before" ] || fail "an existing output was changed without --overwrite"
render in/a.wav --out-dir out2 --mode 1 --overwrite >/dev/null 2>&1 || fail "--overwrite"
[ "$(md5sum out2/a.wav)" != "$before" ] || fail "--overwrite did not replace the output"

# Refused before anything starts: one line, no output folder made.
expect_refused() {
  local name="$1" pattern="$2"; shift 2
  local rc=0
  render "$@" >out.txt 2>err.txt || rc=$?
  [ "$rc" != 0 ] || fail "$name: exit code 0"
  [ "$(wc -l <err.txt)" = 1 ] && grep -q -- "$pattern" err.txt || { cat err.txt; fail "$name: expected one line saying '$pattern'"; }
  [ ! -e refused ] || fail "$name: wrote into the output folder"
  echo "$name: $(cat err.txt)"
}
mkdir -p other && cp in/a.wav other/a.wav
cp "$fixtures/tone.mp3" in-mp3.mp3
expect_refused "name clash" "would both write" in/a.wav other/a.wav --out-dir refused
cp in/a.wav other/c.wav
expect_refused "clash by --format" "would both write" in/c.flac other/c.wav --out-dir refused --format wav
cp in/a.wav in-odd.wave
expect_refused "an extension that cannot be written" "unsupported output extension '.wave'.*--format" in-odd.wave --out-dir refused
expect_refused "output replaces input" "would replace" in/a.wav --out-dir in --overwrite
expect_refused "32-bit FLAC" "FLAC takes --bits 16 or 24" in/a.wav --out-dir refused --format flac --float
mkdir -p empty
expect_refused "no audio files" "no audio files" empty --out-dir refused
render in-mp3.mp3 --out-dir mp3out --format wav >/dev/null 2>&1 || fail "an MP3 input with --format wav"

# Ctrl-C: workers stop and unfinished outputs leave no temporary files.
# Block size 1 makes each file slow enough to be caught half-way.
"${interruptible[@]}" "$host" render --plugin "$bundle" in/a.wav in/b.wav other/c.wav --out-dir stopped --jobs 2 --block 1 --format flac >log-int.txt 2>&1 &
pid=$!
wait_for 'stopped/*_temp*'
kill -INT "$pid"
rc=0; wait "$pid" || rc=$?
[ "$rc" = 130 ] || { cat log-int.txt; fail "an interrupted batch exits $rc, not 130"; }
grep -q "interrupted" log-int.txt || fail "no notice of the interrupt"
no_temporaries stopped || fail "temporary files left after Ctrl-C: $(ls stopped)"
echo "render batch: ok"
