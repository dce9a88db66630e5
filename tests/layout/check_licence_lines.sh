#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Every program and build file of ours names its licence in its first lines
# (after a #! line), as an SPDX identifier that licensecheck and a Debian
# sponsor read: C++, shell, Python, CMake, the manual page's source, the
# plug-in's export map, debian/rules and the package's test.
# usage: check_licence_lines.sh ROOT
set -euo pipefail
root="${1:?usage: check_licence_lines.sh ROOT}"
cd "$root"
line="SPDX-License-Identifier: AGPL-3.0-or-later"
mapfile -t files < <(find Source tools tests benchmarks scripts cmake packaging .ci debian -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' -o -name '*.sh' -o -name '*.py' -o -name '*.bash' \
     -o -name '*.cmake' -o -name CMakeLists.txt -o -name '*.1.in' -o -name '*.map' -o -name run -o -name rules \
     -o -name installed-plugin \) 2>/dev/null | sort; echo CMakeLists.txt)
[ "${#files[@]}" -gt 100 ] || { echo "licence lines: only ${#files[@]} files found in $root"; exit 1; }
missing=()
for f in "${files[@]}"; do
  head -n 2 "$f" | grep -qF "$line" || missing+=("$f")
done
if [ "${#missing[@]}" -gt 0 ]; then
  printf 'licence lines: no "%s" in the first lines of %s\n' "$line" "${missing[@]}"
  exit 1
fi
echo "licence lines: all ${#files[@]} files name their licence"
