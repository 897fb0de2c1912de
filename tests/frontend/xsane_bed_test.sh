#!/usr/bin/env bash
# Debian's xsane, on a virtual X display, in its save mode with a fixed file
# name: one Scan of the glass in the handle's default colour mode over the
# whole area, saved as a PNM file, which must be the chart page as the driver
# computes it at the resolution xsane scanned. The screen is kept as
# $VELMO_ARTIFACT_DIR/xsane.png.
# Runs inside netbed.sh with one LX 150W.
# Usage: xsane_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
[ -z "${VELMO_TRACE_TEST:-}" ] || set -x
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
expected_page=$(dirname "$4")/velmo-expected-page
data_dir=$VELMO_ROOT$6
. "$here/x_session.sh"
echo "standard_values on" >> "$conf"
device=$(net_name "$VELMO_BED_SCANNERS" "LX 150W")
wire_log=$VELMO_BED_WIRE_LOGS
shot=${VELMO_ARTIFACT_DIR:-$work}/xsane.png
saved=$work/page-001.pnm
mkdir -p "$(dirname "$shot")"
rm -f "$shot"

x_session_start
log=$work/xsane.log
x_session_spawn xsane --save --no-mode-selection --print-filenames --force-filename "$saved" \
  "$device" > "$log" 2>&1

# Run as root, xsane first asks whether to go on; its default button does.
# Without a window manager nothing takes the keyboard focus: the dialog is
# given it before the key is sent.
if [ "$(id -u)" = 0 ]; then
  warning=$(x_named_window 15 '^Warning$')
  [ -n "$warning" ] || { fail "xsane did not ask about running as root"; tail -n 20 "$log"; finish; }
  xdotool windowfocus --sync "$warning" key Return
fi
window=$(x_named_window 15 '^xsane [0-9.]+ ')
[ -n "$window" ] || { fail "xsane did not show its main window"; tail -n 20 "$log"; finish; }
sleep 2

# The Scan button sits beside the size of the image to scan.
xdotool mousemove --window "$window" 241 347 click 1
wait_for 60 "$saved" || fail "xsane did not save the page"
sleep 1
xdotool mousemove 1000 700
sleep 1
xwd -root -silent | xwdtopnm 2> /dev/null | pnmtopng > "$shot" || fail "no screenshot"
same "pages xsane started" 1 "$(grep -c '"event":"page_start"' "$wire_log" || true)"
same "mode on the wire" '"ScanMode":1,"DataType":2' \
  "$(grep -o '"ScanMode":[0-9]*,"DataType":[0-9]*' "$wire_log")"

# xsane writes its settings as comments into the header; the resolution it
# scanned at is among them. The area is the handle's default, a letter page.
/usr/bin/python3 - "$saved" "$expected_page" "$data_dir" <<'PY' || fail "the saved page is not the chart"
import re, subprocess, sys
saved, expected_page, data_dir = sys.argv[1:]
data = open(saved, "rb").read()
fields, comments, pos = [], [], 0
while len(fields) < 4:
    end = data.index(b"\n", pos)
    line, pos = data[pos:end], end + 1
    (comments if line.startswith(b"#") else fields).append(line)
    if not line.startswith(b"#"):
        fields = fields[:-1] + line.split()
resolution = re.search(rb"resolution_x\s*=\s*([0-9.]+)", b"\n".join(comments))
if fields[0] != b"P6" or not resolution:
    sys.exit(f"not a colour PNM with xsane's settings: {fields[0]}")
dpi = str(round(float(resolution.group(1))))
out = subprocess.run([expected_page, "2", dpi, "0", "0", "215.8999939", "279.3999939", "0",
                      data_dir], check=True, capture_output=True).stdout
head, _, want = out.partition(b"\n")
pixels, lines = (int(v) for v in head.split()[:2])
size = (int(fields[1]), int(fields[2]))
if size != (pixels, lines):
    sys.exit(f"{size[0]}x{size[1]} pixels at {dpi} dpi, {pixels}x{lines} expected")
if data[pos:] != want:
    sys.exit(f"{len(data) - pos} bytes at {dpi} dpi differ from the {len(want)} expected")
print(f"    {size[0]}x{size[1]} colour pixels at {dpi} dpi, as the chart")
PY
cp "$log" "${shot%.png}.log"
echo "screenshot: $shot"
finish
