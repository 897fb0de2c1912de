#!/usr/bin/env bash
# Debian's simple-scan, on a virtual X display, scans one page from the
# network bed's virtual scanner through the SANE dll loader. The window,
# showing the page, is kept as $VELMO_ARTIFACT_DIR/simple-scan.png.
# Runs inside netbed.sh with one LX 150W.
# Usage: simple_scan_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
[ -z "${VELMO_TRACE_TEST:-}" ] || set -x
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
device=$(net_name "$VELMO_BED_SCANNERS" "LX 150W")
shot=${VELMO_ARTIFACT_DIR:-$work}/simple-scan.png
mkdir -p "$(dirname "$shot")"
rm -f "$shot"

. "$here/x_session.sh"
x_session_start
simple_scan_start "$device"

sleep 1
simple_scan_read_page || fail "simple-scan did not read a page to its end"
grep -q "sane_start (page=0, pass=0) -> SANE_STATUS_GOOD" "$log" || fail "sane_start failed"
grep -h "sane_start\|sane_read\|WARNING\|Unable" "$log" | tail -n 12 | sed 's/^/    /'
# The pointer leaves the window, so that no tooltip covers the page.
xdotool mousemove 1000 700
wait_for 20 "sane_cancel|sane_close" || fail "simple-scan did not end the scan"
sleep 1
x_shot "$window" "$shot" || fail "no screenshot of the window"

# The test chart's gradients are colourful; the window alone is grey but
# for its blue Scan button. A shown page makes many colourful pixels.
colourful=$(colourful "$shot")
[[ "$colourful" =~ ^[0-9]+$ ]] && [ "$colourful" -gt 20000 ] ||
  fail "the screenshot shows no page ($colourful colourful pixels): $shot"
cp "$log" "${shot%.png}.log"
echo "screenshot: $shot"
finish
