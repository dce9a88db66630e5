#!/usr/bin/env bash
# Installs what the build needs (scripts/setup.sh), then configures and builds
# the plug-in, the tests, the host tool and the benchmarks into build/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

./scripts/setup.sh
export CMAKE_BUILD_PARALLEL_LEVEL=2 # also halves the first configure (juceaide)
cmake --preset release >/dev/null
cmake --build --preset release
