#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The main job on a fresh machine: set-up (only what the plug-in and the host
# tool need), build those two, install QARVEN.vst3 into ~/.vst3 (and
# qarven-host's bash completion), then run the demo through the installed
# plug-in.
# usage: scripts/install.sh [DEMO_OUTPUT_DIR]   (default: out/demo)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
DEMO_DIR="${1:-$ROOT/out/demo}"

./scripts/build.sh

BUNDLE="$ROOT/build/QARVEN_artefacts/Release/VST3/QARVEN.vst3"
TARGET="$HOME/.vst3/QARVEN.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$TARGET.new"
cp -R "$BUNDLE" "$TARGET.new"
rm -rf "$TARGET"
mv "$TARGET.new" "$TARGET"
echo "installed: $TARGET"

# The shell completion for qarven-host, where bash-completion looks for a
# user's own, when bash-completion is there to load it.
if [ -r /usr/share/bash-completion/bash_completion ]; then
  COMPLETIONS="${BASH_COMPLETION_USER_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/bash-completion}/completions"
  mkdir -p "$COMPLETIONS"
  cp "$ROOT/tools/qarven-host/completion/qarven-host.bash" "$COMPLETIONS/qarven-host"
  echo "installed: $COMPLETIONS/qarven-host"
fi

"$ROOT/build/tools/qarven-host/qarven-host_artefacts/Release/qarven-host" demo "$DEMO_DIR" --plugin "$TARGET"
