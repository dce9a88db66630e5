#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Runs qarven-bench with the product, the frozen engine and silence interleaved
in one run, and prints the README's tables: medians of the repetitions and
their ratios (the product against the frozen engine, with the best kernels and,
where the processor has wider ones, with the baseline kernels, and with AVX2's
where it has AVX-512; silence against noise).

With --rounds N, it instead measures one rate and its blocks (--cell
RATE/BLOCK[,BLOCK...], 48000/512 by default) N times in a row, the frozen
engine and each kernel path within seconds of each other, and prints the
median of each round's ratios: the machine's speed drifts by minutes, which a
ratio of medians taken over the whole run does not cancel. --against OTHER
runs another build's benchmark in alternation with this one, round by round,
and adds this build's speed-up over it.

With --floor, it prints the wet path's serial floor (benchmarks/ChainFloor.cpp)
beside the wet path itself.

usage: benchmarks/compare.py [BENCH] [--repetitions N]
       benchmarks/compare.py [BENCH] --rounds N [--cell RATE/BLOCK[,BLOCK...]] [--against OTHER_BENCH]
       benchmarks/compare.py [BENCH] --floor
"""
import json
import statistics
import subprocess
import sys


def table(medians, before, after, headings, cells):
    """One row per rate and block: the two benchmarks' medians and what cells makes of them."""
    print("| Rate (Hz) | Block | " + " | ".join(headings) + " |")
    print("|---" * (2 + len(headings)) + "|")
    for rate in (44100, 48000, 96000):
        for block in (32, 64, 512, 4096):
            print(f"| {rate} | {block} | " + cells(medians[(before, rate, block)], medians[(after, rate, block)], rate) + " |")


def cells_once(bench, rate, blocks):
    """One run of the frozen engine and each processing path at one rate and the given blocks."""
    out = subprocess.run(
        [bench, f"--benchmark_filter=^BM_(Frozen)?Processing(Baseline|AVX2)?/rate:{rate}/block:({'|'.join(blocks)})/",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    return {(b["run_name"].split("/")[0], b["run_name"].split("/")[2].split(":")[1]): b["ns_per_sample"]
            for b in json.loads(out)["benchmarks"]}


def rounds(bench, count, cell, against):
    """The frozen engine against each processing path, ratios per round; with
    `against`, another build's benchmark run in alternation with this one."""
    rate, block_list = cell.split("/")
    blocks = block_list.split(",")
    ratios = {}
    for _ in range(count):
        runs = {"this build": cells_once(bench, rate, blocks)}
        if against:
            runs["other build"] = cells_once(against, rate, blocks)
        for build, times in runs.items():
            for (name, block), ns in times.items():
                if name != "BM_FrozenProcessing":
                    ratios.setdefault((block, f"{build}: {name} over the frozen engine"), []).append(
                        times[("BM_FrozenProcessing", block)] / ns)
        if against:
            for (name, block), ns in runs["this build"].items():
                if name != "BM_FrozenProcessing" and (name, block) in runs["other build"]:
                    ratios.setdefault((block, f"{name}: this build over the other"), []).append(
                        runs["other build"][(name, block)] / ns)
                # Where this build has wider kernels than AVX2 and the other
                # has none, its AVX2 kernels against the other's best.
                if name == "BM_ProcessingAVX2" and (name, block) not in runs["other build"]:
                    ratios.setdefault((block, "BM_ProcessingAVX2: this build over the other's BM_Processing"), []).append(
                        runs["other build"][("BM_Processing", block)] / ns)
    print(f"{rate} Hz, {count} rounds: speed-ups, median (lowest to highest)")
    for (block, what), values in sorted(ratios.items(), key=lambda kv: (int(kv[0][0]), kv[0][1])):
        print(f"  block {block}, {what}: {statistics.median(values):.2f} ({min(values):.2f} to {max(values):.2f})")


def floor(bench):
    """The wet path's serial floor beside the wet path itself, per oversampled stereo sample."""
    out = subprocess.run([bench, "--benchmark_filter=^BM_(Floor|WetPath)", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    ns = {b["run_name"]: b["ns_per_sample"] for b in json.loads(out)["benchmarks"] if b.get("aggregate_name") == "median"}
    floor_ns = ns["BM_FloorModulation"] + ns["BM_FloorChain"]
    print("Per oversampled stereo sample, medians of 3: " + ", ".join(f"{k[3:]} {v:.2f} ns" for k, v in ns.items()))
    print(f"Serial floor (modulation + chain) {floor_ns:.2f} ns; the wet path is {ns['BM_WetPath'] / floor_ns:.2f} times it "
          f"({ns['BM_WetPathBaseline'] / floor_ns:.2f} on the baseline kernels), kernels included")


def main():
    args = sys.argv[1:]
    bench = args[0] if args and not args[0].startswith("--") else "build/benchmarks/qarven-bench"
    if "--floor" in args:
        floor(bench)
        return
    if "--rounds" in args:
        cell = args[args.index("--cell") + 1] if "--cell" in args else "48000/512"
        against = args[args.index("--against") + 1] if "--against" in args else None
        rounds(bench, int(args[args.index("--rounds") + 1]), cell, against)
        return
    repetitions = int(args[args.index("--repetitions") + 1]) if "--repetitions" in args else 3
    out = subprocess.run(
        [bench, "--benchmark_filter=Processing|SilenceAfterTail", f"--benchmark_repetitions={repetitions}",
         "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    medians = {}
    rest = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name, rate, block = b["run_name"].split("/")[:3]
        medians[(name, int(rate.split(":")[1]), int(block.split(":")[1]))] = b["ns_per_sample"]
        if "seconds_to_rest" in b:
            rest[int(rate.split(":")[1])] = b["seconds_to_rest"]

    table(medians, "BM_FrozenProcessing", "BM_Processing",
          ("Frozen engine, ns per stereo sample", "Product, ns per stereo sample", "Product real-time factor", "Speed-up"),
          lambda old, new, rate: f"{old:.0f} | {new:.0f} | {1e9 / new / rate:.1f} | {old / new:.2f}")
    if any(key[0] == "BM_ProcessingBaseline" for key in medians):
        print()
        table(medians, "BM_FrozenProcessing", "BM_ProcessingBaseline",
              ("Frozen engine, ns per stereo sample", "Baseline kernels (SSE2), ns per stereo sample",
               "Baseline real-time factor", "Speed-up"),
              lambda old, new, rate: f"{old:.0f} | {new:.0f} | {1e9 / new / rate:.1f} | {old / new:.2f}")
    print()
    table(medians, "BM_Processing", "BM_SilenceAfterTail",
          ("Noise, ns per stereo sample", "Silence after the tail, ns per stereo sample", "Silence real-time factor",
           "Silence cheaper by"),
          lambda noise, silence, rate: f"{noise:.0f} | {silence:.1f} | {1e9 / silence / rate:.0f} | {noise / silence:.1f}x")
    print()
    print("Rest after the last sound: " + ", ".join(f"{r} Hz {rest[r]:.3f} s" for r in sorted(rest)))


if __name__ == "__main__":
    main()
