#!/usr/bin/env bash
# The SANE standard values through Debian's scanimage: the lists that offer
# them, "--mode Color", "Gray" and "Lineart" scanning what they say on the
# glass, "--source 'ADF Duplex'" scanning fronts and turned backs up to the
# empty feeder, and "standard_values off" taking them away again. Every page
# is compared byte for byte with the virtual scanner's chart.
# The option paths of libksane (skanlite), gscan2pdf and xsane are replayed
# by front_end_paths.py.
# Runs inside netbed.sh with an LX 150W holding 2 sheets, an LX 150W with
# the feeder only (source bits 0x02) and three more holding 2 sheets each.
# Usage: standard_values_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
chart=$(dirname "$4")/velmo-chart-page
. "$here/chart_checks.sh"

mkdir -p "$VELMO_ROOT/root"
echo "root:x:0:0:root:/root:/bin/sh" > "$VELMO_ROOT/etc/passwd"
printf 'MemFree:        8000000 kB\nSwapFree:             0 kB\n' > "$VELMO_ROOT/proc/meminfo"

read -r duplex adf _ <<< "$VELMO_BED_SCANNERS"
read -r -a wire_logs <<< "$VELMO_BED_WIRE_LOGS"
duplex_device=$(net_name "$duplex" "LX 150W")
adf_device=$(net_name "$adf" "LX 150W")
area=(--resolution 300 -l 0 -t 0 -x 10 -y 8)
feeder_area=(--resolution 300 -l 0 -t 0 -x 140 -y 140)
echo "standard_values on" >> "$conf"

frontend "listing" scanimage -A -d "$duplex_device"
expected=$(expected_options "$duplex_device" \
  'Flatbed|ADF|ARDF(Top to Top)|ARDF(Top to Bottom)|ADF Duplex' 'Full Color' |
  sed 's/|Full Color \[/|Full Color|Color [/')
same "listing with the standard values" "$expected" "$(cat "$work/out")"

# Every page a scanner starts is the chart's next page.
page=0
for mode in Color:colour Gray:grey Lineart:bw; do
  frontend "--mode ${mode%:*}" scanimage -d "$duplex_device" --mode "${mode%:*}" "${area[@]}" \
    --format=pnm -o "$work/${mode#*:}.pnm"
  check_page "--mode ${mode%:*}" "$work/${mode#*:}.pnm" "${wire_logs[0]}" $page "${mode#*:}" 0
  page=$((page + 1))
done

frontend "--source 'ADF Duplex'" scanimage -d "$duplex_device" --source "ADF Duplex" \
  --mode Gray "${feeder_area[@]}" --format=pnm --batch="$work/duplex-%d.pnm"
grep -q "Document feeder out of documents" "$work/err" ||
  fail "ADF Duplex: the batch did not end at the empty feeder"
same "ADF Duplex pages" 4 "$(ls "$work"/duplex-*.pnm 2> /dev/null | wc -l)"
for n in 1 2 3 4; do
  check_page "ADF Duplex page $n" "$work/duplex-$n.pnm" "${wire_logs[0]}" $((page + n - 1)) grey \
    $(((n + 1) % 2 * 180))
done

# A scanner without the reversing feeder has no duplex source to stand for.
frontend_fails "ADF Duplex on a feeder-only scanner" scanimage -d "$adf_device" \
  --source "ADF Duplex" -n
grep -q "setting of option --source failed (Invalid argument)" "$work/err" ||
  fail "ADF Duplex on a feeder-only scanner: $(cat "$work/err")"

paths=()
for i in 2 3 4; do
  read -r -a scanners <<< "$VELMO_BED_SCANNERS"
  paths+=("$(net_name "${scanners[i]}" "LX 150W")=${wire_logs[i]}")
done
frontend_bound=120 frontend "front-end option paths" /usr/bin/python3 "$here/front_end_paths.py" "$chart" "${paths[@]}"
sed 's/^/    /' "$work/out"

echo "standard_values off" >> "$conf"
frontend "listing with the key off" scanimage -A -d "$duplex_device"
same "listing with the key off" "$(expected_options "$duplex_device" \
  'Flatbed|ADF|ARDF(Top to Top)|ARDF(Top to Bottom)' 'Full Color')" "$(cat "$work/out")"
for value in "--mode=Color" "--mode=Lineart" "--source=ADF Duplex"; do
  frontend_fails "$value with the key off" scanimage -d "$duplex_device" "$value" -n
done

finish
