#!/usr/bin/env bash
# The soak in the network bed (see soak.py).
# Usage: soak.sh BUILD-DIR [PAGES OPENS INITS]   (root; default 300 1000 100)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
pages=${2:-300} opens=${3:-1000} inits=${4:-100}
if [ "${VELMO_BED_SCANNERS:-}" = "" ]; then
  exec "$here/../net/netbed.sh" --daemon "$build/bin/velmo-virtual-scanner" --timeout 1800 \
    --scanner "--sheets $(( (pages + 1) / 2 ))" -- bash "$0" "$build" "$pages" "$opens" "$inits"
fi
. "$here/reliability_tree.sh"
reliability_tree "$build"
python3 "$here/soak.py" "$build" "$pages" "$opens" "$inits"
