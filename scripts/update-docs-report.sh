#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Remakes the measured report the README shows: docs/report/ from
# `qarven-host analyze` on the release build, docs/report-page.png from a
# headless Chromium, and the demo's delay pictures docs/mode1..4-delay.png.
# Run after ./scripts/build.sh.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HOST="$ROOT/build/tools/qarven-host/qarven-host_artefacts/Release/qarven-host"
BUNDLE="$ROOT/build/QARVEN_artefacts/Release/VST3/QARVEN.vst3"
[ -x "$HOST" ] || { echo "build first: ./scripts/build.sh" >&2; exit 1; }

rm -rf "$ROOT/docs/report"
"$HOST" analyze "$ROOT/docs/report" --plugin "$BUNDLE"
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --virtual-time-budget=5000 \
  --window-size=1100,1400 --screenshot="$ROOT/docs/report-page.png" "file://$ROOT/docs/report/index.html" 2>/dev/null

demo="$(mktemp -d)"; trap 'rm -rf "$demo"' EXIT
"$HOST" demo "$demo" --plugin "$BUNDLE" >/dev/null
cp "$demo"/mode?-delay.png "$ROOT/docs/"
echo "updated docs/report, docs/report-page.png and docs/mode1..4-delay.png"
