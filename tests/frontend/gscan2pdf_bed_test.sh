#!/usr/bin/env bash
# Debian's gscan2pdf, on a virtual X display, with the standard values on:
# one Scan from its Scan Document dialog, saved as a PDF file, whose page
# images must be the chart's pages in order. VELMO_GSCAN_PART says which:
#   glass   one colour page at 300 dpi, mode "Color", 100 mm square
#   duplex  source "ADF Duplex" from a scanner holding 2 sheets: gscan2pdf
#           scans all pages by itself, the fronts and turned backs in order
# The main window is kept as $VELMO_ARTIFACT_DIR/gscan2pdf-PART.png.
# Runs inside netbed.sh with one LX 150W (holding 2 sheets for duplex).
# Usage: gscan2pdf_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
[ -z "${VELMO_TRACE_TEST:-}" ] || set -x
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
chart=$(dirname "$4")/velmo-chart-page
expected_page=$(dirname "$4")/velmo-expected-page
data_dir=$VELMO_ROOT$6
. "$here/chart_checks.sh"
. "$here/x_session.sh"
echo "standard_values on" >> "$conf"
part=$VELMO_GSCAN_PART
device=$(net_name "$VELMO_BED_SCANNERS" "LX 150W")
wire_log=$VELMO_BED_WIRE_LOGS
shot=${VELMO_ARTIFACT_DIR:-$work}/gscan2pdf-$part.png
pdf=$work/scan.pdf
mkdir -p "$(dirname "$shot")" "$work/tmp"
rm -f "$shot"
# options: what gscan2pdf sets before it scans; alias: the standard value
# among them; wire: the PaperSource and DataType every page must have.
case $part in
  glass)
    options='{"mode":"Color"},{"resolution":300},{"br-x":100},{"br-y":100}'
    alias='(mode) to Color' pages=1 wire=1:2 ;;
  duplex)
    options='{"source":"ADF Duplex"},{"mode":"Grayscale"},{"resolution":300},'
    options+='{"br-x":140},{"br-y":140}'
    alias='(source) to ADF Duplex' pages=4 wire=3:1 ;;
esac

# Its settings: these scan options, no OCR after a scan, no viewer started
# for the saved file and lossless (Flate) pages in the PDF; its pages in
# the session's own temporary directory, where no other session's pages
# look like a crashed one's.
x_session_start
cat > "$XDG_CONFIG_HOME/gscan2pdfrc" <<EOF
{"default-scan-options":{"backend":[$options]},"OCR on scan":0,"view files toggle":0,
 "pdf compression":"png"}
EOF
log=$work/gscan2pdf.log
TMPDIR=$work/tmp x_session_spawn gscan2pdf --device="$device" \
  --log="$log" > "$work/gscan2pdf.out" 2>&1
# It lists the optional tools it misses in a message window before its
# main window comes.
messages=$(x_named_window 30 '^Messages$')
if [ -n "$messages" ]; then
  eval "$(xdotool getwindowgeometry --shell "$messages")"
  xdotool mousemove --window "$messages" $((WIDTH - 45)) $((HEIGHT - 20)) click 1
fi
window=$(x_named_window 30 '^gscan2pdf v[0-9.]+$')
[ -n "$window" ] || { fail "gscan2pdf did not show its window"; tail -n 20 "$work/gscan2pdf.out"; finish; }

# Without a window manager nothing takes the keyboard focus: buttons are
# clicked at their places in their windows, and a window is given the focus
# before keys are sent to it.
xdotool mousemove --window "$window" 110 50 click 1
dialog=$(x_named_window 30 '^Scan Document$')
[ -n "$dialog" ] || { fail "gscan2pdf did not open its scan dialog"; finish; }
wait_for 30 "Finished setting cursor from wait to default" || fail "the scan options did not load"
sleep 2
# The dialog's buttons sit in its bottom right corner: Scan, then Close.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove --window "$dialog" $((WIDTH - 150)) $((HEIGHT - 19)) click 1
count() { grep -c "\"event\":\"$1\"" "$wire_log" || true; }
for _ in $(seq 450); do [ "$(count page_sent)" -ge "$pages" ] && break; sleep 0.1; done
same "pages gscan2pdf scanned" "$pages" "$(count page_sent)"
grep -q "sane_set_option [0-9]* $alias returned status 0 " "$log" ||
  fail "gscan2pdf could not set $alias"
grep -q "Ignoring invalid argument" "$log" && fail "$(grep "Ignoring invalid argument" "$log")"
same "source and mode on the wire" \
  "$(yes "\"PaperSource\":${wire%:*},\"ScanMode\":1,\"DataType\":${wire#*:}" | head -n "$pages")" \
  "$(grep -o '"PaperSource":[0-9]*,"ScanMode":[0-9]*,"DataType":[0-9]*' "$wire_log")"
sleep 2
xdotool mousemove --window "$dialog" $((WIDTH - 50)) $((HEIGHT - 19)) click 1
xdotool mousemove 1000 700
sleep 1
x_shot "$window" "$shot" || fail "no screenshot"

# Save: the options dialog (its Save button in its bottom right corner),
# then the file chooser, whose name field has the focus.
xdotool windowfocus --sync "$window" key ctrl+s
save=$(x_named_window 10 '^Save$')
[ -n "$save" ] || { fail "no save dialog"; finish; }
eval "$(xdotool getwindowgeometry --shell "$save")"
xdotool mousemove --window "$save" $((WIDTH - 136)) $((HEIGHT - 20)) click 1
chooser=$(x_named_window 10 '^PDF filename$')
[ -n "$chooser" ] || { fail "no file chooser"; finish; }
xdotool windowfocus --sync "$chooser" key ctrl+a type "$pdf"
xdotool windowfocus --sync "$chooser" key Return
wait_for 30 "Finished saving" || fail "gscan2pdf did not save the document"

# The PDF holds each page as gscan2pdf scanned it, losslessly: pdfimages
# gives them back as PPM files, in page order; a grey page has three equal
# channels there.
grey() {
  [ -s "$1" ] || return 0
  /usr/bin/python3 -c '
import sys
from PIL import Image
page = Image.open(sys.argv[1])
red, green, blue = page.split()
if red.tobytes() != green.tobytes() or red.tobytes() != blue.tobytes():
    sys.exit(1)
red.save(sys.argv[2])' "$1" "$2" || fail "$1 is not a grey page"
}
same "pages in the PDF" "$pages" "$(pdfinfo "$pdf" 2> /dev/null | sed -n 's/^Pages: *//p')"
pdfimages "$pdf" "$work/page"
same "page images" "$pages" "$(ls "$work"/page-*.p?m 2> /dev/null | wc -l)"
case $part in
  glass)
    check_glass_page "glass page" "$work/page-000.ppm" 2 300 100 100 0 ;;
  duplex)
    for n in 0 1 2 3; do
      grey "$work/page-00$n.ppm" "$work/page-00$n.pgm"
      check_page "duplex page $((n + 1))" "$work/page-00$n.pgm" "$wire_log" $n grey $((n % 2 * 180))
    done ;;
esac
cp "$log" "${shot%.png}.log"
echo "screenshot: $shot"
finish
