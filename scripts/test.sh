#!/usr/bin/env bash
# Builds velmo and runs the whole test suite (unit, USB bed, network bed,
# front ends). Usage: scripts/test.sh [preset]   (default, asan or tsan)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}

bash "$here/scripts/install-deps.sh"
cd "$here"
cmake --preset "$preset" -DVELMO_WERROR=ON >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(( $(nproc) > 8 ? 8 : $(nproc) ))" --timeout 600
