#!/usr/bin/env bash
# The fault matrix in the network bed (see fault_matrix.py).
# Usage: fault_matrix.sh BUILD-DIR [--only CASE...]   (root)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
if [ "${VELMO_BED_SCANNERS:-}" = "" ]; then
  mapfile -d '' bed < <(python3 "$here/fault_matrix.py" --bed-args)
  exec "$here/../net/netbed.sh" --daemon "$build/bin/velmo-virtual-scanner" --timeout 900 \
    "${bed[@]}" -- bash "$0" "$build" "$@"
fi
. "$here/reliability_tree.sh"
reliability_tree "$build"
python3 "$here/fault_matrix.py" "$build" "$@"
