#!/usr/bin/env python3
"""Runs qarven-bench with the product, the frozen engine and silence interleaved
in one run, and prints the README's tables: medians of the repetitions and
their ratios (the product against the frozen engine, with the best kernels and,
where the processor has wider ones, with the baseline kernels; silence against
noise).

With --rounds N, it instead measures one rate and block (--cell RATE/BLOCK,
48000/512 by default) N times in a row, the frozen engine and each kernel path
within seconds of each other, and prints the median of each round's ratios:
the machine's speed drifts by minutes, which a ratio of medians taken over the
whole run does not cancel.

usage: benchmarks/compare.py [BENCH] [--repetitions N] [--rounds N [--cell RATE/BLOCK]]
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
        for block in (32, 512, 4096):
            print(f"| {rate} | {block} | " + cells(medians[(before, rate, block)], medians[(after, rate, block)], rate) + " |")


def rounds(bench, count, cell):
    """The frozen engine against each processing path in one cell, ratios per round."""
    ratios = {}
    for _ in range(count):
        out = subprocess.run(
            [bench, f"--benchmark_filter=^BM_(Frozen)?Processing(Baseline)?/rate:{cell.replace('/', '/block:')}/",
             "--benchmark_format=json"],
            check=True, capture_output=True, text=True).stdout
        times = {b["run_name"].split("/")[0]: b["ns_per_sample"] for b in json.loads(out)["benchmarks"]}
        for name, ns in times.items():
            if name != "BM_FrozenProcessing":
                ratios.setdefault(name, []).append(times["BM_FrozenProcessing"] / ns)
    rate, block = cell.split("/")
    print(f"{rate} Hz, blocks of {block}, {count} rounds: speed-up over the frozen engine, median (lowest to highest)")
    for name, values in sorted(ratios.items()):
        print(f"  {name}: {statistics.median(values):.2f} ({min(values):.2f} to {max(values):.2f})")


def main():
    args = sys.argv[1:]
    bench = args[0] if args and not args[0].startswith("--") else "build/benchmarks/qarven-bench"
    if "--rounds" in args:
        cell = args[args.index("--cell") + 1] if "--cell" in args else "48000/512"
        rounds(bench, int(args[args.index("--rounds") + 1]), cell)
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
