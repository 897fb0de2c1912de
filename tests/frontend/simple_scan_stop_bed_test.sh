#!/usr/bin/env bash
# Debian's simple-scan, on a virtual X display: "All Pages From Feeder" with
# both sides, Stop while the first front side streams, then Scan again. The
# scanner serves tests/frontend/sheets-levels, whose sides are 2 x 2 images
# given upright, each with its own order of four grey levels that simple-
# scan's Text pages keep; every page saved after the stop must be a side
# upright (none turned half round): both sides of the second and third
# sheets, in order.
# Runs inside netbed.sh with one LX 150W holding 3 sheets of that document,
# its stream slowed so that the Stop lands in the middle of a page.
# Usage: simple_scan_stop_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
[ -z "${VELMO_TRACE_TEST:-}" ] || set -x
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
. "$here/x_session.sh"
x_session_driver
device=$(net_name "$VELMO_BED_SCANNERS" "LX 150W")
shot=${VELMO_ARTIFACT_DIR:-$work}/simple-scan-stop.png
mkdir -p "$(dirname "$shot")" "$work/saved"
rm -f "$shot"

x_session_start keyfile
simple_scan_start "$device" text-dpi=300 "save-format='image/png'" \
  "save-directory='file://$work/saved'"
sleep 1

# Stop takes the place of Scan while it scans.
simple_scan_choose feeder text
x_click 60 26       # Scan
wait_for 30 'sane_read.*SANE_STATUS_GOOD' || fail "the first page did not stream"
x_click 60 26       # Stop
wait_for 30 'sane_cancel' || fail "Stop did not cancel the scan"
sleep 3
x_click 60 26       # Scan again
wait_for 120 'sane_start \(page=[0-9]*, pass=0\) -> SANE_STATUS_NO_DOCS' ||
  fail "the second scan did not end at the empty feeder"
grep -h "sane_start\|sane_cancel\|SET_VALUE" "$log" | sed 's/^/    /'
cp "$log" "${shot%.png}.log"
xdotool mousemove 1000 700
sleep 1
x_shot "$window" "$shot" || fail "no screenshot of the window"
last=$(grep -c 'sane_read.*SANE_STATUS_EOF' "$log" || true)
simple_scan_save "$work/saved/Scanned Document-$last.png"

# Each saved page as the order of its quadrants' levels (top left, top
# right, bottom left, bottom right), the side it is upright, or "turned S"
# when it is side S turned half round; "blank" for the white pages simple-
# scan keeps of its own (the page the Stop cut short, and the one it opened
# for a sheet the feeder did not have).
sides=$(/usr/bin/python3 - "$work/saved" <<'PY'
import os, sys
from PIL import Image
upright = {'0123': '1-front', '0213': '1-back', '0132': '2-front',
           '1023': '2-back', '0231': '3-front', '0312': '3-back'}
names = sorted((n for n in os.listdir(sys.argv[1]) if n.endswith('.png')),
               key=lambda n: int(n.rsplit('-', 1)[1].split('.')[0]))
for name in names:
    page = Image.open(os.path.join(sys.argv[1], name)).convert('L')
    w, h = page.size
    # Left of the middle: the driver fills the last columns of a feeder
    # page from the scanner's last one.
    order = ''.join(str(page.getpixel((x, y)) // 85) for y in (h // 4, 3 * h // 4)
                    for x in (w // 5, 3 * w // 5))
    if order == '3333':
        side = 'blank'
    else:
        side = upright.get(order) or ('turned ' + upright[order[::-1]]
                                      if order[::-1] in upright else 'no side: ' + order)
    print(side)
PY
)
echo "$sides" | sed 's/^/    saved: /'
# The job the Stop ended took the sheet half read with it: the next scan
# begins with the second sheet's front.
same "the pages scanned after the stop" "2-front
2-back
3-front
3-back" "$(echo "$sides" | grep -v '^blank$')"

echo "screenshot: $shot"
finish
