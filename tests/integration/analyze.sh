#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The measured report through the built bundle: every file written, the
# numbers agree with what the engine is built to do, and the page loads in a
# real browser with every picture.
# usage: analyze.sh HOST BUNDLE WORKDIR
. "$(dirname "$0")/lib.sh"
host="$1" bundle="$2" work="$3"
rm -rf "$work"; mkdir -p "$work"
cd "$work"

"$host" analyze report --plugin "$bundle" >log.txt 2>&1 || { cat log.txt; fail "analyze"; }
expect_clean log.txt
for f in response.png distortion.png modulation.png stereo.png report.json curves.csv index.html; do
  [ -s "report/$f" ] || fail "analyze did not write $f"
done
"$host" info --plugin "$bundle" >info.txt 2>&1 || fail "info"
reported="$(sed -n 's/^latency samples: \([0-9]*\)$/\1/p' info.txt)"
[ -n "$reported" ] || { cat info.txt; fail "info gives no latency"; }

python3 - report/report.json "$reported" <<'PY' || fail "report.json"
import json, sys
r = json.load(open(sys.argv[1]))
reported = int(sys.argv[2])
problems = []
def check(ok, what):
    if not ok:
        problems.append(what)

check(r["rate"] == 48000, f"rate {r['rate']}")
check(r["latency_samples"] == reported, f"latency {r['latency_samples']}, the host reports {reported}")
check(r["silence_in_gives_zero_out"] is True, "silence does not give zeros")
modes = r["modes"]
check([m["mode"] for m in modes] == [1, 2, 3, 4], "modes")

# The engine's delay is 5 ms plus depth times a sum of two oscillators
# weighted 0.85 and 0.15, so it stays within 5 +- depth and, over 40 s,
# swings at least 0.85 - 0.15 = 0.7 of the depth either way. The tolerance,
# 0.05 ms, covers the click method's resolution (the interpolated peak is
# good to a fifth of a sample, 0.004 ms at 48 kHz) and the wet filters' own
# group delay (about 0.03 ms), which adds to every value.
depth = [0.4, 0.8, 1.4, 2.2]
rate = [0.25, 0.4, 0.55, 0.8]
tolerance_ms = 0.05
ranges = []
for m, d, f in zip(modes, depth, rate):
    for side in ("left", "right"):
        c = m["delay_ms"][side]
        where = f"mode {m['mode']} {side}"
        check(c["min"] >= 5 - d - tolerance_ms and c["max"] <= 5 + d + tolerance_ms, f"{where}: {c['min']}..{c['max']} ms outside 5 +- {d}")
        check((c["max"] - c["min"]) / 2 >= 0.7 * d - tolerance_ms, f"{where}: swing {c['min']}..{c['max']} ms too small for depth {d}")
    ranges.append(m["delay_ms"]["left"]["max"] - m["delay_ms"]["left"]["min"])
    # Rates: a 40 s record resolves 0.025 Hz, and the refined peak is good to
    # a tenth of that, so 0.005 Hz on the rate and 0.02 on the ratio.
    left, right = m["delay_ms"]["left"]["rate_hz"], m["delay_ms"]["right"]["rate_hz"]
    check(abs(left - f) <= 0.005, f"mode {m['mode']}: left rate {left} Hz, built as {f}")
    check(abs(right / left - 1.17) <= 0.02, f"mode {m['mode']}: right/left rate {right / left:.4f}, built as 1.17")
check(ranges == sorted(ranges) and len(set(ranges)) == 4, f"delay ranges not growing from mode 1 to 4: {ranges}")

for m in modes:
    db = m["response_db"]
    where = f"mode {m['mode']}"
    check(abs(db["1000"] - db["100"]) <= 3 and abs(db["1000"]) <= 6, f"{where}: not near flat at 1 kHz: {db}")
    # One-pole lowpasses at 9 and 11 kHz: a clear fall by 10 kHz.
    check(db["10000"] <= db["1000"] - 3, f"{where}: no fall at 10 kHz: {db}")
    check(-120 < m["thd_n_db_at_minus12_dbfs"] < -20, f"{where}: THD+N {m['thd_n_db_at_minus12_dbfs']} dB")
    check(-1 <= m["stereo_correlation_mean"] < 1, f"{where}: correlation {m['stereo_correlation_mean']}")
check(modes[3]["stereo_correlation_mean"] < modes[0]["stereo_correlation_mean"], "mode 4 is not wider than mode 1")

for p in problems:
    print("report.json:", p)
sys.exit(1 if problems else 0)
PY

# The page in a headless browser: every picture loaded, nothing missing in
# the browser's log. The page marks <body> with the count of loaded pictures.
browser() {
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --virtual-time-budget=5000 \
    --enable-logging=stderr --v=0 "$@"
}
page_check() {
  local dir="$1" expected="$2"
  browser --dump-dom "file://$work/$dir/index.html" >"$dir.dom" 2>"$dir.log" || { cat "$dir.log"; fail "chromium on $dir"; }
  grep -q "data-images-loaded=\"$expected\"" "$dir.dom" || fail "$dir: pictures loaded: $(grep -o 'data-images-loaded="[^"]*"' "$dir.dom")"
}
page_check report 4/4
grep -E "ERR_FILE_NOT_FOUND|Failed to load resource|net::ERR" report.log && fail "the browser reports a missing resource"
browser --window-size=1100,3600 --screenshot="$work/report-page.png" "file://$work/report/index.html" >/dev/null 2>&1
[ -s report-page.png ] || fail "no screenshot"

# The check itself: a folder missing a picture is caught.
cp -r report broken && rm broken/stereo.png
page_check broken 3/4
grep -q "Missing picture: stereo.png" broken.dom || fail "the page does not say which picture is missing"
echo "analyze: ok"
