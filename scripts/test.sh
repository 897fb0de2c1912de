#!/usr/bin/env bash
# Builds velmo and runs the whole test suite (unit, USB bed, network bed,
# front ends). Usage: scripts/test.sh [preset...]
# Without a preset the suite runs three times: plain (default), under
# AddressSanitizer + UBSan (asan) and under ThreadSanitizer (tsan: every
# suite but the front-end tests, which cannot load a TSan-built backend;
# the in-process scans run the pipeline's threads there).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan)

bash "$here/scripts/install-deps.sh"
cd "$here"
bash scripts/check-layers.sh
bash scripts/check-format.sh
# Most beds wait on sockets and time-outs, not on the CPU: run more tests
# than cores, but not so many that time bounds in the tests get tight.
jobs=$(( $(nproc) * 2 ))
[ "$jobs" -le 8 ] || jobs=8
rerun=()
status=0
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" -DVELMO_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
  # A bed test that fails is run once more before it counts: the beds bound
  # every wait generously, but a machine loaded by other builds can still
  # push a peer past one of them. A fault in the driver fails twice.
  # Each test that needed the second run is listed at the end, so that a
  # flaky one is seen.
  ctest --preset "$preset" -j "$jobs" --timeout 600 --repeat until-pass:2 |
    tee "build/$preset/ctest-run.log" || status=$?
  while read -r name; do rerun+=("$preset: $name"); done < <(
    sed -n 's/^    Test \+#[0-9]\+: \(.*[^ ]\) \.\+ \+Passed.*/\1/p' "build/$preset/ctest-run.log")
  [ "$status" -eq 0 ] || break
done
if [ ${#rerun[@]} -gt 0 ]; then
  echo "== passed only when run a second time:"
  printf '  %s\n' "${rerun[@]}"
fi
exit "$status"
