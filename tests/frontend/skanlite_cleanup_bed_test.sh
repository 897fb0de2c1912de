#!/usr/bin/env bash
# Debian's skanlite (libksane), on a virtual X display, with the standard
# values on: its scanner options show the document clean-up, where skipping
# blank sides is set as a user sets it; then one Scan from "ADF Duplex" of a
# stack printed on one side gives the fronts only, each the front a twin
# scanner gives scanimage without clean-up, upright and in order. The
# window with the options is kept as $VELMO_ARTIFACT_DIR/skanlite-cleanup.png.
# Runs inside netbed.sh with two LX 150W holding the same 3 sheets, their
# backs blank.
# Usage: skanlite_cleanup_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
[ -z "${VELMO_TRACE_TEST:-}" ] || set -x
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
. "$here/x_session.sh"
x_session_driver
read -r scanner twin <<< "$VELMO_BED_SCANNERS"
read -r wire_log _ <<< "$VELMO_BED_WIRE_LOGS"
device=$(net_name "$scanner" "LX 150W")
shot=${VELMO_ARTIFACT_DIR:-$work}/skanlite-cleanup.png
mkdir -p "$(dirname "$shot")"
rm -f "$shot"

x_session_start
# Qt tells its widgets to the accessibility bus only when asked to.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
log=$work/skanlite.log
x_session_spawn skanlite -d "$device" > "$log" 2>&1
window=$(x_window skanlite)
[ -n "$window" ] || { fail "skanlite did not show its window"; tail -n 20 "$log"; finish; }

# Without a window manager nothing takes the keyboard focus: controls are
# clicked where the accessibility bus shows them, and keys go to the
# window under the pointer.
# click LABEL PATTERN: clicks the widget of x_widget's PATTERN, waited for.
click() {
  local at
  at=$(x_widget 30 "$2")
  if [ -z "$at" ]; then
    fail "skanlite shows no $1 (its widgets: ${shot%.png}-widgets.txt)"
    /usr/bin/python3 "$here/widgets.py" list > "${shot%.png}-widgets.txt" 2>&1 || true
    x_shot root "$shot" || true
    finish
  fi
  xdotool mousemove ${at% *} ${at#* } click 1
}
# The source list's last entry is "ADF Duplex"; its list, open in a window
# of its own, takes the keys. Skipping blank sides is shown once the source
# is a feeder.
windows() { xdotool search --onlyvisible --class skanlite 2> /dev/null | wc -l; }
before=$(windows)
click "source list" $'^filler\tScan source:$'
for _ in $(seq 100); do [ "$(windows)" -gt "$before" ] && break; sleep 0.1; done
xdotool key End Return
click "tab of the scanner's own options" $'^page tab\tScanner Specific Options$'
for title in "Skip blank sides" "Remove specks"; do
  [ -n "$(x_widget 30 $'^label\t'"$title:\$")" ] || fail "skanlite does not show \"$title\""
done
# skanlite shows a percentage with one decimal, so a user types 0.1 (the
# office value 0.005 would show as 0.0); a page of text has far more ink.
click "field of Skip blank sides" $'^filler\tSkip blank sides:$'
xdotool key ctrl+a type 0.1
xdotool key Tab
sleep 1
x_shot "$window" "$shot" || fail "no screenshot of the window"

# The twin, scanned by scanimage over the same area without clean-up.
frontend_bound=120
frontend "twin batch" scanimage -d "$(net_name "$twin" "LX 150W")" --source "ADF Duplex" \
  --mode Color --resolution 300 -l 0 -t 0 -x 215.9 -y 355.5999908 --format=pnm \
  --batch="$work/twin-%d.pnm"

# Every page kept is shown (with Save and Discard) before it is saved;
# the file dialog has the focus once it is shown, and its default name is
# taken.
click "Scan button" $'^push button\tScan$'
saved=()
for n in 1 2 3; do
  [ -n "$(x_widget 60 $'^push button\tDiscard$')" ] || { fail "skanlite shows no page $n"; break; }
  click "Save button of page $n" $'^push button\tSave$'
  [ -n "$(x_widget 30 $'^dialog\tNew Image File Name$')" ] || { fail "no file dialog for page $n"; break; }
  xdotool key Return
  for _ in $(seq 300); do [ -s "$HOME/Image-000$n.png" ] && break; sleep 0.1; done
  [ -s "$HOME/Image-000$n.png" ] || { fail "skanlite did not save page $n"; break; }
  saved+=("$HOME/Image-000$n.png")
  for _ in $(seq 60); do
    [ -z "$(x_widget 1 $'^dialog\tNew Image File Name$')" ] && break
  done
done
# The batch ends at the empty feeder with the job closed; no page after it.
for _ in $(seq 600); do
  grep -q '"name":"Set_Close_job"' "$wire_log" && break
  sleep 0.1
done
same "sides scanned" 6 "$(grep -c '"event":"page_sent"' "$wire_log" || true)"
same "the job closed once" 1 "$(grep -c '"name":"Set_Close_job"' "$wire_log" || true)"
[ -z "$(x_widget 2 $'^push button\tDiscard$')" ] || fail "skanlite shows a page after the fronts"
/usr/bin/python3 "$here/kept_fronts.py" colour "$work" "${saved[@]}" ||
  fail "the pages skanlite saved are not the fronts"
cp "$log" "${shot%.png}.log"
echo "screenshot: $shot"
finish
