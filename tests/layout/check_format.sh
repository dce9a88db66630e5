#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Every C++ file of ours is as .clang-format lays it out. The layout is
# clang-format 14's (Debian 12's); another version breaks some lines
# elsewhere, so there the check is skipped (exit 77) and says so.
# usage: check_format.sh ROOT
set -euo pipefail
root="${1:?usage: check_format.sh ROOT}"
cd "$root"
formatter="$(command -v clang-format-14 || command -v clang-format || true)"
[ -n "$formatter" ] || { echo "format: no clang-format; skipped"; exit 77; }
version="$("$formatter" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')"
[ "$version" = 14 ] || { echo "format: clang-format $version lays lines out otherwise than 14; skipped"; exit 77; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.inc')
else
  mapfile -t files < <(find Source tools tests benchmarks -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) | sort)
fi
[ "${#files[@]}" -gt 0 ] || { echo "format: no C++ files found in $root"; exit 1; }
differ=()
for f in "${files[@]}"; do
  "$formatter" --dry-run --Werror "$f" >/dev/null 2>&1 || differ+=("$f")
done
if [ "${#differ[@]}" -gt 0 ]; then
  printf 'format: differs from .clang-format: %s\n' "${differ[@]}"
  echo "format: clang-format -i the files above"
  exit 1
fi
echo "format: all ${#files[@]} C++ files as .clang-format lays them out"
