#!/usr/bin/env bash
# Regenerates docs/reliability.md: runs the fault matrix (100 cancels per
# kind), the soak (300 pages, 1000 open/close and 100 init/exit cycles),
# valgrind memcheck of one scan of each kind and a long run of every fuzz
# target, and writes their figures into the document.
# Usage: scripts/reliability-report.sh [FUZZ-SECONDS]   (root; default 600 per target;
#        0 keeps the fuzzing figures of the last run)
# The raw results stay in build/reliability/ (report.py rewrites the
# document from them alone: python3 tests/reliability/report.py build/reliability).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
fuzz_seconds=${1:-600}
out=$here/build/reliability
mkdir -p "$out"
cd "$here"

bash scripts/install-deps.sh
cmake --preset default -DVELMO_WERROR=ON >/dev/null && cmake --build --preset default -j 4 || exit 1
build=$here/build/default

echo "== fault matrix"
VELMO_CANCELS=100 bash tests/reliability/fault_matrix.sh "$build" > "$out/fault_matrix.jsonl"
echo "== soak"
bash tests/reliability/soak.sh "$build" 300 1000 100 > "$out/soak.jsonl"
echo "== valgrind"
bash tests/reliability/valgrind.sh "$build" > "$out/valgrind.jsonl"
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzzing, $fuzz_seconds s per target"
  bash tests/reliability/fuzz_long.sh "$fuzz_seconds" > "$out/fuzz.jsonl"
fi

python3 tests/reliability/report.py "$out" > docs/reliability.md
echo "docs/reliability.md written"
