#!/usr/bin/env bash
# The sides of a document through the driver, upright however the feeder
# delivers them: virtual scanners serve the sheets of tests/frontend/sheets
# (each side a 2 x 2 grey image given upright, with four values of its own),
# and every page that leaves the driver must show its side's four quadrants
# where they belong. Duplex Top to Top and Top to Bottom batches with
# scanimage, a glass scan before a batch, and a stop in the middle of a
# duplex run followed by a new scan (velmo-feeder-session, which stops on
# cue as simple-scan's Stop button does).
# Runs inside netbed.sh with five LX 150W scanners on the first subnet
# serving the sheets: 2 sheets top-to-top, 2 sheets top-to-bottom, 2 sheets
# (glass first), 3 sheets and 3 sheets (the two stops).
# Usage: duplex_sides_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
. "$here/chart_checks.sh"
session=$(dirname "$4")/velmo-feeder-session

mkdir -p "$VELMO_ROOT/root" "$VELMO_ROOT/proc"
echo "root:x:0:0:root:/root:/bin/sh" > "$VELMO_ROOT/etc/passwd"
printf 'MemFree:        8000000 kB\nSwapFree:             0 kB\n' > "$VELMO_ROOT/proc/meminfo"

read -r top_top top_bottom glass stop_after stop_within <<< "$VELMO_BED_SCANNERS"
read -r -a wire_logs <<< "$VELMO_BED_WIRE_LOGS"
device() { net_name "$1" "LX 150W"; }
area=(--mode Grayscale --resolution 300 -l 0 -t 0 -x 140 -y 140)

# The four quadrants (top left, top right, bottom left, bottom right) of
# each side in tests/frontend/sheets.
declare -A side=(
  [1-front]="10 20 30 40" [1-back]="50 60 70 80"
  [2-front]="90 100 110 120" [2-back]="130 140 150 160"
  [3-front]="170 180 190 200" [3-back]="210 220 230 240")

# check_side LABEL FILE SIDE [WIDTH HEIGHT]: the grey page in FILE (a PNM
# file, or raw bytes of a WIDTH x HEIGHT page) shows SIDE upright: the value
# at the centre of each quadrant is that quadrant's.
check_side() {
  local label=$1 file=$2 name=$3 got
  [ -s "$file" ] || { fail "$label: no page"; return; }
  got=$(/usr/bin/python3 - "$file" "${4:-}" "${5:-}" <<'PY'
import sys
path, width, height = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(path, 'rb').read()
if width:
    w, h, pixels = int(width), int(height), data
else:
    fields, pos = [], 0
    while len(fields) < 4:
        end = data.index(b'\n', pos)
        line, pos = data[pos:end], end + 1
        if not line.startswith(b'#'):
            fields += line.split()
    w, h, pixels = int(fields[1]), int(fields[2]), data[pos:]
if len(pixels) != w * h:
    print(f"{len(pixels)} bytes for {w} x {h}")
else:
    print(*(pixels[y * h // 4 * w + x * w // 4] for y in (1, 3) for x in (1, 3)))
PY
)
  same "$label (shows $name upright)" "${side[$name]}" "$got"
}
# check_batch LABEL PREFIX: the pages PREFIX-1.pnm to PREFIX-4.pnm are both
# sides of the first two sheets.
check_batch() {
  local n=0 name
  for name in 1-front 1-back 2-front 2-back; do
    n=$((n + 1))
    check_side "$1 page $n" "$2-$n.pnm" "$name"
  done
}

# Top to Top: the backs leave the feeder upside down and the driver turns them.
frontend "top to top" scanimage -d "$(device "$top_top")" --source "ARDF(Top to Top)" \
  "${area[@]}" --format=pnm --batch="$work/tt-%d.pnm"
check_batch "Top to Top" "$work/tt"
width=0 height=0
[ -s "$work/tt-1.pnm" ] && read -r width height _ < <(pnm_header "$work/tt-1.pnm")

# Top to Bottom: the backs leave it upright and the driver turns nothing.
frontend "top to bottom" scanimage -d "$(device "$top_bottom")" \
  --source "ARDF(Top to Bottom)" "${area[@]}" --format=pnm --batch="$work/tb-%d.pnm"
check_batch "Top to Bottom" "$work/tb"

# A glass scan shows the first sheet and leaves the feeder's sheets in order.
frontend "glass" scanimage -d "$(device "$glass")" --source Flatbed "${area[@]}" \
  --format=pnm -o "$work/glass.pnm"
check_side "glass scan" "$work/glass.pnm" 1-front
frontend "after the glass" scanimage -d "$(device "$glass")" --source "ARDF(Top to Top)" \
  "${area[@]}" --format=pnm --batch="$work/after-glass-%d.pnm"
check_batch "after the glass" "$work/after-glass"

# Stop after a front side, and stop in the middle of one; then scan again:
# the new job starts with the next sheet's front, and its back is upright.
options=("source=ARDF(Top to Top)" mode=Grayscale resolution=300 br-x=140 br-y=140)
frontend "stop after a front" "$session" "$(device "$stop_after")" "${options[@]}" -- \
  "page:$work/stop-1" end "page:$work/again-1" "page:$work/again-2"
check_side "the front before the stop" "$work/stop-1" 1-front "$width" "$height"
check_side "stopped after a front: the next scan's first page" "$work/again-1" 2-front \
  "$width" "$height"
check_side "stopped after a front: its back" "$work/again-2" 2-back "$width" "$height"
grep -q '"event":"sheet_ejected","sheet":1,"reason":"close job"' "${wire_logs[3]}" ||
  fail "stopped after a front: the scanner did not eject the sheet half read"

frontend "stop within a front" "$session" "$(device "$stop_within")" "${options[@]}" -- \
  cancel-serving "page:$work/within-1" "page:$work/within-2"
same "stop within a front: steps" "cancel-serving: Success, Operation was canceled
page:$work/within-1: Success, End of file reached, $((width * height)) bytes
page:$work/within-2: Success, End of file reached, $((width * height)) bytes" \
  "$(sed 's/^\(cancel-serving: .*canceled\), [0-9]* bytes$/\1/' "$work/out")"
check_side "stopped within a front: the next scan's first page" "$work/within-1" 2-front \
  "$width" "$height"
check_side "stopped within a front: its back" "$work/within-2" 2-back "$width" "$height"

finish
