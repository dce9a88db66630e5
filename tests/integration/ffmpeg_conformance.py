#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Every encoding ffmpeg writes in WAV, RF64, Wave64, CAF, AIFF, FLAC and Ogg
FLAC, mono and stereo, at three rates, written to a file and to a pipe, is
rendered with --off --float: the output's first frames must equal ffmpeg's
own decoding of the file (of its file-written twin where ffmpeg cannot read
back what it wrote to a pipe), sample for sample (bit for bit as 32-bit
floats), and the rest must be the tail's silence.

usage: ffmpeg_conformance.py HOST BUNDLE WORKDIR
"""
import array
import os
import shutil
import subprocess
import sys

from conformance import difference, render_folder

host, bundle, work = sys.argv[1:4]

# (container, codec, ffmpeg output options, extension)
INTEGER = ["pcm_u8", "pcm_s16le", "pcm_s24le", "pcm_s32le"]
FLOATS = ["pcm_f32le", "pcm_f64le"]
CASES = (
    [("wav", c, ["-f", "wav"], "wav") for c in INTEGER + FLOATS + ["pcm_mulaw", "pcm_alaw"]]
    + [("rf64", c, ["-f", "wav", "-rf64", "always"], "wav") for c in INTEGER + FLOATS]
    + [("w64", c, ["-f", "w64"], "w64") for c in INTEGER + FLOATS]
    + [("caf", c, ["-f", "caf"], "caf") for c in
       ["pcm_s8", "pcm_s16be", "pcm_s16le", "pcm_s24be", "pcm_s24le", "pcm_s32be", "pcm_s32le",
        "pcm_f32be", "pcm_f32le", "pcm_f64be", "pcm_f64le", "pcm_mulaw", "pcm_alaw", "alac"]]
    + [("aiff", c, ["-f", "aiff"], "aiff") for c in
       ["pcm_s8", "pcm_s16be", "pcm_s24be", "pcm_s32be", "pcm_f32be", "pcm_f64be", "pcm_mulaw", "pcm_alaw"]]
    + [("flac", "flac-s16", ["-c:a", "flac", "-sample_fmt", "s16", "-f", "flac"], "flac"),
       ("flac", "flac-s24", ["-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24", "-f", "flac"], "flac"),
       ("oggflac", "flac-s16", ["-c:a", "flac", "-sample_fmt", "s16", "-f", "ogg"], "oga"),
       ("oggflac", "flac-s24", ["-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24", "-f", "ogg"], "oga")]
)
RATES = [44100, 48000, 96000]


def ffmpeg(*args, **kw):
    return subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args], check=True, **kw)


def decode(path, check=True):
    """ffmpeg's decoding as 32-bit floats, interleaved (None if it fails and
    check is off)."""
    run = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "fatal", "-i", path,
                          "-f", "f32le", "-c:a", "pcm_f32le", "-"], check=check, stdout=subprocess.PIPE)
    return array.array("f", run.stdout) if run.returncode == 0 and run.stdout else None


shutil.rmtree(work, ignore_errors=True)
os.makedirs(f"{work}/in")
os.makedirs(f"{work}/sources")
# A tone per channel with a fast sweep on top, so that every bit of a sample
# takes part: 0.08 s at each rate, a multiple of 8 frames, so that no writer
# pads a chunk (a pad byte of 8-bit mono audio cannot be told from a frame
# where the size is open, or where ffmpeg counts Wave64's padding in it).
for rate in RATES:
    for channels in (1, 2):
        expr = "0.6*sin(2*PI*440*t)+0.3*sin(2*PI*3000*t*t*20)"
        if channels == 2:
            expr += "|0.45*sin(2*PI*660*t+1)-0.4*sin(2*PI*5000*t)"
        ffmpeg("-f", "lavfi", "-i", f"aevalsrc={expr}:s={rate}:d=0.08", "-c:a", "pcm_f64le",
               f"{work}/sources/{rate}-{channels}.wav")

cases = []
for n, (container, codec, options, ext) in enumerate(CASES):
    for channels in (1, 2):
        rate = RATES[(n + channels) % len(RATES)]
        source = f"{work}/sources/{rate}-{channels}.wav"
        codec_options = [] if codec.startswith("flac") else ["-c:a", codec]
        name = f"{container}-{codec}-{channels}ch-{rate}"
        file_twin = f"{work}/in/{name}-file.{ext}"
        ffmpeg("-i", source, *codec_options, *options, "-bitexact", file_twin)
        cases.append((f"{name}-file", file_twin, channels))
        # Where ffmpeg can write the encoding to a pipe (not ALAC in CAF).
        piped = f"{work}/in/{name}-pipe.{ext}"
        with open(piped, "wb") as out:
            written = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "quiet", "-i", source,
                                      *codec_options, *options, "-bitexact", "-"], stdout=out).returncode == 0
        if written:
            cases.append((f"{name}-pipe", piped, channels))
        else:
            os.remove(piped)

render_folder(host, bundle, f"{work}/in", f"{work}/out")

failures = []
for name, path, channels in cases:
    # ffmpeg's decoding of the file itself, or, where it cannot read back what
    # it wrote to a pipe, of the file-written twin.
    reference = decode(path, check=False) or decode(path.replace("-pipe.", "-file."))
    problem = difference(name, decode(f"{work}/out/{name}.wav"), reference, channels, "ffmpeg")
    if problem:
        failures.append(problem)
for f in failures:
    print("FAIL:", f)
if failures:
    sys.exit(f"FAIL: {len(failures)} of {len(cases)} renders differ from ffmpeg's decoding")
print(f"ffmpeg conformance: {len(cases)} files ({len(CASES)} encodings, mono and stereo, "
      f"written to a file and to a pipe) render exactly as ffmpeg decodes them")
