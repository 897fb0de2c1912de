#!/usr/bin/env bash
# The end-to-end figures of bench/run, in one network bed: a plain TCP copy
# over the bed's link, velmo through scanimage against an unthrottled
# virtual scanner per mode and resolution, Debian's SANE test backend through
# scanimage for the same bytes, what a user waits for per operation
# (user_wait.sh), pages per minute of feeder batches and what the document
# clean-up adds to a batch (feeder_ppm.sh), and the peak memory of a 600 dpi colour
# Legal scan from the feeder, Portrait and Landscape.
# Usage: net_e2e.sh BUILD-DIR OUT.jsonl [--quick]    (root; bench/run calls it)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
out=$2
quick=${3:-}

. "$here/feeder_ppm.sh"
if [ "${VELMO_BED_SCANNERS:-}" = "" ]; then
  exec "$root/tests/net/netbed.sh" --daemon "$build/bin/velmo-virtual-scanner" --timeout 1800 \
    --scanner "--sheets 1000" --scanner "--sheets 3 --fault jam=1" \
    --scanner "--sheets 1000 --fault rate=8000000" \
    --scanner "--sheets 1000 --trouble $feeder_cleanup_stack" -- bash "$0" "$@"
fi

# Inside the backend host of the bed from here on.
. "$here/tcp_copy.sh"
. "$here/user_wait.sh"
. "$root/tests/frontend/velmo_tree.sh"
scanner=${VELMO_BED_SCANNERS%% *}
ns=${VELMO_BED_SCANNER_NS%% *}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$out"
runs=3
[ "$quick" != --quick ] || runs=1

velmo_tree_create "$work/velmo"
velmo_tree_install_plugins "$work/velmo" "$build/stage/usr/lib/orvane_yv/libtrvusb-ulmar.so" \
  "$build/stage/usr/lib/orvane_yv/libtrvnet-ulmar.so"
velmo_tree_install_data_files "$work/velmo" "$build/stage" /usr/local/share/sane/orvane
# Free memory as the memory judgement reads it: room for any page.
mkdir -p "$work/velmo/root/proc" "$work/velmo/root/root"
echo "root:x:0:0:root:/root:/bin/sh" > "$work/velmo/root/etc/passwd"  # the page files' home
printf 'MemFree:        8000000 kB\nSwapFree:             0 kB\n' > "$work/velmo/root/proc/meminfo"
memlimit=$((50 * 1024 * 1024))
echo "memlimit $memlimit" >> "$work/velmo/config/velmo.conf"
mkdir -p "$work/test"
echo test > "$work/test/dll.conf"
device="velmo:LX_150W-IP-$scanner"

measure() { "$here/measure.py" "$1" -- "${@:2}" >> "$out"; }
with_velmo=(env SANE_CONFIG_DIR="$work/velmo/config" LD_LIBRARY_PATH="$build/lib"
  VELMO_ROOT="$work/velmo/root")
with_test=(env SANE_CONFIG_DIR="$work/test")

# The link: a page's worth of bytes (600 dpi colour Legal).
page=$((5100 * 8400 * 3))
for _ in $(seq $runs); do
  s=$(tcp_copy_seconds "$ns" "$scanner" "$page")
  echo "{\"kind\":\"tcp_copy\",\"bytes\":$page,\"seconds\":$s}" >> "$out"
done

declare -A velmo_mode=([bw]="Black & White" [grey]=Grayscale [colour]="Full Color")
declare -A test_mode=([bw]=Gray [grey]=Gray [colour]=Color)
declare -A test_bits=([bw]=1 [grey]=8 [colour]=24)
declare -A test_depth=([bw]=1 [grey]=8 [colour]=8)
resolutions=(100 150 200 300 400 500 600)
[ "$quick" != --quick ] || resolutions=(300)

user_wait_cases $runs
feeder_ppm_cases
# Five runs each way, for medians; one with --quick.
feeder_cleanup_cases $((runs == 1 ? 1 : 5))

for mode in bw grey colour; do
  # velmo per resolution: a Letter page from the glass.
  for dpi in "${resolutions[@]}"; do
    measure "{\"kind\":\"scan\",\"backend\":\"velmo\",\"mode\":\"$mode\",\"dpi\":$dpi}" \
      "${with_velmo[@]}" scanimage -d "$device" --mode "${velmo_mode[$mode]}" --resolution "$dpi" \
      -l 0 -t 0 -x 215.9 -y 279.4
  done
  # The same bytes at 300 dpi, velmo and the test backend in turn. The test
  # backend's area is at most 200 mm square, so it scans at 400 dpi a
  # 200 mm wide strip as long as velmo's bytes need.
  width=$((200 * 400 * 10 / 254))
  line=$(( (width * test_bits[$mode] + 7) / 8 ))
  for _ in $(seq $runs); do
    measure "{\"kind\":\"same_bytes\",\"backend\":\"velmo\",\"mode\":\"$mode\"}" \
      "${with_velmo[@]}" scanimage -d "$device" --mode "${velmo_mode[$mode]}" --resolution 300 \
      -l 0 -t 0 -x 215.9 -y 279.4
    bytes=$(tail -n 1 "$out" | python3 -c 'import json,sys; print(json.load(sys.stdin)["bytes"])')
    length=$(awk -v b="$bytes" -v l="$line" 'BEGIN { printf "%.3f", b / l * 25.4 / 400 }')
    measure "{\"kind\":\"same_bytes\",\"backend\":\"test\",\"mode\":\"$mode\"}" \
      "${with_test[@]}" scanimage -d test --mode "${test_mode[$mode]}" --depth "${test_depth[$mode]}" --resolution 400 \
      -l 0 -t 0 -x 200 -y "$length"
  done
done

# Peak memory: the whole page passes through velmo; Landscape stages it in
# the page files and turns it.
for orientation in Portrait Landscape; do
  measure "{\"kind\":\"peak_rss\",\"orientation\":\"$orientation\",\"memlimit\":$memlimit,\"page_bytes\":$page}" \
    "${with_velmo[@]}" scanimage -d "$device" --source ADF --mode "Full Color" --resolution 600 \
    --Orientation "$orientation" -l 0 -t 0 -x 215.9 -y 355.6
done
