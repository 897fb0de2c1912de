#!/usr/bin/env bash
# The document clean-up through Debian's scanimage and python3-sane, against
# virtual scanners in the network bed: sides the clean-up leaves as they are
# arrive byte for byte as with it off, blank sides of a duplex batch are left
# out while the kept sides are turned as their place in the batch says, the
# batch ends at the empty feeder after trailing blank sides, the parameters
# after sane_start are the cleaned side's exact size, a cancel while
# sane_start waits for the side ends the scan, and velmo.conf can turn the
# clean-up on for every scan.
# Runs inside netbed.sh with the scanners the CMake file lists, in order.
# Usage: cleanup_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
bin=$(cd "$1/../bin" && pwd)
chart=$bin/velmo-chart-page
. "$here/chart_checks.sh"

mkdir -p "$VELMO_ROOT/root" "$VELMO_ROOT/proc"
echo "root:x:0:0:root:/root:/bin/sh" > "$VELMO_ROOT/etc/passwd"
printf 'MemFree:        8000000 kB\nSwapFree:             0 kB\n' > "$VELMO_ROOT/proc/meminfo"

read -r duplex_off duplex_on duplex_python backed slow glass text_glass duplex_conf \
  <<< "$VELMO_BED_SCANNERS"
read -r -a wire_logs <<< "$VELMO_BED_WIRE_LOGS"
device() { net_name "$1" "LX 150W"; }
feeder_area=(--resolution 150 -l 0 -t 0 -x 140 -y 140)
# The clean-ups that find nothing to correct on the chart or on a text page
# (the dust on a near-blank side is what despeckling takes, so it is not
# among them).
cleanup_on=(--swdeskew=yes --swrotate=yes)

# A duplex stack of three sheets: text | blank, blank | text, near-blank |
# blank (the scanners' --trouble lists). Without clean-up six sides arrive;
# with blank sides skipped the first, fourth and fifth, each byte for byte
# as without clean-up: the fourth is a back side and stays turned.
batch() {
  local label=$1 dev=$2
  shift 2
  frontend "$label" scanimage -d "$dev" --source "ARDF(Top to Top)" --mode Grayscale \
    "${feeder_area[@]}" "$@" --format=pnm --batch="$work/$label-%d.pnm"
  grep -q "Document feeder out of documents" "$work/err" ||
    fail "$label: the batch did not end at the empty feeder"
}
batch off "$(device "$duplex_off")"
batch on "$(device "$duplex_on")" "${cleanup_on[@]}" --swskip 0.005
same "sides without clean-up" 6 "$(ls "$work"/off-*.pnm | wc -l)"
same "sides with blank sides skipped" 3 "$(ls "$work"/on-*.pnm | wc -l)"
for pair in 1:1 2:4 3:5; do
  cmp -s "$work/on-${pair%:*}.pnm" "$work/off-${pair#*:}.pnm" ||
    fail "kept side ${pair%:*} is not side ${pair#*:} of the batch without clean-up"
done
same "the job closed once" 1 \
  "$(grep -c '"name":"Set_Close_job"' "${wire_logs[1]}" || true)"
same "page files left after the batch" "" "$(find "$VELMO_ROOT/root" -name '.SANE*' -printf '%f\n')"

# The same stack through python3-sane's multi-scan.
frontend "multi-scan" /usr/bin/python3 "$here/cleanup_session.py" multi-scan \
  "$(device "$duplex_python")" "$work/off-1.pnm" "$work/off-4.pnm" "$work/off-5.pnm"
sed 's/^/    /' "$work/out"

# A narrower page on a black backing is cropped: the parameters after
# sane_start are smaller than the estimate and exactly what arrives.
frontend "exact parameters" /usr/bin/python3 "$here/cleanup_session.py" exact \
  "$(device "$backed")"
sed 's/^/    /' "$work/out"
frontend "cropped page" scanimage -d "$(device "$backed")" --source ADF --mode "Black & White" \
  "${feeder_area[@]}" --swcrop=yes --format=pnm -o "$work/cropped.pnm"
