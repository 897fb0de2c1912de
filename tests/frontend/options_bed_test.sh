#!/usr/bin/env bash
# The options through Debian's scanimage and python3-sane, against
# virtual scanners in the network bed and on the USB bed: the source list
# follows each scanner's source bits, the threshold is active only in
# "Black & White"; unknown names are refused, handles close in either order.
# Runs inside netbed.sh with four scanners on the first subnet, whose source
# bits are 0x00, 0x02, 0x04 and 0x06.
# Usage: options_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"

read -r s0 s2 s4 s6 <<< "$VELMO_BED_SCANNERS"
usb_scanners=(--scanner --model "LX 100A" --scanner --model "LX 170E" --source-bits 2)

device=$(net_name "$s2" "LX 150W")
frontend "options in Black & White" scanimage --mode "Black & White" -A -d "$device"
same "options of $device in Black & White" \
  "$(expected_options "$device" 'Flatbed|ADF' 'Black & White')" "$(cat "$work/out")"

frontend "options of every scanner" in_usb_bed /usr/bin/python3 "$here/sane_session.py" options \
  "$s0=0" "$s2=2" "$s4=4" "$s6=6" "LX 100A=0" "LX 170E=2"
sed 's/^/    /' "$work/out"

finish
