#!/usr/bin/env bash
# Debian's scanimage and python3-sane, through the SANE dll loader, against
# the virtual scanners of the network bed and two on the USB bed: the device
# list and its order, the default line the backend writes into velmo.conf,
# and opening by a lower-case name.
# Runs inside netbed.sh with three scanners on the first subnet (LX 150W,
# LX 100A, LX 150W with source bits 0x04) and a routed LX 100D.
# Usage: device_list_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"

read -r s1 s2 s3 <<< "$VELMO_BED_SCANNERS"
routed=$VELMO_BED_ROUTED
usb_scanners=(--scanner --model "LX 100A" --scanner --model "LX 170E" --source-bits 6)
cat >> "$conf" <<EOF
ipv4 $routed
# default lines are rewritten when a network scanner is opened
  default $s1
memlimit 52428800
EOF
configured=$(cat "$conf")

record() { echo "$1|ORVANE|$2|Flatbed/ADF scanner"; }

# USB scanners first, numbered in the plug-in's order; then the configured
# ipv4 scanner, which only the probe finds; then the default scanner; then the
# others in the order they answered.
frontend "list" in_usb_bed scanimage -f '%d|%v|%m|%t%n'
mapfile -t listed < "$work/out"
usb_listed=$(printf '%s\n' "${listed[@]:0:2}" | sort)
expected_usb=$(printf '%s\n' "velmo:LX_100A-USB No ?|ORVANE|LX 100A|Flatbed/ADF scanner" \
  "velmo:LX_170E-USB No ?|ORVANE|LX 170E|Flatbed/ADF scanner")
same "USB scanners first" "$expected_usb" "$(sed 's/USB No [12]/USB No ?/' <<< "$usb_listed")"
numbers=$(printf '%s\n' "${listed[@]:0:2}" | sed -n 's/.*-USB No \([0-9]*\)|.*/\1/p' | sort | tr '\n' ' ')
same "USB numbers" "1 2 " "$numbers"
same "configured, then default" \
  "$(record "$(net_name "$routed" "LX 100D")" "LX 100D")
$(record "$(net_name "$s1" "LX 150W")" "LX 150W")" "$(printf '%s\n' "${listed[@]:2:2}")"
same "the others" \
  "$(printf '%s\n' "$(record "$(net_name "$s2" "LX 100A")" "LX 100A")" \
                   "$(record "$(net_name "$s3" "LX 150W")" "LX 150W")" | sort)" \
  "$(printf '%s\n' "${listed[@]:4}" | sort)"
usb_170e=$(printf '%s\n' "${listed[@]:0:2}" | grep -o '^velmo:LX_170E-USB No [12]')

# Opening a network scanner by its name in lower case works and rewrites the
# default line of the tree's velmo.conf; every other line stays as it was.
lower=$(net_name "$s3" "lx_150w" | tr 'A-Z' 'a-z')
frontend "options by a lower-case name" scanimage -A -d "$lower"
same "options of $lower" "$(expected_options "$lower" \
  'Flatbed|ADF|ARDF(Top to Top)|ARDF(Top to Bottom)' 'Full Color')" "$(cat "$work/out")"
same "default line rewritten" "${configured/  default $s1/default $s3}" "$(cat "$conf")"
rewritten=$(cat "$conf")

# Opening a USB scanner leaves the file alone.
frontend "options of a USB scanner" in_usb_bed scanimage -A -d "$usb_170e"
same "options of $usb_170e" "$(expected_options "$usb_170e" \
  'Flatbed|ADF|ARDF(Top to Top)|ARDF(Top to Bottom)' 'Full Color')" "$(cat "$work/out")"
same "file after a USB open" "$rewritten" "$(cat "$conf")"

# An ordinary user may not write the file: the default written above now
# sorts its scanner right after the configured one, and the open works,
# with the error in the trace (which must be that user's own) and the file
# unchanged.
chmod 755 "$work" "$VELMO_ROOT" "$VELMO_ROOT/tmp" "$SANE_CONFIG_DIR"
chown nobody "$trace"
chmod 444 "$conf"
frontend "open as an ordinary user" setpriv --reuid=nobody --regid=nogroup --clear-groups \
  /usr/bin/python3 "$here/sane_session.py" list-then-open "$(net_name "$s2" "LX 100A")"
mapfile -t listed < "$work/out"
same "order after the rewrite" \
  "$(record "$(net_name "$routed" "LX 100D")" "LX 100D")
$(record "$(net_name "$s3" "LX 150W")" "LX 150W")" "$(printf '%s\n' "${listed[@]:0:2}")"
same "open with an unwritable file" "open $(net_name "$s2" "LX 100A"): mode Full Color" "${listed[-1]}"
same "unwritable file" "$rewritten" "$(cat "$conf")"
grep -q "^ERR : .* : Open configuration file $conf failed.$" "$trace" ||
  fail "no error for the unwritable file in the trace"
chmod 644 "$conf"

finish
