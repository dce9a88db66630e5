#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""A file's header cannot make a render cost more than its audio: tiny files
that claim extreme sample rates or channel counts are refused at once with
the range named, and the renderer's peak memory stays under its bound even
for the largest claims it accepts (768 kHz).

usage: header_claims.py HOST BUNDLE WORKDIR [BOUND_MB]
"""
import os
import resource
import shutil
import struct
import subprocess
import sys

host, bundle, work = sys.argv[1:4]
# The renderer's peak resident memory, whatever a header claims: the process
# with JUCE and the plug-in loaded, its blocks and the libraries' buffers
# (a sanitizer's build passes its own, larger bound).
BOUND_MB = int(sys.argv[4]) if len(sys.argv) > 4 else 256

W64 = {name: name.encode() + rest for name, rest in {
    "riff": bytes.fromhex("2e91cf11a5d628db04c10000"),
    "wave": bytes.fromhex("f3acd3118cd100c04f8edb8a"),
    "fmt ": bytes.fromhex("f3acd3118cd100c04f8edb8a"),
    "data": bytes.fromhex("f3acd3118cd100c04f8edb8a")}.items()}


def pcm(frames, channels):
    return bytes(2 * channels * frames)


def wav(rate, channels=2, frames=100):
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2 & 0xffffffff, channels * 2, 16)
    data = pcm(frames, channels)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def rf64(rate, channels=2, frames=100):
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2 & 0xffffffff, channels * 2, 16)
    data = pcm(frames, channels)
    ds64 = struct.pack("<QQQI", 0, len(data), frames, 0)
    body = (b"WAVE" + b"ds64" + struct.pack("<I", len(ds64)) + ds64 + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"data" + struct.pack("<I", 0xffffffff) + data)
    return b"RF64" + struct.pack("<I", 0xffffffff) + body


def w64(rate, channels=2, frames=100):
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2 & 0xffffffff, channels * 2, 16)
    data = pcm(frames, channels)
    chunks = W64["fmt "] + struct.pack("<Q", 24 + len(fmt)) + fmt + W64["data"] + struct.pack("<Q", 24 + len(data)) + data
    return W64["riff"] + struct.pack("<Q", 40 + len(chunks)) + W64["wave"] + chunks


def caf(rate, channels=2, frames=100):
    desc = struct.pack(">d4sIIIII", rate, b"lpcm", 0, 2 * channels, 1, channels, 16)
    data = pcm(frames, channels)
    return (b"caff" + struct.pack(">HH", 1, 0) + b"desc" + struct.pack(">q", len(desc)) + desc
            + b"data" + struct.pack(">q", 4 + len(data)) + bytes(4) + data)


def render(name, content):
    path = f"{work}/{name}"
    with open(path, "wb") as f:
        f.write(content)
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    result = subprocess.run([host, "render", "--plugin", bundle, path, f"{work}/out-{name}.wav", "--float"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    # ru_maxrss of the children is the largest so far: each check's own child
    # is only known to be under the bound when it raises the figure.
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return result.returncode, result.stderr.strip(), max(peak, before) // 1024


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []
largest = 0
RANGE = "QARVEN renders sample rates from 8 kHz to 768 kHz"
for make in (wav, rf64, w64, caf):
    kind = make.__name__
    for rate in (2**31 - 1, 100_000_000, 768_001, 7_999, 0):
        rc, err, peak = render(f"{kind}-{rate}", make(rate))
        largest = max(largest, peak)
        # libsndfile itself refuses a WAV header's rate of 0 as damaged.
        if rc != 1 or (RANGE not in err and not (rate == 0 and "damaged" in err)):
            failures.append(f"{kind} at {rate} Hz: exit {rc}, '{err}'")
    rc, err, peak = render(f"{kind}-channels", make(48000, channels=6))
    if rc != 1 or "only mono and stereo" not in err:
        failures.append(f"{kind} with 6 channels: exit {rc}, '{err}'")
    # The largest claim accepted renders: 100 frames plus the tail at 768 kHz.
    rc, err, peak = render(f"{kind}-768k", make(768_000))
    largest = max(largest, peak)
    if rc != 0:
        failures.append(f"{kind} at 768 kHz: exit {rc}, '{err}'")
if largest > BOUND_MB:
    failures.append(f"peak resident memory {largest} MB, over the bound of {BOUND_MB} MB")
for f in failures:
    print("FAIL:", f)
if failures:
    sys.exit(1)
print(f"header claims: every absurd rate and channel count refused; peak memory {largest} MB (bound {BOUND_MB} MB)")
