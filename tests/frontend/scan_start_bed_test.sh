#!/usr/bin/env bash
# sane_start through python3-sane against virtual scanners: the commands and
# the parameter block on the wire, the job held across a feeder batch, the
# memory check, missing table files, and every scanner state as the SANE
# status a front end shows.
# VELMO_SCAN_PART names the part:
#   lifecycle  one plain scanner on the first subnet
#   faults     one scanner per fault of $faults below, in that order
#   usb        the USB bed: a plain LX 150W, a jammed LX 170E and an LX 170G
#              with its cover open; the last two again, cleared by yvReset
# Usage: scan_start_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
frontend_bound=150

read -r -a scanners <<< "$VELMO_BED_SCANNERS"
read -r -a logs <<< "$VELMO_BED_WIRE_LOGS"
session=("/usr/bin/python3" "$here/scan_start_session.py")
faults=(locked=1 jam=now cover_open=now empty=now job_busy=1 status_busy=1 warmup=1 udp_busy=40)

case $VELMO_SCAN_PART in
lifecycle)
  frontend "lifecycle" "${session[@]}" lifecycle "$(net_name "${scanners[0]}" "LX 150W")" \
    "${logs[0]}"
  ;;
faults)
  specs=()
  for i in "${!faults[@]}"; do
    specs+=("$(net_name "${scanners[i]}" "LX 150W")=${faults[i]}:${logs[i]}")
  done
  frontend "faults" "${session[@]}" faults "${specs[@]}"
  ;;
usb)
  usb_logs=("$work/usb-0.jsonl" "$work/usb-1.jsonl" "$work/usb-2.jsonl")
  # The plug-in opens a USB scanner by its serial number.
  usb_scanners=(--scanner --model "LX 150W" --serial VSU1 --wire-log "${usb_logs[0]}"
                --scanner --model "LX 170E" --serial VSU2 --fault jam=now --wire-log "${usb_logs[1]}"
                --scanner --model "LX 170G" --serial VSU3 --fault cover_open=now
                --wire-log "${usb_logs[2]}")
  touch "${usb_logs[@]}"
  frontend "usb" in_usb_bed "${session[@]}" usb "LX 150W" "${usb_logs[0]}" \
    "LX 170E=jam=now:${usb_logs[1]}" "LX 170G=cover_open=now:${usb_logs[2]}"
  sed 's/^/    /' "$work/out"
  # The same states, cleared by the exported yvReset: the logs start afresh.
  : > "${usb_logs[1]}"
  : > "${usb_logs[2]}"
  frontend "reset" in_usb_bed /usr/bin/python3 "$here/reset_client.py" "$1" \
    "LX 170E=jam=now:${usb_logs[1]}" "LX 170G=cover_open=now:${usb_logs[2]}"
  ;;
esac
sed 's/^/    /' "$work/out"

finish
