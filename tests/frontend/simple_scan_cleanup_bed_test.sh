#!/usr/bin/env bash
# Debian's simple-scan, on a virtual X display, with the standard values on
# and the document clean-up turned on in velmo.conf (simple-scan shows no
# backend options): "All Pages From Feeder" with both sides (its default)
# from a stack printed on one side gives the fronts only, each the front a
# twin scanner gives scanimage without clean-up, upright and in order, and
# ends at the empty feeder. The document is saved as PNG pages; the window
# is kept as $VELMO_ARTIFACT_DIR/simple-scan-cleanup.png.
# Runs inside netbed.sh with two LX 150W holding the same 3 sheets, their
# backs blank.
# Usage: simple_scan_cleanup_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
[ -z "${VELMO_TRACE_TEST:-}" ] || set -x
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
. "$here/x_session.sh"
x_session_driver
# The office value for blank sides, and the clean-ups that leave a straight,
# upright text page as it is.
printf 'option swskip 0.005\noption swdeskew yes\noption swrotate yes\n' >> "$conf"
read -r scanner twin <<< "$VELMO_BED_SCANNERS"
read -r wire_log _ <<< "$VELMO_BED_WIRE_LOGS"
device=$(net_name "$scanner" "LX 150W")
shot=${VELMO_ARTIFACT_DIR:-$work}/simple-scan-cleanup.png
mkdir -p "$(dirname "$shot")" "$work/saved"
rm -f "$shot"

# The twin, scanned by scanimage over the area simple-scan scans (the
# feeder's whole width and length) with the clean-up of velmo.conf off.
frontend_bound=120
frontend "twin batch" scanimage -d "$(net_name "$twin" "LX 150W")" --source "ADF Duplex" \
  --mode Grayscale --resolution 300 -l 0 -t 0 -x 215.9 -y 355.5999908 \
  --swskip 0 --swdeskew=no --swrotate=no --format=pnm --batch="$work/twin-%d.pnm"

x_session_start keyfile
simple_scan_start "$device" text-dpi=300 "save-format='image/png'" \
  "save-directory='file://$work/saved'"
sleep 1
simple_scan_choose feeder text
x_click 60 26 # Scan
wait_for 120 'sane_start \(page=[0-9]*, pass=0\) -> SANE_STATUS_NO_DOCS' ||
  fail "the scan did not end at the empty feeder"
grep -q 'source="ADF Duplex") -> (SANE_STATUS_GOOD, "ADF Duplex")' "$log" ||
  fail "simple-scan did not choose the duplex feeder"
grep -h "sane_start\|SET_VALUE\|Unable" "$log" | sed 's/^/    /'
cp "$log" "${shot%.png}.log"
same "sides scanned" 6 "$(grep -c '"event":"page_sent"' "$wire_log" || true)"
same "the job closed once" 1 "$(grep -c '"name":"Set_Close_job"' "$wire_log" || true)"
read_pages=$(grep -c 'sane_read.*SANE_STATUS_EOF' "$log" || true)
same "pages simple-scan read" 3 "$read_pages"

xdotool mousemove 1000 700
sleep 1
x_shot "$window" "$shot" || fail "no screenshot of the window"
simple_scan_save "$work/saved/Scanned Document-$((read_pages + 1)).png"

# simple-scan leaves the page it opened for a sheet the feeder did not have
# at the end of the document: white all over, unlike a blank side, which
# shows the scanner's noise and dust.
saved=()
for n in $(seq "$read_pages"); do saved+=("$work/saved/Scanned Document-$n.png"); done
/usr/bin/python3 "$here/kept_fronts.py" text "$work" "${saved[@]}" ||
  fail "the pages simple-scan saved are not the fronts"
same "pages saved" $((read_pages + 1)) "$(ls "$work/saved" | wc -l)"
same "the last saved page's grey levels" "255 255" "$(/usr/bin/python3 -c '
import sys
from PIL import Image
print(*Image.open(sys.argv[1]).convert("L").getextrema())' \
  "$work/saved/Scanned Document-$((read_pages + 1)).png" 2>&1)"

echo "screenshot: $shot"
finish
