#!/usr/bin/env bash
# The waits between the pages of a feeder batch on the network: after a
# page that came whole, the close and the next connection's clear end after
# a short silence; anything the scanner sends after its page brings the
# whole waits back; the whole waits set in velmo.conf give the whole waits
# always. Whatever the scanner sends after a page never reaches the next
# one: every page is compared byte for byte with the scanner's chart.
# Runs inside netbed.sh with three LX 150W scanners: a quiet one with 6
# sheets, one that sends 300 bytes right after each page (2 sheets) and one
# that sends them 0.4 s after each page (6 sheets).
# Usage: drain_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
bin=$(dirname "$4")
chart=$bin/velmo-chart-page
. "$here/chart_checks.sh"

mkdir -p "$VELMO_ROOT/root" "$VELMO_ROOT/proc"
echo "root:x:0:0:root:/root:/bin/sh" > "$VELMO_ROOT/etc/passwd"
printf 'MemFree:        8000000 kB\nSwapFree:             0 kB\n' > "$VELMO_ROOT/proc/meminfo"

read -r quiet trailing late <<< "$VELMO_BED_SCANNERS"
read -r -a wire_logs <<< "$VELMO_BED_WIRE_LOGS"
device() { net_name "$1" "LX 150W"; }
count() { grep -c -F -- "$1" "$trace" || true; }

# batch LABEL SCANNER SOURCE SIDES: a scanimage batch of SIDES pages into
# $work/LABEL-N.pnm, with a fresh trace.
batch() {
  : > "$trace"
  frontend "$1" scanimage -d "$(device "$2")" --source "$3" --batch-count="$4" \
    --mode Grayscale --resolution 300 -l 0 -t 0 -x 140 -y 140 --format=pnm \
    --batch="$work/$1-%d.pnm"
}
# check_pages LABEL WIRE-LOG FIRST-PAGE SIDES DUPLEX: every page of the
# batch is the chart page the scanner sent, the backs of duplex sheets
# turned a half.
check_pages() {
  local n angle
  for n in $(seq "$4"); do
    angle=0
    [ "$5" = duplex ] && [ $((n % 2)) -eq 0 ] && angle=180
    check_page "$1 page $n" "$work/$1-$n.pnm" "$2" $(($3 + n - 1)) grey $angle
  done
}

# A quiet scanner: both waits of each of the two reconnects end after the
# silence.
batch quiet "$quiet" ADF 3
check_pages quiet "${wire_logs[0]}" 0 3 simplex
same "quiet: short closes" 2 "$(count "The page came whole: the close ends after 30 ms of silence")"
same "quiet: closes after the silence" 2 "$(count "Silent for 30 ms, drain ended")"
same "quiet: short clears" 2 "$(count "Clear data: silent for 10 ms")"

# Bytes right after each side, of a duplex batch whose backs are turned
# (finished by the read path): each close sees them and drains in full,
# and the next clear waits in full too.
batch trailing "$trailing" "ARDF(Top to Top)" 4
check_pages trailing "${wire_logs[1]}" 0 4 duplex
same "trailing: closes that saw the bytes" 3 \
  "$(count "Data within 30 ms of silence, draining for the whole time-out")"
# (and the job's close after the last side, which always drains in full)
same "trailing: bytes drained" 4 "$(count "300 bytes data unreaded")"
same "trailing: full clears" 3 "$(count "The close drained in full: the next clear waits in full")"
same "trailing: short clears" 0 "$(count "Clear data: silent for")"

# Bytes 0.4 s after each page, when the short close may be over: they are
# lost with that connection, never part of the next page.
batch late "$late" ADF 3
check_pages late "${wire_logs[2]}" 0 3 simplex

# The whole waits in velmo.conf: no short close or clear, and every close
# drains long enough to see the late bytes.
printf 'drain_silence_ms 1000\nclear_silence_ms 500\n' >> "$conf"
batch whole "$quiet" ADF 3
check_pages whole "${wire_logs[0]}" 3 3 simplex
batch whole-late "$late" ADF 3
check_pages whole-late "${wire_logs[2]}" 3 3 simplex
same "whole waits: short closes" 0 "$(count "The page came whole")"
same "whole waits: closes after a silence" 0 "$(count "Silent for ")"
same "whole waits: short clears" 0 "$(count "Clear data: silent for")"
same "whole waits: late bytes drained (two reconnects, the job's close)" 3 \
  "$(count "300 bytes data unreaded")"

finish
