#!/usr/bin/env bash
# A long run of every fuzz target (libFuzzer, the clang preset), four at a
# time, each from its seed corpus into a scratch corpus. Prints one JSON line
# per target: seconds, executions, corpus entries, coverage, crashes.
# Usage: fuzz_long.sh SECONDS [TARGET...]   (default: every target)
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
shift
chosen=("$@")
cd "$here"
cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j 4 >/dev/null || exit 1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
data=$(grep -m1 '^VELMO_DATA_DIR:' build/fuzz/CMakeCache.txt | cut -d= -f2)

run_target() {
  local target=$1 seeds=() name
  for name in "$1" "${1%_fuzz}" "${1%_fuzzer}"; do
    if [ -d "fuzz/corpus/$name" ]; then seeds=("fuzz/corpus/$name"); break; fi
  done
  [ "$target" = table_file_fuzz ] && seeds+=("build/fuzz/stage$data")
  mkdir -p "$scratch/$target"
  "build/fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$scratch/$target-" "$scratch/$target" "${seeds[@]}" \
    > "$scratch/$target.log" 2>&1
  local rc=$? execs cov corpus crashes
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log")
  cov=$(grep -o 'cov: [0-9]*' "$scratch/$target.log" | tail -n 1 | cut -d' ' -f2)
  corpus=$(find "$scratch/$target" -type f | wc -l)
  crashes=$(find "$scratch" -maxdepth 1 -name "$target-*" | wc -l)
  printf '{"target":"%s","seconds":%d,"executions":%s,"coverage":%s,"corpus":%d,"crashes":%d,"status":%d}\n' \
    "$target" "$seconds" "${execs:-0}" "${cov:-0}" "$corpus" "$crashes" "$rc"
  if [ "$crashes" -gt 0 ]; then
    grep -m 5 -E 'ERROR|SUMMARY|#[0-9] ' "$scratch/$target.log" >&2
  fi
}

if [ ${#chosen[@]} -gt 0 ]; then
  targets=${chosen[*]}
else
  targets=$(find build/fuzz/fuzz -maxdepth 1 -type f -executable -name '*fuzz*' -printf '%f\n' | sort)
fi
pids=()
for target in $targets; do
  run_target "$target" > "$scratch/$target.json" &
  pids+=($!)
  if [ ${#pids[@]} -ge 4 ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
done
wait
cat "$scratch"/*.json
