#!/usr/bin/env bash
# Pages that are turned before delivery, and feeder batches, through Debian's
# scanimage and a front end that cancels on cue (velmo-feeder-session),
# against virtual scanners in the network bed and on the USB bed. Every page
# is compared byte for byte with the chart the scanner scans, turned as the
# page must arrive: Landscape a quarter clockwise, the back sides of
# "ARDF(Top to Top)" sheets a half turn (Portrait) or three quarters
# (Landscape).
# Runs inside netbed.sh with eight LX 150W scanners on the first subnet,
# holding 0, 2, 2, 1, 2, 3 (jam at the second page), 4 and 3 sheets (cover
# opened at the second page); the two that fail say busy on their status
# port while they hold a job.
# Usage: feeder_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
bin=$(dirname "$4")
chart=$bin/velmo-chart-page
. "$here/chart_checks.sh"
session=$bin/velmo-feeder-session

# The page files go to root's home directory inside the tree; the memory
# check finds plenty.
mkdir -p "$VELMO_ROOT/root" "$VELMO_ROOT/proc"
echo "root:x:0:0:root:/root:/bin/sh" > "$VELMO_ROOT/etc/passwd"
printf 'MemFree:        8000000 kB\nSwapFree:             0 kB\n' > "$VELMO_ROOT/proc/meminfo"

read -r flatbed duplex duplex_landscape top_bottom adf jam cancel cover <<< "$VELMO_BED_SCANNERS"
read -r -a wire_logs <<< "$VELMO_BED_WIRE_LOGS"
device() { net_name "$1" "LX 150W"; }
# Small pages at a native resolution, so that the chart arrives unscaled; a
# feeder page is at least 139.7 mm wide and long.
area=(--resolution 300 -l 0 -t 0 -x 10 -y 8)
feeder_area=(--resolution 300 -l 0 -t 0 -x 140 -y 140)

# scan_batch LABEL DEVICE SOURCE ORIENTATION MODE-NAME: a scanimage batch into
# $work/LABEL-N.pnm that must end at the empty feeder with exit status 0.
scan_batch() {
  local label=$1 dev=$2 source=$3 orientation=$4 mode=$5
  frontend "$label" scanimage -d "$dev" --source "$source" --Orientation "$orientation" \
    --mode "$mode" "${feeder_area[@]}" --format=pnm --batch="$work/$label-%d.pnm"
  grep -q "Document feeder out of documents" "$work/err" ||
    fail "$label: the batch did not end at the empty feeder"
}
pages_of() { ls "$work/$1"-*.pnm 2> /dev/null | wc -l; }

# Flatbed, Portrait then Landscape in each mode: the Landscape page is the
# chart turned a quarter clockwise, and its reported size is the turned one.
page=0
frontend "portrait" scanimage -d "$(device "$flatbed")" --mode Grayscale "${area[@]}" \
  --format=pnm -o "$work/portrait.pnm"
check_page "Portrait flatbed" "$work/portrait.pnm" "${wire_logs[0]}" $page grey 0
width=0 height=0
[ -s "$work/portrait.pnm" ] && read -r width height _ < <(pnm_header "$work/portrait.pnm")
for mode in "Black & White:bw" "Grayscale:grey" "Full Color:colour"; do
  page=$((page + 1))
  frontend "landscape ${mode#*:}" scanimage -d "$(device "$flatbed")" --mode "${mode%:*}" \
    --Orientation Landscape "${area[@]}" --format=pnm -o "$work/landscape.pnm"
  check_page "Landscape ${mode%:*}" "$work/landscape.pnm" "${wire_logs[0]}" $page "${mode#*:}" 90
  turned_width=0 turned_height=0
  [ -s "$work/landscape.pnm" ] &&
    read -r turned_width turned_height _ < <(pnm_header "$work/landscape.pnm")
  same "Landscape ${mode%:*} size" "$height x $width" "$turned_width x $turned_height"
done

# A served page leaves no copy of itself in the home directory.
same "page files left after the pages were served" "" \
  "$(find "$VELMO_ROOT/root" -name '.SANE*' -printf '%f\n')"

# A full disk loses the turned page with an I/O error: never a page that is
# white where the raw page file could not take the rows. The page is larger
# than the 64 KiB file system mounted over the home directory.
status=0
run_bounded unshare --mount sh -c 'mount -t tmpfs -o size=64k velmo-full "$0" && exec "$@"' \
  "$VELMO_ROOT/root" scanimage -d "$(device "$flatbed")" --mode Grayscale \
  --Orientation Landscape --resolution 300 -l 0 -t 0 -x 40 -y 40 --format=pnm \
  -o "$work/full.pnm" || status=$?
same "full disk: scanimage's exit status (SANE_STATUS_IO_ERROR)" 9 "$status"
grep -q "sane_read: Error during device I/O" "$work/err" || fail "full disk: $(cat "$work/err")"

# Without a place for the page files a turned page is lost: an I/O error,
# not a page of nothing and not a read that never ends.
rm -rf "$VELMO_ROOT/root" && touch "$VELMO_ROOT/root"
status=0
run_bounded scanimage -d "$(device "$flatbed")" --mode Grayscale --Orientation Landscape \
  "${area[@]}" --format=pnm -o "$work/lost.pnm" || status=$?
same "no page files: scanimage's exit status (SANE_STATUS_IO_ERROR)" 9 "$status"
grep -q "sane_read: Error during device I/O" "$work/err" || fail "no page files: $(cat "$work/err")"
rm "$VELMO_ROOT/root" && mkdir "$VELMO_ROOT/root"

