#!/usr/bin/env bash
# valgrind memcheck of one full scan of each kind through Debian's scanimage:
# every mode with each producer (unscaled 300 dpi, downscaled 150, upscaled
# 400), a Landscape page and a duplex back side (both turned through the
# page files). Errors in velmo's libraries fail the case; suppressions
# (valgrind.supp) cover only Debian's libraries.
# Usage: valgrind.sh BUILD-DIR   (root, in the network bed it starts)
# Prints one JSON line per scan and exits with the number of failed scans.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
if [ "${VELMO_BED_SCANNERS:-}" = "" ]; then
  exec "$here/../net/netbed.sh" --daemon "$build/bin/velmo-virtual-scanner" --timeout 1500 \
    --scanner "--sheets 20" -- bash "$0" "$build"
fi
. "$here/reliability_tree.sh"
reliability_tree "$build"
device="velmo:LX_150W-IP-${VELMO_BED_SCANNERS%% *}"
area=(-l 0 -t 0 -x 150 -y 150)
failed=0

scan() {
  local label=$1 log=$work/valgrind.log
  shift
  local rc=0
  timeout 600 valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --suppressions="$here/valgrind.supp" --log-file="$log" \
    scanimage -d "$device" "$@" > "$work/page" 2> "$work/err" || rc=$?
  local errors bytes
  errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | tail -n 1)
  # Pages of a batch go to files of their own.
  bytes=$(find "$work" -maxdepth 1 \( -name page -o -name 'batch-*' \) -printf '%s\n' |
    awk '{ s += $1 } END { print s + 0 }')
  rm -f "$work"/batch-*
  printf '{"scan":"%s","status":%d,"errors":%s,"bytes":%d}\n' "$label" "$rc" "${errors:-null}" "$bytes"
  if [ "$rc" -ne 0 ] || [ "${errors:-1}" != 0 ] || [ "$bytes" -eq 0 ]; then
    failed=$((failed + 1))
    grep -E '^==[0-9]+== (  (at|by)|[A-Z][a-z])' "$log" | head -n 30 >&2 || true
    tail -n 3 "$work/err" >&2
  fi
}

for mode in "Black & White" Grayscale "Full Color"; do
  for dpi in 300 150 400; do
    scan "$mode $dpi dpi" --mode "$mode" --resolution "$dpi" "${area[@]}"
  done
done
scan "Landscape grey" --mode Grayscale --resolution 300 --Orientation Landscape "${area[@]}"
scan "duplex back, colour" --mode "Full Color" --resolution 300 --source "ARDF(Top to Top)" \
  --batch="$work/batch-%d" --batch-count=2 -l 0 -t 0 -x 150 -y 150
exit "$failed"
