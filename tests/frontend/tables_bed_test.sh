#!/usr/bin/env bash
# A page's correction tables and the brightness and contrast options through
# Debian's front ends, byte for byte against the chart (tables_scan.py).
# VELMO_TABLES_PART names the part: reload (one network scanner and a
# USB scanner with a feeder, two handles in one process) or enhance (one
# network scanner).
# Usage: tables_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
frontend_bound=280
bin=$(cd "$1/../bin" && pwd)

net_scanner_specs "LX 150W"
session=(/usr/bin/python3 "$here/tables_scan.py" "$VELMO_TABLES_PART" "$bin" "${specs[@]}")
if [ "$VELMO_TABLES_PART" = reload ]; then
  usb_scanners=(--scanner --model "LX 170E" --source-bits 6 --sheets 5)
  frontend "$VELMO_TABLES_PART" in_usb_bed "${session[@]}"
else
  frontend "$VELMO_TABLES_PART" "${session[@]}"
fi
sed 's/^/    /' "$work/out"

finish
