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

# A session of its own: home, settings in memory, a private D-Bus and X
# display, nothing of the caller's desktop.
export HOME=$work XDG_CONFIG_HOME=$work/config-home XDG_CACHE_HOME=$work/cache \
  XDG_RUNTIME_DIR=$work/runtime GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { fail "Xvfb did not start"; cat "$work/xvfb.err"; finish; }
export DISPLAY=":$(cat "$work/display")"

log=$work/simple-scan.log
dbus-run-session -- simple-scan --debug "$device" > "$log" 2>&1 &
pids+=($!)

# wait_for SECONDS PATTERN: until the debug log shows PATTERN.
wait_for() {
  local tries=$(($1 * 10))
  while [ "$tries" -gt 0 ]; do
    grep -q -E "$2" "$log" && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

window=""
if wait_for 30 "Device: name=\"$device\""; then
  for _ in $(seq 50); do
    window=$(xdotool search --onlyvisible --class simple-scan 2>/dev/null | tail -n 1) || true
    [ -n "$window" ] && break
    sleep 0.1
  done
fi
[ -n "$window" ] || { fail "simple-scan did not show its window with $device"; tail -n 20 "$log"; finish; }

# Without a window manager nothing takes the keyboard focus, so the Scan
# button (the window's top-left button) is clicked.
sleep 1
xdotool mousemove --window "$window" 60 26 click 1
wait_for 60 "sane_read.*SANE_STATUS_EOF|Unable to (start device|read frame)" &&
  grep -q -E "sane_read.*SANE_STATUS_EOF" "$log" || fail "simple-scan did not read a page to its end"
grep -q "sane_start (page=0, pass=0) -> SANE_STATUS_GOOD" "$log" || fail "sane_start failed"
grep -h "sane_start\|sane_read\|WARNING\|Unable" "$log" | tail -n 12 | sed 's/^/    /'
# The pointer leaves the window, so that no tooltip covers the page.
xdotool mousemove 1000 700
wait_for 20 "sane_cancel|sane_close" || fail "simple-scan did not end the scan"
sleep 1
xwd -id "$window" -silent | xwdtopnm 2> /dev/null | pnmtopng > "$shot" ||
  fail "no screenshot of the window"

# The test chart's gradients are colourful; the window alone is grey but
# for its blue Scan button. A shown page makes many colourful pixels.
colourful=$(/usr/bin/python3 -c '
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
print(sum(1 for p in image.getdata() if max(p) - min(p) > 48))' "$shot" 2>&1) || true
[[ "$colourful" =~ ^[0-9]+$ ]] && [ "$colourful" -gt 20000 ] ||
  fail "the screenshot shows no page ($colourful colourful pixels): $shot"
cp "$log" "${shot%.png}.log"
echo "screenshot: $shot"
finish
