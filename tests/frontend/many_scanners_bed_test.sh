#!/usr/bin/env bash
# Many scanners and many front ends on one host, through Debian's scanimage:
# an office's twelve scanners on one subnet are all listed, and twelve
# scanimage processes started at once, each scanning its own scanner, all
# get their page, round after round (their discoveries and status requests
# take turns at the UDP port). And a scanner that keeps its job when the
# link drops mid-page scans again right after the failed page.
# Runs inside netbed.sh with twelve LX 150W scanners on the first subnet and
# one LX 150W with "--fault drop=K --fault keep_job" on the second.
# Usage: many_scanners_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"

read -r -a office <<< "$VELMO_BED_SCANNERS"
relink=$VELMO_BED_SCANNERS2
rounds=2
page=(--mode Grayscale --resolution 100 -x 20 -y 15 --format pnm)

# A whole grey PNM page: the header's width times height in bytes after it.
whole_page() {
  python3 - "$1" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
m = re.match(rb"P5\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+255\s", data)
sys.exit(0 if m and len(data) - m.end() == int(m.group(1)) * int(m.group(2)) > 0 else 1)
PY
}

frontend "scanimage -L" scanimage -L
for address in "${office[@]}" "$relink"; do
  grep -qF "device \`$(net_name "$address" "LX 150W")' is a ORVANE LX 150W" "$work/out" ||
    fail "scanimage -L does not list $address"
done
same "scanimage -L lists every scanner once" 13 "$(grep -c '^device `velmo:' "$work/out")"

for round in $(seq "$rounds"); do
  pids=()
  for i in "${!office[@]}"; do
    timeout --kill-after=5 100 scanimage -d "$(net_name "${office[$i]}" "LX 150W")" "${page[@]}" \
      > "$work/page.$i" 2> "$work/err.$i" &
    pids+=($!)
  done
  for i in "${!office[@]}"; do
    rc=0
    wait "${pids[$i]}" || rc=$?
    if [ "$rc" -ne 0 ] || ! whole_page "$work/page.$i"; then
      fail "round $round: no whole page from ${office[$i]} (exit status $rc)"
      sed 's/^/    /' "$work/err.$i"
    fi
  done
done

device=$(net_name "$relink" "LX 150W")
rc=0
run_bounded scanimage -d "$device" "${page[@]}" || rc=$?
if [ "$rc" -eq 0 ] || [ "$rc" -gt 128 ]; then
  fail "a page whose link drops: exit status $rc"
fi
grep -q "Error during device I/O" "$work/err" || fail "the dropped link is not an I/O error"
grep -q "sending the close over a new connection" "$trace" ||
  fail "the trace does not say the close went over a new connection"
frontend "the next page right after it" scanimage -d "$device" "${page[@]}"
whole_page "$work/out" || fail "the page after the dropped link is not whole"

finish