# "ARDF(Top to Top)": two duplex sheets give four pages, the backs turned.
scan_batch duplex "$(device "$duplex")" "ARDF(Top to Top)" Portrait Grayscale
same "duplex pages" 4 "$(pages_of duplex)"
for n in 1 2 3 4; do
  check_page "duplex page $n" "$work/duplex-$n.pnm" "${wire_logs[1]}" $((n - 1)) grey $(((n + 1) % 2 * 180))
done
# (Black & White: the feeder's colour table is not the identity, and colour
# pixels are turned on the flatbed above.)
scan_batch turned "$(device "$duplex_landscape")" "ARDF(Top to Top)" Landscape "Black & White"
same "Landscape duplex pages" 4 "$(pages_of turned)"
for n in 1 2 3 4; do
  check_page "Landscape duplex page $n" "$work/turned-$n.pnm" "${wire_logs[2]}" $((n - 1)) bw \
    $((n % 2 == 1 ? 90 : 270))
done

# "ARDF(Top to Bottom)" turns nothing in Portrait; "ADF" likewise.
scan_batch top-bottom "$(device "$top_bottom")" "ARDF(Top to Bottom)" Portrait Grayscale
same "top to bottom pages" 2 "$(pages_of top-bottom)"
for n in 1 2; do check_page "top to bottom page $n" "$work/top-bottom-$n.pnm" "${wire_logs[3]}" \
    $((n - 1)) grey 0; done
scan_batch adf "$(device "$adf")" ADF Portrait "Black & White"
same "ADF pages" 2 "$(pages_of adf)"
for n in 1 2; do check_page "ADF page $n" "$work/adf-$n.pnm" "${wire_logs[4]}" $((n - 1)) bw 0; done

# A jam, or an open cover, at the second of three sheets: the first page is
# intact. The sheet that fails sends nothing; the status port says so after
# the first try of its first line, so the batch ends within a read time-out
# and an ask, not the first line's whole budget (35 s), although that port
# says busy throughout the job.
feeder_fault() {  # LABEL SCANNER WIRE-LOG STATUS MESSAGE
  local label=$1 scanner=$2 log=$3 expected=$4 message=$5 status=0 began=$SECONDS
  frontend_bound=90 run_bounded scanimage -d "$(device "$scanner")" --source ADF --mode Grayscale \
    "${feeder_area[@]}" --format=pnm --batch="$work/$label-%d.pnm" || status=$?
  same "$label: scanimage's exit status" "$expected" "$status"
  grep -q "$message" "$work/err" || fail "$label: not reported: $(cat "$work/err")"
  [ $((SECONDS - began)) -lt 25 ] || fail "$label: reported after $((SECONDS - began)) s"
  check_page "page before the $label" "$work/$label-1.pnm" "$log" 0 grey 0
}
feeder_fault jam "$jam" "${wire_logs[5]}" 6 "Document feeder jammed"
feeder_fault cover "$cover" "${wire_logs[7]}" 8 "Scanner cover is open"

# Cancelling a back side while it is collected, and while it is served: each
# ends with CANCELLED, and the next batch starts at a front side, delivered
# as it is scanned.
width=0 height=0
[ -s "$work/duplex-1.pnm" ] && read -r width height _ < <(pnm_header "$work/duplex-1.pnm")
frontend "cancel" "$session" "$(device "$cancel")" "source=ARDF(Top to Top)" mode=Grayscale \
  resolution=300 br-x=140 br-y=140 -- \
  "page:$work/front-1" cancel-collecting "page:$work/front-2" "page:$work/back-2" \
  "page:$work/front-3" cancel-serving "page:$work/front-4"
same "cancel steps" "page:$work/front-1: Success, End of file reached, $((width * height)) bytes
cancel-collecting: Success, Operation was canceled, 0 bytes
page:$work/front-2: Success, End of file reached, $((width * height)) bytes
page:$work/back-2: Success, End of file reached, $((width * height)) bytes
page:$work/front-3: Success, End of file reached, $((width * height)) bytes
cancel-serving: Success, Operation was canceled, 4096 bytes
page:$work/front-4: Success, End of file reached, $((width * height)) bytes" "$(cat "$work/out")"
check_page "front after a cancel" "$work/front-2" "${wire_logs[6]}" 2 grey 0 raw "$width" "$height"
check_page "its back" "$work/back-2" "${wire_logs[6]}" 3 grey 180 raw "$width" "$height"
check_page "front after cancelling a served page" "$work/front-4" "${wire_logs[6]}" 6 \
  grey 0 raw "$width" "$height"

# Over USB: a two-sheet duplex batch.
usb_scanners=(--scanner --model "LX 170E" --source-bits 6 --sheets 2 --wire-log "$work/usb.jsonl")
frontend "USB duplex" in_usb_bed sh -c 'scanimage -d "$(scanimage -f "%d%n" | grep USB)" \
  --source "ARDF(Top to Top)" --mode Grayscale '"${feeder_area[*]}"' --format=pnm \
  --batch="$0/usb-%d.pnm"' "$work"
same "USB duplex pages" 4 "$(pages_of usb)"
for n in 1 2 3 4; do
  check_page "USB duplex page $n" "$work/usb-$n.pnm" "$work/usb.jsonl" $((n - 1)) grey $(((n + 1) % 2 * 180))
done

finish
