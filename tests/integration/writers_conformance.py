#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Files as other writers make them: sox, libsndfile, scipy, ecasound, the
reference FLAC encoder, oggenc, lame and opusenc, in their encodings, and as
files travel: joined end to end, with tags or padding around the audio, with
short last blocks. Each is
rendered with --off --float, and its first frames must equal the writer's own
reference decoder sample for sample (sox, flac -d, oggdec at its 16 bits,
mpg123, opusdec), the rest the tail's silence. Joined files equal their parts
decoded one by one. Files that cannot be read as meant must be refused with
the reason given here.

usage: writers_conformance.py HOST BUNDLE WORKDIR
"""
import array
import os
import shutil
import struct
import subprocess
import sys

from conformance import difference, render_folder

host, bundle, work = sys.argv[1:4]
shutil.rmtree(work, ignore_errors=True)
for d in ("src", "in", "ref", "out"):
    os.makedirs(f"{work}/{d}")


def run(*args, **kw):
    return subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def source(rate, channels, seconds=0.3):
    """A tone per channel with a sweep on top, as 32-bit float WAV."""
    path = f"{work}/src/{rate}-{channels}-{seconds}.wav"
    if not os.path.exists(path):
        run("sox", "-n", "-r", str(rate), "-c", str(channels), "-e", "floating-point", "-b", "32", path,
            "synth", str(seconds), "sine", "440", "sine", "660", "gain", "-8")
    return path


def read_wav(path):
    """Interleaved samples of a WAV file (PCM 16, float 32) as floats, and its channels."""
    data = open(path, "rb").read()
    position, fmt, channels, bits, samples = 12, 1, 2, 16, b""
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            fmt, channels = struct.unpack("<HH", body[:4])
            bits = struct.unpack("<H", body[14:16])[0]
            if fmt == 0xFFFE:
                fmt = struct.unpack("<H", body[24:26])[0]
        elif chunk == b"data":
            samples = body
        position += 8 + size + (size & 1)
    if fmt == 3 and bits == 32:
        return array.array("f", samples), channels
    if fmt == 1 and bits == 16:
        return array.array("f", (v / 32768.0 for v in array.array("h", samples))), channels
    sys.exit(f"FAIL: {path}: a reference in format {fmt}, {bits} bits")


def as16(samples):
    """Our floats as a 16-bit decoder gives them: rounded to the nearest step."""
    return array.array("f", (max(-32768, min(32767, round(v * 32768.0))) / 32768.0 for v in samples))


# name -> (input file, reference WAV files joined in order, reference is 16-bit)
cases = {}
refusals = {}


def add(name, path, references, sixteen=False):
    cases[name] = (path, references, sixteen, None)


# sox: PCM, float, companded and block codecs in WAV; AIFF, AIFF-C, CAF, Wave64.
SOX = [("wav", ["-e", "signed", "-b", "16"]), ("wav", ["-e", "signed", "-b", "24"]),
       ("wav", ["-e", "signed", "-b", "32"]), ("wav", ["-e", "unsigned", "-b", "8"]),
       ("wav", ["-e", "floating-point", "-b", "32"]), ("wav", ["-e", "floating-point", "-b", "64"]),
       ("wav", ["-e", "a-law"]), ("wav", ["-e", "u-law"]), ("wav", ["-e", "ima-adpcm"]),
       ("wav", ["-e", "ms-adpcm"]), ("aiff", ["-e", "signed", "-b", "16"]), ("aiff", ["-e", "signed", "-b", "24"]),
       ("aifc", ["-e", "floating-point", "-b", "32"]), ("caf", ["-e", "signed", "-b", "16"]),
       ("caf", ["-e", "floating-point", "-b", "32"]), ("w64", ["-e", "signed", "-b", "16"])]
for n, (ext, options) in enumerate(SOX):
    for channels in (1, 2):
        rate = (44100, 48000, 96000)[(n + channels) % 3]
        name = f"sox-{ext}-{'-'.join(options[1::2])}-{channels}ch"
        path = f"{work}/in/{name}.{ext}"
        run("sox", source(rate, channels), *options, path)
        ref = f"{work}/ref/{name}.wav"
        if ext == "caf" and "floating-point" in options:
            # sox scales the float CAF it reads by the peak chunk it wrote
            # (2.6x here); ffmpeg and the samples written agree.
            run("ffmpeg", "-nostdin", "-v", "error", "-i", path, "-c:a", "pcm_f32le", ref)
        else:
            run("sox", path, "-e", "floating-point", "-b", "32", ref)
        add(name, path, [ref])
        if "adpcm" in options[1]:
            # sox decodes the last block whole; its fact chunk says where the audio ends.
            data = open(path, "rb").read()
            fact = struct.unpack("<I", data[data.find(b"fact") + 8:][:4])[0]
            cases[name] = (path, [ref], False, fact)
# GSM 6.10 at its one rate, mono: 13 blocks and a pad byte.
run("sox", source(8000, 1, 0.52), "-e", "gsm-full-rate", f"{work}/in/sox-gsm.wav")
run("sox", f"{work}/in/sox-gsm.wav", "-e", "floating-point", "-b", "32", f"{work}/ref/sox-gsm.wav")
add("sox-gsm", f"{work}/in/sox-gsm.wav", [f"{work}/ref/sox-gsm.wav"])
# ADPCM whose last block is short: the data cut inside it, fact set to the frames left.
for codec, framesIn in (("ima-adpcm", lambda rest, ch: 1 + 8 * ((rest - 4 * ch) // (4 * ch))),
                        ("ms-adpcm", lambda rest, ch: 2 + (rest - 7 * ch) * 2 // ch)):
    whole = f"{work}/src/{codec}.wav"
    run("sox", source(44100, 2), "-e", codec, whole)
    data = bytearray(open(whole, "rb").read())
    at, fact = data.find(b"data"), data.find(b"fact")
    align = struct.unpack("<H", data[32:34])[0]
    size = struct.unpack("<I", data[at + 4:at + 8])[0]
    per_block = struct.unpack("<H", data[38:40])[0]
    blocks, rest = size // align - 1, align // 3
    data[at + 4:at + 8] = struct.pack("<I", blocks * align + rest)
    data[fact + 8:fact + 12] = struct.pack("<I", blocks * per_block + framesIn(rest, 2))
    data = data[:at + 8 + blocks * align + rest]
    data[4:8] = struct.pack("<I", len(data) - 8)
    path = f"{work}/in/short-block-{codec}.wav"
    open(path, "wb").write(data)
    run("sox", path, "-e", "floating-point", "-b", "32", f"{work}/ref/short-block-{codec}.wav")
    add(f"short-block-{codec}", path, [f"{work}/ref/short-block-{codec}.wav"])

# libsndfile as a writer (sndfile-convert). Its stereo IMA ADPCM counts the
# frames per channel in its fact chunk (half of them); libsndfile, sox and
# ffmpeg read such a file whole, and so must we. sox is the reference here:
# sndfile-convert's own float output is scaled to the peak.
for channels in (1, 2):
    name = f"sndfile-ima-adpcm-{channels}ch"
    path = f"{work}/in/{name}.wav"
    run("sndfile-convert", "-ima-adpcm", source(44100, channels, 1.018), path)
    run("sox", path, "-e", "floating-point", "-b", "32", f"{work}/ref/{name}.wav")
    add(name, path, [f"{work}/ref/{name}.wav"])

# scipy.io.wavfile: plain PCM headers, and a float format with a fact chunk
# before the data; sox is the reference.
from scipy.io import wavfile  # noqa: E402 (a test package, needed only here)

rate, tones = wavfile.read(source(44100, 2))
SCALE = {"uint8": None, "int16": 32767, "int32": 2 ** 31 - 1, "float32": 1, "float64": 1, "int64": 2 ** 63 - 1}
for kind, scale in SCALE.items():
    for channels in (1, 2):
        name = f"scipy-{kind}-{channels}ch"
        path = f"{work}/in/{name}.wav"
        samples = tones if channels == 2 else tones[:, 0].copy()
        if scale is None:
            samples = (samples * 127 + 128).round().astype(kind)
        elif kind.startswith("int"):
            samples = (samples.astype("float64") * scale).round().astype(kind)
        wavfile.write(path, rate, samples.astype(kind))
        if kind == "int64":
            refusals[f"{name}.wav"] = (path, "WAV file in an unsupported encoding (format tag 0x0001, 64-bit integers)")
            continue
        run("sox", path, "-e", "floating-point", "-b", "32", f"{work}/ref/{name}.wav")
        add(name, path, [f"{work}/ref/{name}.wav"])

# ecasound's own RIFF writer, at each of its sample formats.
for n, sample_format in enumerate(["u8", "s16_le", "s24_le", "s32_le", "f32_le"]):
    rate = (44100, 48000)[n % 2]
    name = f"ecasound-{sample_format}"
    path = f"{work}/in/{name}.wav"
    run("ecasound", "-q", f"-f:{sample_format},2,{rate}", "-i", source(rate, 2), "-o", path)
    run("sox", path, "-e", "floating-point", "-b", "32", f"{work}/ref/{name}.wav")
    add(name, path, [f"{work}/ref/{name}.wav"])

# The reference FLAC encoder, native and in Ogg, at its levels and sizes.
for n, (options, bits) in enumerate([(["-0"], 16), (["-5"], 24), (["-8"], 16), (["-5", "--blocksize=16"], 16),
                                     (["-8", "--lax", "--blocksize=65535"], 24), (["-5", "--ogg"], 16)]):
    for channels in (1, 2):
        rate = (44100, 48000, 96000)[(n + channels) % 3]
        name = f"flac-{'-'.join(o.strip('-') for o in options)}-{bits}-{channels}ch"
        wav = f"{work}/src/{name}.wav"
        run("sox", source(rate, channels), "-b", str(bits), "-e", "signed", wav)
        path = f"{work}/in/{name}.{'oga' if '--ogg' in options else 'flac'}"
        run("flac", "--silent", *options, "-o", path, wav)
        ref = f"{work}/ref/{name}.wav"
        run("flac", "--silent", "-d", *(["--ogg"] if "--ogg" in options else []), "-o", ref, path)
        run("sox", ref, "-e", "floating-point", "-b", "32", ref + ".f.wav")
        add(name, path, [ref + ".f.wav"])

# oggenc across its qualities; oggdec decodes at 16 bits.
for n, quality in enumerate(["-1", "3", "10"]):
    for channels in (1, 2):
        rate = (44100, 48000)[(n + channels) % 2]
        name = f"oggenc-q{quality}-{channels}ch"
        path = f"{work}/in/{name}.ogg"
        run("oggenc", "--quiet", "-q", quality, "-o", path, source(rate, channels))
        run("oggdec", "--quiet", "-b", "16", "-o", f"{work}/ref/{name}.wav", path)
        add(name, path, [f"{work}/ref/{name}.wav"], sixteen=True)

# lame in constant, variable and average bit rates; mpg123 decodes as libsndfile does.
for n, options in enumerate([["--cbr", "-b", "128"], ["-V", "2"], ["--abr", "96"], ["-t", "--cbr", "-b", "128"]]):
    for channels in (1, 2):
        rate = (44100, 48000)[(n + channels) % 2]
        name = f"lame-{'-'.join(o.strip('-') for o in options)}-{channels}ch"
        wav = f"{work}/src/{name}.wav"
        run("sox", source(rate, channels), "-b", "16", "-e", "signed", wav)
        path = f"{work}/in/{name}.mp3"
        run("lame", "--quiet", *options, wav, path)
        run("mpg123", "-q", "-e", "f32", "-w", f"{work}/ref/{name}.wav", path)
        add(name, path, [f"{work}/ref/{name}.wav"])
# lame --nogap: consecutive files without a length header, each beginning
# with the last one's bit reservoir; the second's size puts libsndfile's
# estimate of its length short of its last frame.
for n, tone in enumerate(["440", "660"]):
    run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", f"{work}/src/nogap-{n}.wav", "synth", "1.0449", "sine", tone, "gain", "-8")
run("lame", "--quiet", "--nogap", f"{work}/src/nogap-0.wav", f"{work}/src/nogap-1.wav")
for n in range(2):
    name = f"lame-nogap-{n}"
    os.rename(f"{work}/src/nogap-{n}.mp3", f"{work}/in/{name}.mp3")
    run("mpg123", "-q", "-e", "f32", "-w", f"{work}/ref/{name}.wav", f"{work}/in/{name}.mp3")
    add(name, f"{work}/in/{name}.mp3", [f"{work}/ref/{name}.wav"])

# GStreamer's lamemp3enc ! xingmux ! id3v2mux, whose Xing header counts the
# Xing frame itself (committed fixtures: GStreamer is not a test package).
# And its opusenc ! oggmux from a source whose time starts at 1 s: granule
# positions from above zero, over several pages and in one page that ends
# the stream; opusdec takes the pre-skip off the start.
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "encodings")
for name, decode in [("gstreamer-xing.mp3", ["mpg123", "-q", "-e", "f32", "-w"]),
                     ("gstreamer-offset.opus", ["opusdec", "--quiet", "--float", "--rate", "48000"]),
                     ("gstreamer-one-page.opus", ["opusdec", "--quiet", "--float", "--rate", "48000"])]:
    stem = name.rsplit(".", 1)[0]
    shutil.copy(os.path.join(FIXTURES, name), f"{work}/in/{name}")
    if decode[0] == "mpg123":
        run(*decode, f"{work}/ref/{stem}.wav", f"{work}/in/{name}")
    else:
        run(*decode, f"{work}/in/{name}", f"{work}/ref/{stem}.wav")
    add(stem, f"{work}/in/{name}", [f"{work}/ref/{stem}.wav"])

# opusenc at two bit rates, from 44.1 and 48 kHz; opusdec decodes at 48 kHz.
for n, bitrate in enumerate(["32", "128"]):
    for channels in (1, 2):
        rate = (44100, 48000)[(n + channels) % 2]
        name = f"opusenc-{bitrate}k-{channels}ch"
        path = f"{work}/in/{name}.opus"
        run("opusenc", "--quiet", "--bitrate", bitrate, source(rate, channels), path)
        run("opusdec", "--quiet", "--float", "--rate", "48000", path, f"{work}/ref/{name}.wav")
        add(name, path, [f"{work}/ref/{name}.wav"])


def join(name, parts, extension, between=b""):
    path = f"{work}/in/{name}.{extension}"
    with open(path, "wb") as out:
        for i, part in enumerate(parts):
            out.write((between if i else b"") + open(cases[part][0], "rb").read())
    return path


# Joined end to end: each part as the file it was.
for name, parts, ext in [("joined-vorbis", ["oggenc-q-1-2ch", "oggenc-q10-2ch"], "ogg"),
                         ("joined-opus", ["opusenc-32k-2ch", "opusenc-128k-2ch"], "opus"),
                         ("joined-oggflac", ["flac-5-ogg-16-2ch", "flac-5-ogg-16-2ch"], "oga"),
                         ("joined-mp3", ["lame-cbr-b-128-1ch", "lame-abr-96-1ch"], "mp3"),
                         # the second without a length header (lame -t): it starts after the frames the first's counts
                         ("joined-mp3-headerless", ["lame-V-2-1ch", "lame-t-cbr-b-128-1ch"], "mp3")]:
    assert all(cases[p][0] for p in parts)
    add(name, join(name, parts, ext), [r for p in parts for r in cases[p][1]], cases[parts[0]][2])
# Tags and padding around the audio, as taggers and players leave them.
around = {"ogg-id3v1": ("oggenc-q3-2ch", "ogg", b"", b"TAG" + bytes(125)),
          "flac-zeros": ("flac-5-24-1ch", "flac", b"", bytes(4096)),
          "flac-ape": ("flac-5-24-1ch", "flac", b"", b"APETAGEX" + struct.pack("<IIII", 2000, 32, 0, 0) + bytes(16)),
          "mp3-zeros-first": ("lame-V-2-2ch", "mp3", bytes(100000), b""),
          "mp3-zeros-after": ("lame-t-cbr-b-128-2ch", "mp3", b"", bytes(8192)),
          "mp3-two-id3v2": ("lame-V-2-2ch", "mp3", (b"ID3\3\0\0\0\0\0\x14" + bytes(20)) * 2, b"")}
for name, (base, ext, before, after) in around.items():
    path = f"{work}/in/{name}.{ext}"
    open(path, "wb").write(before + open(cases[base][0], "rb").read() + after)
    add(name, path, cases[base][1], cases[base][2])

# What cannot be read as one or whole: links at different rates, joined native FLAC streams.
refusals["joined-rates.ogg"] = (join("joined-rates", ["oggenc-q3-1ch", "oggenc-q-1-1ch"], "ogg"),
                                "chained Ogg Vorbis file: link 2 is at")
refusals["joined-rates.mp3"] = (join("joined-rates", ["lame-cbr-b-128-1ch", "lame-V-2-1ch"], "mp3"),
                                "joined MP3 file: part 2 is at")
# Two native FLAC streams end to end: flac stops with an error, ffmpeg and sox
# read a part; no decoder takes them as one.
refusals["joined-flac.flac"] = (join("joined-flac", ["flac-5-24-1ch", "flac-5-24-1ch"], "flac"),
                                "joined FLAC streams: another FLAC stream follows this one's")
# MP3 in WAV at a bit rate that varies (ffmpeg's libmp3lame with -q:a or
# -abr): libsndfile stops where it estimates the end, as in a headerless MP3.
for name, options in [("wav-mp3-vbr", ["-q:a", "2"]), ("wav-mp3-abr", ["-abr", "1", "-b:a", "128k"])]:
    run("ffmpeg", "-nostdin", "-y", "-i", source(44100, 2), "-c:a", "libmp3lame", *options, "-f", "wav", f"{work}/in/{name}.wav")
    refusals[f"{name}.wav"] = (f"{work}/in/{name}.wav", "WAV file in an unsupported form: its MPEG audio's bit rate varies")
for name, (path, reason) in refusals.items():
    os.rename(path, path.replace("/in/", "/src/"))
    refusals[name] = (path.replace("/in/", "/src/"), reason)

render_folder(host, bundle, f"{work}/in", f"{work}/out")

failures = []
for name, (path, references, sixteen, length) in cases.items():
    expected, channels = array.array("f"), 0
    for reference in references:
        samples, channels = read_wav(reference)
        expected.extend(samples)
    if length is not None:
        expected = expected[:length * channels]
    rendered, _ = read_wav(f"{work}/out/{name}.wav")
    problem = difference(name, rendered, expected, channels, "its reference", as16 if sixteen else (lambda samples: samples))
    if problem:
        failures.append(problem)
for name, (path, reason) in refusals.items():
    run_ = subprocess.run([host, "render", "--plugin", bundle, path, f"{work}/out/{name}.wav", "--off"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run_.returncode != 1 or reason not in run_.stdout:
        failures.append(f"{name}: exit {run_.returncode}, said {run_.stdout.strip()!r}; wanted the refusal {reason!r}")
for f in failures:
    print("FAIL:", f)
if failures:
    sys.exit(f"FAIL: {len(failures)} of {len(cases) + len(refusals)} files are not read as their writers meant")
# Each file by the writer that made its audio.
WRITER = {"sox": "sox", "short": "sox", "sndfile": "libsndfile", "flac": "flac", "oggenc": "oggenc", "lame": "lame", "opusenc": "opusenc",
          "joined-vorbis": "oggenc", "joined-opus": "opusenc", "joined-oggflac": "flac", "joined-mp3": "lame", "joined-mp3-headerless": "lame",
          "ogg": "oggenc", "mp3": "lame", "gstreamer": "GStreamer", "scipy": "scipy", "ecasound": "ecasound"}
writers = {}
for name in cases:
    writer = WRITER.get("-".join(name.split("-")[:2]), WRITER.get(name.split("-")[0]))
    writers[writer] = writers.get(writer, 0) + 1
print(f"writers conformance: {len(cases)} files render exactly as their reference decoders decode them "
      f"({', '.join(f'{k} {v}' for k, v in sorted(writers.items()))}); {len(refusals)} refused with their reasons")
