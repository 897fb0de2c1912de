#!/usr/bin/env bash
# Site defaults in velmo.conf as front ends that set nothing see them,
# through Debian's scanimage and python3-sane: every scanner opened starts
# at them, a front end's own setting still wins, and a default a scanner
# does not offer (the feeder on a flatbed-only scanner) or that names no
# option is refused for that scanner alone with one trace line, the
# built-in default kept.
# Runs inside netbed.sh with two LX 150W scanners on the first subnet: one
# with the duplex feeder, one flatbed only (source bits 0).
# Usage: site_defaults_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"

read -r feeder flatbed <<< "$VELMO_BED_SCANNERS"
cat >> "$conf" <<'CONF'
option resolution 300
option mode Grayscale
option source ADF
option colour yes
CONF

# What scanimage -A prints for DEVICE when the defaults above took:
# SOURCES and SOURCE, the length of the area by that source; skipping blank
# sides is active for a feeder source.
expected_defaults() {
  local skip=inactive
  [ "$3" = Flatbed ] || skip=0
  expected_options "$1" "$2" Grayscale | sed -e "s/^\(    --resolution .*\) \[100\]$/\1 [300]/" \
    -e "s/^\(    --source .*\) \[Flatbed\]$/\1 [$3]/" -e "s/297\.002mm/$4/" \
    -e "s/^\(    --swskip .*\) \[inactive\]$/\1 [$skip]/"
}

feeder_name=$(net_name "$feeder" "LX 150W")
flatbed_name=$(net_name "$flatbed" "LX 150W")
frontend "scanimage -A, feeder scanner" scanimage -A -d "$feeder_name"
same "options of the feeder scanner" \
  "$(expected_defaults "$feeder_name" 'Flatbed|ADF|ARDF(Top to Top)|ARDF(Top to Bottom)' ADF \
    355.6mm)" "$(cat "$work/out")"
frontend "scanimage -A, flatbed scanner" scanimage -A -d "$flatbed_name"
same "options of the flatbed scanner (its source default refused)" \
  "$(expected_defaults "$flatbed_name" Flatbed Flatbed 297.002mm)" "$(cat "$work/out")"
same "trace lines of the flatbed's refused defaults" \
  'velmo.conf line 5: default source "ADF" refused: not offered by this scanner
velmo.conf line 6: default colour "yes" refused: no such option' \
  "$(sed -n 's/^WARN: .* : \(velmo.conf line .*\)$/\1/p' "$trace")"

# The front end's own values win.
frontend "scanimage -A with its own values" scanimage -A -d "$feeder_name" --mode "Full Color" \
  --resolution 150 --source Flatbed
grep -q -- '--mode .* \[Full Color\]$' "$work/out" || fail "a front end's mode: $(cat "$work/out")"
grep -q -- '--resolution .*dpi \[150\]$' "$work/out" || fail "a front end's resolution"
grep -q -- '--source .* \[Flatbed\]$' "$work/out" || fail "a front end's source"

# python3-sane, one process with both scanners, setting nothing: the page it
# would scan is the defaults' page (grey, 300 dpi, a Letter width).
frontend "python3-sane" /usr/bin/python3 - "$feeder_name" "$flatbed_name" <<'PY'
import sys
import sane
sane.init()
for name in sys.argv[1:]:
    dev = sane.open(name)
    fmt, _, (width, _), depth, _ = dev.get_parameters()
    print(name, dev.mode, dev.resolution, dev.source, fmt, depth, width)
    dev.close()
PY
same "python3-sane sees the defaults" "$feeder_name Grayscale 300 ADF gray 8 2549
$flatbed_name Grayscale 300 Flatbed gray 8 2549" "$(cat "$work/out")"

finish
