#!/usr/bin/env bash
# The fault matrix (see fault_matrix.py): every case in a network bed of its
# own. Prints one JSON line per case; the exit status counts failed cases.
# Usage: fault_matrix.sh BUILD-DIR [CASE...]   (root; default: every case)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
if [ "${VELMO_BED_SCANNERS:-}" != "" ]; then
  # Inside the bed of one case.
  . "$here/reliability_tree.sh"
  reliability_tree "$build"
  python3 "$here/fault_matrix.py" "$build" "$1"
  exit
fi
cases=("$@")
[ ${#cases[@]} -gt 0 ] || mapfile -t cases < <(python3 "$here/fault_matrix.py" --cases)
failed=0
for name in "${cases[@]}"; do
  scanner=$(python3 "$here/fault_matrix.py" --bed-args "$name")
  "$here/../net/netbed.sh" --daemon "$build/bin/velmo-virtual-scanner" --timeout 800 \
    --scanner "$scanner" -- bash "$0" "$build" "$name" || failed=$((failed + 1))
done
exit "$failed"
