#!/usr/bin/env bash
# Debian's skanlite (libksane), on a virtual X display, with the standard
# values on: its default mode "Color" is taken, "ADF Duplex" is chosen in
# its source list, and one Scan gives the fronts and backs of both sheets,
# each saved as a PNG file. The pages must be those scanimage receives
# from a twin scanner with the same settings, in the same order; the
# window is kept as $VELMO_ARTIFACT_DIR/skanlite.png.
# Runs inside netbed.sh with two LX 150W holding 2 sheets each.
# Usage: skanlite_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
[ -z "${VELMO_TRACE_TEST:-}" ] || set -x
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
. "$here/x_session.sh"
x_session_driver
read -r scanner twin <<< "$VELMO_BED_SCANNERS"
read -r wire_log _ <<< "$VELMO_BED_WIRE_LOGS"
device=$(net_name "$scanner" "LX 150W")
shot=${VELMO_ARTIFACT_DIR:-$work}/skanlite.png
mkdir -p "$(dirname "$shot")"
rm -f "$shot"

x_session_start
log=$work/skanlite.log
x_session_spawn skanlite -d "$device" > "$log" 2>&1
window=$(x_window skanlite)
[ -n "$window" ] || { fail "skanlite did not show its window"; tail -n 20 "$log"; finish; }
sleep 3

# Without a window manager the window sits in the middle of the screen and
# nothing takes the keyboard focus: the controls are clicked at their places
# on the screen; the save dialog has the focus once it is shown.
click() { xdotool mousemove "$1" "$2" click 1; sleep 1; }
count() { grep -c "\"event\":\"$1\"" "$wire_log" || true; }
click 398 205   # the source list
click 398 307   # its last entry, "ADF Duplex"
click 820 489   # Scan
for n in 1 2 3 4; do
  for _ in $(seq 300); do [ "$(count page_sent)" -ge "$n" ] && break; sleep 0.1; done
  sleep 2
  click 674 520 # Save in the preview
  sleep 1
  xdotool key Return
  for _ in $(seq 100); do [ -s "$HOME/Image-000$n.png" ] && break; sleep 0.1; done
  [ -s "$HOME/Image-000$n.png" ] || { fail "skanlite did not save page $n"; break; }
done
sleep 3
xwd -root -silent | xwdtopnm 2> /dev/null | pnmtopng > "$shot" || fail "no screenshot"
same "pages skanlite started" 4 "$(count page_start)"
same "source and mode on the wire" "$(printf '"PaperSource":3,"ScanMode":1,"DataType":2\n%.0s' 1 2 3 4)" \
  "$(grep -o '"PaperSource":[0-9]*,"ScanMode":[0-9]*,"DataType":[0-9]*' "$wire_log")"

# The twin, scanned by scanimage over the same area at the same resolution.
frontend "twin batch" scanimage -d "$(net_name "$twin" "LX 150W")" --source "ADF Duplex" \
  --mode Color --resolution 300 -l 0 -t 0 -x 215.9 -y 355.5999908 --format=pnm \
  --batch="$work/twin-%d.pnm"
for n in 1 2 3 4; do
  /usr/bin/python3 - "$HOME/Image-000$n.png" "$work/twin-$n.pnm" <<'PY' ||
import sys
from PIL import Image
saved, twin = (Image.open(path).convert("RGB") for path in sys.argv[1:])
sys.exit(0 if saved.size == twin.size and saved.tobytes() == twin.tobytes() else 1)
PY
    fail "skanlite page $n is not the twin's page $n"
done
cp "$log" "${shot%.png}.log"
echo "screenshot: $shot"
finish
