#!/usr/bin/env python3
"""Runs qarven-bench with the product, the frozen engine and silence interleaved
in one run, and prints the README's tables: medians of the repetitions and
their ratios (the product against the frozen engine, with the best kernels and,
where the processor has wider ones, with the baseline kernels; silence against
noise).

usage: benchmarks/compare.py [BENCH] [--repetitions N]
"""
import json
import subprocess
import sys


def table(medians, before, after, headings, cells):
    """One row per rate and block: the two benchmarks' medians and what cells makes of them."""
    print("| Rate (Hz) | Block | " + " | ".join(headings) + " |")
    print("|---" * (2 + len(headings)) + "|")
    for rate in (44100, 48000, 96000):
        for block in (32, 512, 4096):
            print(f"| {rate} | {block} | " + cells(medians[(before, rate, block)], medians[(after, rate, block)], rate) + " |")


def main():
    args = sys.argv[1:]
    bench = args[0] if args and not args[0].startswith("--") else "build/benchmarks/qarven-bench"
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
