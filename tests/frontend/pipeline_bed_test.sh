#!/usr/bin/env bash
# Whole pages through scanimage against virtual scanners in the network bed
# (and the USB bed): every resolution and mode byte for byte against the
# chart, faults of the scanner, cancels, a front end that stops reading;
# with VELMO_PIPE_PART=cancels a cancel in each phase (cancel_phases.py).
# VELMO_PIPE_PART names the part (see pipeline_scan.py); the scanners of the
# bed are handed over in their order.
# Usage: pipeline_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
# (the helper programs are in LIBDIR/../bin)
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
frontend_bound=${VELMO_PIPE_BOUND:-280}
velmo_tree_install_data_files "$work" "$5" "$6"
bin=$(cd "$1/../bin" && pwd)

net_scanner_specs "LX 150W"
session=(/usr/bin/python3 "$here/pipeline_scan.py" "$VELMO_PIPE_PART" "$bin/velmo-expected-page"
         "$bin/velmo-make-tables")
if [ "$VELMO_PIPE_PART" = cancels ]; then
  session=(/usr/bin/python3 "$here/cancel_phases.py" "$bin/velmo-expected-page"
           "$bin/velmo-make-tables")
fi
if [ "$VELMO_PIPE_PART" = usb ]; then
  usb_log="$work/usb.jsonl"
  touch "$usb_log"
  usb_scanners=(--scanner --model "LX 150W" --serial VSU1 --wire-log "$usb_log")
  frontend "$VELMO_PIPE_PART" in_usb_bed "${session[@]}" "usb=$usb_log"
else
  frontend "$VELMO_PIPE_PART" "${session[@]}" "${specs[@]}"
fi
sed 's/^/    /' "$work/out"

finish
