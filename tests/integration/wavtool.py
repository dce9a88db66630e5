#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Reads the sample data of the WAV files the render tests compare.

  wavtool.py info FILE              -> "channels rate bits format frames"
  wavtool.py same-start A B         -> exit 0 when B begins with A's sample data
                                       byte for byte and the rest of B is silence
  wavtool.py differs A B            -> exit 0 when the two files' sample data differ
  wavtool.py aligned-equal A B N    -> exit 0 when A from frame N on equals B byte for
                                       byte, over the length both have
"""
import struct
import sys


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, align, bits = fmt
    if tag == 0xFFFE:  # extensible: the real format is in the sub-format GUID
        tag = struct.unpack("<H", data[data.index(b"fmt ") + 8 + 24:][:2])[0]
    return {"channels": channels, "rate": rate, "bits": bits,
            "format": "float" if tag == 3 else "pcm", "frames": len(samples) // align, "data": samples}


def main():
    cmd, *paths = sys.argv[1:]
    if cmd == "info":
        w = read(paths[0])
        print(w["channels"], w["rate"], w["bits"], w["format"], w["frames"])
    elif cmd == "same-start":
        a, b = read(paths[0]), read(paths[1])
        head = b["data"][:len(a["data"])]
        rest = b["data"][len(a["data"]):]
        sys.exit(0 if head == a["data"] and rest == bytes(len(rest)) else 1)
    elif cmd == "aligned-equal":
        a, b, skip = read(paths[0]), read(paths[1]), int(paths[2])
        if (a["channels"], a["bits"], a["format"]) != (b["channels"], b["bits"], b["format"]):
            sys.exit("the two files have different sample formats")
        align = a["channels"] * a["bits"] // 8
        length = min(a["frames"] - skip, b["frames"]) * align
        sys.exit(0 if length > 0 and a["data"][skip * align:skip * align + length] == b["data"][:length] else 1)
    elif cmd == "differs":
        sys.exit(0 if read(paths[0])["data"] != read(paths[1])["data"] else 1)
    else:
        sys.exit(f"unknown command {cmd}")


if __name__ == "__main__":
    main()
