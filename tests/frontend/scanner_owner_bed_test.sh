#!/usr/bin/env bash
# Two handles in one front end (python3-sane): a second handle of a scanning
# scanner is refused as busy and the first page stays exact; two scanners
# scan at once and a handle closed meanwhile leaves the other page whole.
# VELMO_OWNER_PART is net (the bed's two scanners: a slow one, and a slower
# one that pauses 3 s near the end of a page) or usb (two plain USB
# scanners: the emulated bus gives the pause no meaning of its own).
# Usage: scanner_owner_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
frontend_bound=100
bin=$(cd "$1/../bin" && pwd)
session=(/usr/bin/python3 "$here/scanner_owner_session.py" "$bin/velmo-chart-page")

if [ "$VELMO_OWNER_PART" = usb ]; then
  logs=("$work/usb-first.jsonl" "$work/usb-second.jsonl")
  touch "${logs[@]}"
  usb_scanners=(--scanner --model "LX 150W" --serial VSU1 --wire-log "${logs[0]}"
                --scanner --model "LX 170E" --serial VSU2 --wire-log "${logs[1]}")
  frontend "usb" in_usb_bed "${session[@]}" "usb:LX 150W=${logs[0]}" "usb:LX 170E=${logs[1]}"
else
  read -r -a scanners <<< "$VELMO_BED_SCANNERS"
  read -r -a logs <<< "$VELMO_BED_WIRE_LOGS"
  frontend "net" "${session[@]}" "$(net_name "${scanners[0]}" "LX 150W")=${logs[0]}" \
    "$(net_name "${scanners[1]}" "LX 150W")=${logs[1]}"
fi
sed 's/^/    /' "$work/out"

finish
