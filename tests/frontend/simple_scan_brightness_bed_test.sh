#!/usr/bin/env bash
# Debian's simple-scan, on a virtual X display, with its Brightness slider
# centred and then moved up (the setting the slider writes): the second page
# comes out brighter, and simple-scan set the backend's brightness option
# above 0 to do it (at 0 for the centred one). Both windows are kept as $VELMO_ARTIFACT_DIR/simple-scan-centred.png
# and simple-scan-brighter.png.
# Runs inside netbed.sh with one LX 150W.
# Usage: simple_scan_brightness_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
[ -z "${VELMO_TRACE_TEST:-}" ] || set -x
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
device=$(net_name "$VELMO_BED_SCANNERS" "LX 150W")
artifacts=${VELMO_ARTIFACT_DIR:-$work}
mkdir -p "$artifacts"

. "$here/x_session.sh"
x_session_start keyfile

# scan_with NAME BRIGHTNESS: one Scan click in a fresh simple-scan whose
# slider stands at BRIGHTNESS; the window is kept as simple-scan-NAME.png.
scan_with() {
  local shot=$artifacts/simple-scan-$1.png
  rm -f "$shot"
  # Settings and state of this run's own: nothing the last run saved.
  export XDG_CONFIG_HOME=$work/config-$1 XDG_CACHE_HOME=$work/cache-$1
  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings" "$XDG_CACHE_HOME"
  simple_scan_start "$device" photo-dpi=150 "brightness=$2"
  sleep 1
  simple_scan_read_page || fail "$1: simple-scan did not read a page to its end"
  xdotool mousemove 1000 700
  wait_for 20 "sane_cancel|sane_close" || fail "$1: simple-scan did not end the scan"
  sleep 1
  x_shot "$window" "$shot" || fail "$1: no screenshot of the window"
  cp "$log" "${shot%.png}.log"
  # simple-scan is quit as a user quits it, so that it closes its device
  # and SANE before the next one starts (and does not hand the next start
  # to the running one on the session bus).
  local program=${x_pids[-1]}
  xdotool windowfocus --sync "$window" key ctrl+q
  for _ in $(seq 100); do
    kill -0 "$program" 2> /dev/null || break
    sleep 0.1
  done
  kill "$program" 2> /dev/null || true
  wait "$program" 2> /dev/null || true
  unset 'x_pids[-1]'
}

# The darkest grey of the page in a screenshot (its first percentile, inside
# the page's frame): the chart's black tiles, which the two scans show at
# other places (each is a page of its own) but always show.
darkest_grey() {
  /usr/bin/python3 -c '
import sys
from PIL import Image
values = sorted(Image.open(sys.argv[1]).convert("L").crop((215, 90, 395, 350)).getdata())
print(values[len(values) // 100])' "$1"
}

scan_with centred 0
grep -E -q 'brightness=-?[1-9]' "$artifacts/simple-scan-centred.log" &&
  fail "centred: simple-scan moved the brightness although its slider is centred"
scan_with brighter 60
grep -E -q 'brightness=[1-9][0-9]*\) -> \(SANE_STATUS_GOOD' "$artifacts/simple-scan-brighter.log" ||
  fail "brighter: simple-scan did not raise the brightness option"
grep -h "brightness\|contrast" "$artifacts/simple-scan-brighter.log" | sed 's/^/    /'
# Brightness 60 lifts black to 77: 128 + (0 - 128) + 1.28 * 60, rounded.
centred=$(darkest_grey "$artifacts/simple-scan-centred.png")
brighter=$(darkest_grey "$artifacts/simple-scan-brighter.png")
echo "    darkest grey: centred $centred, brighter $brighter"
[ "$centred" -lt 20 ] || fail "the centred page shows no black ($centred)"
[ "$brighter" -gt 60 ] || fail "the page with the brightness raised is not brighter ($brighter)"
echo "screenshots: $artifacts/simple-scan-centred.png $artifacts/simple-scan-brighter.png"
finish
