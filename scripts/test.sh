#!/usr/bin/env bash
# Builds velmo and runs the whole test suite (unit, USB bed, network bed,
# front ends). Usage: scripts/test.sh [preset...]
# Without a preset the suite runs plain (default), under AddressSanitizer +
# UBSan (asan) and under ThreadSanitizer (tsan: every suite but the
# front-end tests, which cannot load a TSan-built backend; the in-process
# scans run the pipeline's threads there); then the arm64 cross build's unit
# and in-process scan tests under qemu-user (arm64); then the libFuzzer
# targets are built with clang and each run for a short while (fuzz).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan arm64 fuzz)

bash "$here/scripts/install-deps.sh" "${presets[@]}"
cd "$here"
bash scripts/check-layers.sh
bash scripts/check-format.sh
# Most beds wait on sockets and time-outs, not on the CPU: run more tests
# than cores, but not so many that time bounds in the tests get tight.
jobs=$(( $(nproc) * 2 ))
[ "$jobs" -le 8 ] || jobs=8
fuzz_seconds=${VELMO_FUZZ_SECONDS:-20}
rerun=()
status=0
# A bed test that fails is run once more before it counts: the beds bound
# every wait generously, but a machine loaded by other builds can still push
# a peer past one of them. A fault in the driver fails twice. Each test that
# needed the second run is listed at the end, so that a flaky one is seen.
run_ctest() {  # preset log-name ctest-args...
  local preset=$1 log="build/$1/$2.log"
  shift 2
  ctest --preset "$preset" -j "$jobs" --timeout 600 --repeat until-pass:2 "$@" |
    tee "$log" || status=$?
  while read -r name; do rerun+=("$preset: $name"); done < <(
    sed -n 's/^    Test \+#[0-9]\+: \(.*[^ ]\) \.\+ \+Passed.*/\1/p' "$log")
}
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" -DVELMO_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
  case $preset in
    fuzz)
      # Each target from its seed corpus into a scratch one, bounded in time;
      # a crash fails the run (docs/reliability.md has a longer run's figures).
      bash tests/reliability/fuzz_long.sh "$fuzz_seconds" > build/fuzz/smoke.jsonl
      cat build/fuzz/smoke.jsonl
      python3 -c 'import json, sys
runs = [json.loads(line) for line in open(sys.argv[1])]
bad = [r["target"] for r in runs if r["crashes"] or r["status"] or not r["executions"]]
print(f"fuzz: {len(runs) - len(bad)} passed, {len(bad)} failed")
sys.exit(1 if bad or not runs else 0)' build/fuzz/smoke.jsonl || status=$?
      ;;
    arm64)
      # The network bed runs this machine's own virtual scanner.
      cmake --preset default -DVELMO_WERROR=ON >/dev/null
      cmake --build --preset default --target velmo-virtual-scanner
      run_ctest arm64 ctest-unit -L unit
      run_ctest arm64 ctest-scan -R '^SaneScan\.'
      ;;
    *)
      run_ctest "$preset" ctest-run
      ;;
  esac
  [ "$status" -eq 0 ] || break
done
if [ ${#rerun[@]} -gt 0 ]; then
  echo "== passed only when run a second time:"
  printf '  %s\n' "${rerun[@]}"
fi
exit "$status"
