#!/usr/bin/env bash
# Scanning through Debian's front ends and dll loader against the network
# bed's virtual scanners: scanimage's own test mode (-T) in every mode at
# 300 dpi and the default 100 dpi, and python3-sane reading a page and a
# feeder batch.
# Runs inside netbed.sh with two LX 150W scanners, the second with 3 sheets.
# Usage: scan_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"

read -r glass feeder <<< "$VELMO_BED_SCANNERS"
device=$(net_name "$glass" "LX 150W")

# -T reads each page in several buffer sizes and checks what arrives; it
# prints a line with "FAIL" for every check that does not hold.
for mode in "Black & White" Grayscale "Full Color"; do
  for resolution in 300 100; do
    label="scanimage -T, $mode at $resolution dpi"
    frontend "$label" scanimage -d "$device" -T --mode "$mode" --resolution "$resolution" \
      -x 20 -y 15
    if grep -q FAIL "$work/out" "$work/err"; then
      fail "$label"
      grep -h FAIL "$work/out" "$work/err" | sed 's/^/    /'
    fi
  done
done

frontend "python3-sane page" /usr/bin/python3 "$here/sane_session.py" page "$device"
sed 's/^/    /' "$work/out"
frontend "python3-sane feeder batch" /usr/bin/python3 "$here/sane_session.py" feeder \
  "$(net_name "$feeder" "LX 150W")" 3
sed 's/^/    /' "$work/out"

finish
