#!/usr/bin/env bash
# Debian's simple-scan, on a virtual X display, with the standard values on:
# in one window a Text scan, then an Image scan (a colour page, not the
# previous grey mode), then "All Pages From Feeder" with both sides (its
# default), which must give the fronts and turned backs of both sheets and
# end at the empty feeder. The document is saved as PNG pages, each
# compared byte for byte with the chart; the window is kept as
# $VELMO_ARTIFACT_DIR/simple-scan-standard.png.
# Runs inside netbed.sh with one LX 150W holding 2 sheets.
# Usage: simple_scan_standard_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
[ -z "${VELMO_TRACE_TEST:-}" ] || set -x
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
chart=$(dirname "$4")/velmo-chart-page
expected_page=$(dirname "$4")/velmo-expected-page
data_dir=$VELMO_ROOT$6
. "$here/chart_checks.sh"
. "$here/x_session.sh"
x_session_driver
device=$(net_name "$VELMO_BED_SCANNERS" "LX 150W")
wire_log=$VELMO_BED_WIRE_LOGS
shot=${VELMO_ARTIFACT_DIR:-$work}/simple-scan-standard.png
mkdir -p "$(dirname "$shot")" "$work/saved"
rm -f "$shot"

# Both document types at the scanner's native 300 dpi, so that every page
# is the chart unscaled; pages are saved as lossless PNG.
x_session_start keyfile
simple_scan_start "$device" text-dpi=300 photo-dpi=300 "save-format='image/png'" \
  "save-directory='file://$work/saved'"
sleep 1

# scan LABEL PAGES [PATTERN]: clicks Scan and waits until the session has
# read PAGES pages to their end (and the log shows PATTERN).
scan() {
  x_click 60 26
  local tries=600
  until [ "$(grep -c "sane_read.*SANE_STATUS_EOF" "$log" || true)" -ge "$2" ] &&
    grep -q -E "${3:-.}" "$log"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || { fail "$1: simple-scan did not scan its pages"; return 0; }
    sleep 0.1
  done
  sleep 1
}

simple_scan_choose text
scan "Text scan" 1
simple_scan_choose image
scan "Image scan" 2
grep -q "Unable to set Color mode" "$log" && fail "simple-scan could not set a colour mode"
same "modes set" $'mode="Grayscale") -> (SANE_STATUS_GOOD, "Grayscale")\nmode="Color") -> (SANE_STATUS_GOOD, "Color")' \
  "$(grep -o 'mode="[^"]*") -> ([A-Z_]*, "[^"]*")' "$log")"
cp "$wire_log" "$work/flatbed.jsonl"
simple_scan_choose feeder text
scan "All Pages From Feeder (it ends at the empty feeder)" 6 \
  "sane_start \(page=4, pass=0\) -> SANE_STATUS_NO_DOCS"
grep -q 'source="ADF Duplex") -> (SANE_STATUS_GOOD, "ADF Duplex")' "$log" ||
  fail "simple-scan did not choose the duplex feeder"
grep -h "sane_start\|SET_VALUE\|Unable" "$log" | sed 's/^/    /'
cp "$log" "${shot%.png}.log"

xdotool mousemove 1000 700
sleep 1
x_shot "$window" "$shot" || fail "no screenshot of the window"
simple_scan_save "$work/saved/Scanned Document-6.png"

# Text pages: simple-scan keeps them at two bits a pixel (levels 0, 85, 170,
# 255), so the chart's grey is cut the same way before the comparison.
# same_page LABEL PNG EXPECTED MODE [WIDTH FROM TO]: the saved page is the
# expected bytes (only columns FROM to TO of WIDTH-pixel rows, if given).
same_page() {
  /usr/bin/python3 - "$@" <<'PY' || fail "$1"
import sys
from PIL import Image
label, png, expected, mode = sys.argv[1:5]
page = Image.open(png).convert("RGB" if mode == "colour" else "L").tobytes()
want = open(expected, "rb").read()
if mode == "text":
    want = bytes((v >> 6) * 85 for v in want)
if len(sys.argv) > 5:
    width, begin, end = (int(v) for v in sys.argv[5:8])
    def cut(data):
        return b"".join(data[r + begin:r + end] for r in range(0, len(data), width))
    page, want = cut(page), cut(want)
if page != want:
    print(f"FAIL: {label}: {len(page)} bytes differ from the {len(want)} expected")
    sys.exit(1)
PY
}
# check_saved N CHART-PAGE ANGLE WIRE-LOG: a Text page from the feeder. The
# scanner sends fewer columns (WidthPixels) than the page has, and the
# driver fills the width from its last one: that column and the fill are
# not the chart's and are left out (on the left of a turned back).
check_saved() {
  local file="$work/saved/Scanned Document-$1.png" width height x0 y0 sent
  [ -s "$file" ] || { fail "page $1 was not saved"; return 0; }
  read -r x0 y0 < <(origin "$4")
  sent=$(grep -o '"WidthPixels":[0-9]*' "$4" | tail -n 1 | cut -d: -f2)
  read -r width height < <(/usr/bin/python3 -c '
import sys; from PIL import Image; print(*Image.open(sys.argv[1]).size)' "$file")
  "$chart" "$2" "$x0" "$y0" "$width" "$height" grey "$3" > "$work/expected"
  local fill=$((width - sent + 1)) from=0 to=$((sent - 1))
  [ "$3" = 0 ] || { from=$fill to=$width; }
  same_page "simple-scan page $1" "$file" "$work/expected" text "$width" "$from" "$to"
}
# The glass pages as the driver computes them from the chart and the
# installed tables, over the whole area simple-scan asks for.
# glass_page MODE PAGE FILE (MODE 1 grey, 2 colour)
glass_page() {
  "$expected_page" "$1" 300 0 0 215.8999939 297.0021973 "$2" "$data_dir" | tail -n +2 > "$3"
}
glass_page 1 0 "$work/expected"
same_page "simple-scan Text page" "$work/saved/Scanned Document-1.png" "$work/expected" text
glass_page 2 1 "$work/expected"
same_page "simple-scan Image page" "$work/saved/Scanned Document-2.png" "$work/expected" colour
for n in 3 4 5 6; do check_saved $n $((n - 1)) $(((n + 1) % 2 * 180)) "$wire_log"; done
# simple-scan may leave the page it opened for a sheet the feeder did not
# have at the end of the document (whether it does depends on how soon the
# empty feeder is reported): white, and not the driver's.
saved=$(ls "$work/saved" | wc -l)
case $saved in
  6) ;;
  7) /usr/bin/python3 -c '
import sys; from PIL import Image
sys.exit(Image.open(sys.argv[1]).convert("L").getextrema() != (255, 255))' \
       "$work/saved/Scanned Document-7.png" || fail "the page after the last sheet is not white" ;;
  *) fail "saved pages: $saved, where the driver gave 6" ;;
esac

echo "screenshot: $shot"
finish