read -r width height offset < <(pnm_header "$work/cropped.pnm")
[ "$width" -lt 827 ] && [ "$height" -lt 827 ] || fail "cropped page: $width x $height not cropped"
same "cropped page: bytes after the header" $((height * ((width + 7) / 8))) \
  $(($(stat -c %s "$work/cropped.pnm") - offset))

# Sides with nothing to correct in every mode, from the glass: the chart
# byte for byte (turned where the orientation asks for it).
page=0
for mode in "Black & White:bw" "Grayscale:grey" "Full Color:colour"; do
  frontend "glass ${mode#*:}" scanimage -d "$(device "$glass")" --mode "${mode%:*}" \
    --resolution 300 -l 0 -t 0 -x 10 -y 8 "${cleanup_on[@]}" --format=pnm -o "$work/glass.pnm"
  check_page "glass ${mode%:*} with clean-up" "$work/glass.pnm" "${wire_logs[5]}" $page \
    "${mode#*:}" 0
  page=$((page + 1))
done
# Scaled sides (100 dpi from the scanner's 300, 400 up from it) in every
# mode, of a scanner that serves the same text page every time: with
# clean-up on as without it, byte for byte. A black-and-white side is
# cleaned from its grey and packed afterwards, as the pipeline packs.
for resolution in 100 400; do
  for mode in "Black & White" Grayscale "Full Color"; do
    for run in off on; do
      extra=()
      [ $run = on ] && extra=("${cleanup_on[@]}")
      frontend "glass $mode at $resolution dpi, clean-up $run" scanimage -d "$(device "$text_glass")" \
        --mode "$mode" --resolution $resolution -l 3 -t 5 -x 30 -y 20 "${extra[@]}" \
        --format=pnm -o "$work/scaled-$run.pnm"
    done
    cmp -s "$work/scaled-off.pnm" "$work/scaled-on.pnm" ||
      fail "glass $mode at $resolution dpi: the page differs with clean-up on"
  done
done

# Landscape: the side is turned, then cleaned; its size after sane_start is
# the turned one.
frontend "glass landscape" scanimage -d "$(device "$glass")" --mode Grayscale \
  --Orientation Landscape --resolution 300 -l 0 -t 0 -x 10 -y 8 "${cleanup_on[@]}" \
  --format=pnm -o "$work/glass.pnm"
check_page "glass Landscape with clean-up" "$work/glass.pnm" "${wire_logs[5]}" $page grey 90

# A SIGINT while sane_start waits for a slow side: the scan ends cancelled
# soon, and the next scan works.
status=0
scanimage -d "$(device "$slow")" --mode Grayscale --resolution 300 -l 0 -t 0 -x 100 -y 100 \
  "${cleanup_on[@]}" --format=pnm -o "$work/slow.pnm" > "$work/out" 2> "$work/err" &
pid=$!
sleep 2
kill -INT "$pid"
for _ in $(seq 150); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2> /dev/null; then
  fail "cancel while sane_start waits: scanimage still runs 15 s after the cancel"
  kill -KILL "$pid"
fi
wait "$pid" || status=$?
grep -q "sane_start: Operation was canceled" "$work/err" ||
  fail "cancel while sane_start waits: not cancelled (exit status $status): $(cat "$work/err")"
frontend "scan after the cancel" scanimage -d "$(device "$slow")" --mode Grayscale \
  --resolution 300 -l 0 -t 0 -x 10 -y 8 "${cleanup_on[@]}" --format=pnm -o "$work/after.pnm"
[ -s "$work/after.pnm" ] || fail "scan after the cancel: no page"

# The clean-up as site defaults in velmo.conf, for front ends that show no
# backend options: the same stack, no clean-up option on the command line.
printf 'option swdeskew yes\noption swskip 0.005\n' >> "$conf"
batch conf "$(device "$duplex_conf")"
same "sides with blank sides skipped by velmo.conf" 3 "$(ls "$work"/conf-*.pnm | wc -l)"
for pair in 1:1 2:4 3:5; do
  cmp -s "$work/conf-${pair%:*}.pnm" "$work/off-${pair#*:}.pnm" ||
    fail "velmo.conf: kept side ${pair%:*} is not side ${pair#*:} of the batch without clean-up"
done
sed -i '/^option sw/d' "$conf"

finish
