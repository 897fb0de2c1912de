#!/usr/bin/env bash
# Streams a 600 dpi colour Legal page (5100 x 8400 x 3 bytes) from the virtual
# scanner across the network bed's link and compares it with a raw TCP copy
# of as many bytes (socat with 256 KiB buffers) over the same link, in the same run.
# Usage: bench/vscan/throughput.sh [build-dir]   (build with -DVELMO_BUILD_BENCH=ON; root)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/default}" && pwd)
client="$build/bin/vscan_page_client"
[ -x "$client" ] || { echo "no $client: configure with -DVELMO_BUILD_BENCH=ON" >&2; exit 2; }

if [ "${VELMO_BED_SCANNERS:-}" = "" ]; then
  exec "$here/../../tests/net/netbed.sh" --daemon "$build/bin/velmo-virtual-scanner" --timeout 300 \
    --scanner "--sheets 10" -- bash "$0" "$build"
fi

# Inside the backend host of the bed from here on.
scanner=$VELMO_BED_SCANNERS
ns=$VELMO_BED_SCANNER_NS
bytes=$((5100 * 8400 * 3))
runs=3

. "$here/../e2e/tcp_copy.sh"
raw_copy() { tcp_copy_seconds "$ns" "$scanner" "$bytes"; }

best() { sort -g | head -1; }
raw=$(for _ in $(seq $runs); do raw_copy; done | best)
scan=$(for _ in $(seq $runs); do "$client" "$scanner" 53550 5100 8400 | awk '{print $2}'; done | best)
awk -v b=$bytes -v r="$raw" -v s="$scan" 'BEGIN {
  printf "raw TCP copy:     %8.1f MB/s (%.3f s)\n", b / r / 1e6, r
  printf "virtual scanner:  %8.1f MB/s (%.3f s)\n", b / s / 1e6, s
  printf "ratio:            %8.2f (goal: at least 0.50)\n", r / s
}'
