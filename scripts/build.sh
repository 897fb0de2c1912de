#!/usr/bin/env bash
# Installs what velmo needs and builds it. Usage: scripts/build.sh [preset]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}
bash "$here/scripts/install-deps.sh"
cd "$here"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
