#!/usr/bin/env bash
# What another user of the host and a peer on the network can do to a scan,
# through Debian's scanimage:
# - another user holds UDP port 53550, on every address or on 127.0.0.1
#   only: scanimage still lists and scans (the page exact), each within a
#   few seconds of its time without that user;
# - two velmo processes of one user list and scan at once;
# - a scanner that does not echo the status request's tick count is heard
#   only once velmo.conf names it (no_tick_echo);
# - escape sequences in a model name stay out of the trace.
# Runs inside netbed.sh with two LX 150W scanners, one whose model text
# carries terminal escapes, and an LX 100D behind the router that does not
# echo the tick count.
# Usage: neighbours_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
chart=$(dirname "$4")/velmo-chart-page
. "$here/chart_checks.sh"

read -r first second hostile <<< "$VELMO_BED_SCANNERS"
read -r -a wire_logs <<< "$VELMO_BED_WIRE_LOGS"
unechoed=$VELMO_BED_ROUTED
# A small grey page at a native resolution: the chart arrives unscaled.
area=(--mode Grayscale --resolution 300 -l 0 -t 0 -x 10 -y 8 --format=pnm)
# Chart pages scanned so far, per scanner (the first two).
pages=(0 0)
# "A few seconds": one wait for the port and then some, generous enough for
# a loaded machine; without the fallback the listing takes 20 s and the
# scan 40 s, and both fail.
slack_ms=10000

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# listed LABEL ADDRESS...: the last scanimage -L listed every address.
listed() {
  local label=$1 address
  shift
  for address in "$@"; do
    grep -qF "device \`$(net_name "$address" "LX 150W")'" "$work/out" ||
      fail "$label: $address is not listed"
  done
}

# scan_exact LABEL INDEX: a page from scanner INDEX (0 or 1), compared with
# the chart page the scanner scanned.
scan_exact() {
  local label=$1 i=$2 address
  address=$([ "$i" = 0 ] && echo "$first" || echo "$second")
  frontend "$label" scanimage -d "$(net_name "$address" "LX 150W")" "${area[@]}" \
    -o "$work/page-$i.pnm"
  check_page "$label" "$work/page-$i.pnm" "${wire_logs[$i]}" "${pages[$i]}" grey 0
  pages[$i]=$((pages[$i] + 1))
}

# timed VAR command...: runs the command, its milliseconds in VAR.
timed() {
  local var=$1 start
  shift
  start=$(now_ms)
  "$@"
  printf -v "$var" '%d' $(($(now_ms) - start))
}

list_both() { frontend "$1" scanimage -L; listed "$1" "$first" "$second"; }

timed list_ms list_both "scanimage -L"
timed scan_ms scan_exact "a page" 0
echo "without another user on the port: listing $list_ms ms, scan $scan_ms ms"

# Another user (nobody) holds the port on ADDRESS until killed.
squatter=""
squat() {
  setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], 53550))
print("holding", flush=True)
time.sleep(300)
' "$1" > "$work/squatter" 2>&1 &
  squatter=$!
  for _ in $(seq 100); do
    grep -q holding "$work/squatter" && return 0
    sleep 0.05
  done
  fail "the other user could not take port 53550 on $1: $(cat "$work/squatter")"
}
unsquat() { kill "$squatter" 2> /dev/null || true; wait "$squatter" 2> /dev/null || true; }
trap 'unsquat; rm -rf "$work"' EXIT

for address in 0.0.0.0 127.0.0.1; do
  squat "$address"
  timed held_list_ms list_both "port held on $address: scanimage -L"
  timed held_scan_ms scan_exact "port held on $address: a page" 0
  echo "port held on $address: listing $held_list_ms ms, scan $held_scan_ms ms"
  [ "$held_list_ms" -le $((list_ms + slack_ms)) ] ||
    fail "port held on $address: listing took $held_list_ms ms, $list_ms ms without"
  [ "$held_scan_ms" -le $((scan_ms + slack_ms)) ] ||
    fail "port held on $address: the scan took $held_scan_ms ms, $scan_ms ms without"
  grep -q "UDP port 53550 is held by another program" "$trace" ||
    fail "port held on $address: the trace does not say so"
  unsquat
done

# Two processes of one user, each listing and then scanning its own scanner.
start=$(now_ms)
pids=()
for i in 0 1; do
  address=$([ "$i" = 0 ] && echo "$first" || echo "$second")
  timeout --kill-after=5 60 sh -c 'list=$1 device=$2; shift 2; scanimage -L > "$list" &&
    scanimage -d "$device" "$@"' sh "$work/list-$i" "$(net_name "$address" "LX 150W")" \
    -o "$work/page-$i.pnm" "${area[@]}" 2> "$work/err-$i" &
  pids+=($!)
done
for i in 0 1; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  [ "$rc" -eq 0 ] || { fail "process $i of two: exit status $rc"; sed 's/^/    /' "$work/err-$i"; }
  cp "$work/list-$i" "$work/out"
  listed "process $i of two" "$first" "$second"
  check_page "process $i of two: its page" "$work/page-$i.pnm" "${wire_logs[$i]}" \
    "${pages[$i]}" grey 0
  pages[$i]=$((pages[$i] + 1))
done
both_ms=$(($(now_ms) - start))
echo "two processes at once: $both_ms ms"
[ "$both_ms" -le $((list_ms + scan_ms + slack_ms)) ] ||
  fail "two processes at once took $both_ms ms, one alone $((list_ms + scan_ms)) ms"

# The scanner behind the router answers without the tick count echo: not
# believed until velmo.conf names it.
unechoed_name="velmo:LX_100D-IP-$unechoed"
echo "ipv4 $unechoed" >> "$conf"
frontend "configured scanner that does not echo" scanimage -L
grep -qF "$unechoed_name" "$work/out" && fail "an answer without the echo was believed"
echo "no_tick_echo $unechoed" >> "$conf"
frontend "the same, named in velmo.conf" scanimage -L
grep -qF "$unechoed_name" "$work/out" || fail "the scanner named in no_tick_echo is not listed"

# The model text with terminal escapes reached the trace only escaped.
grep -qF "$(net_name "$hostile" "LX 150W")" "$work/out" || fail "$hostile is not listed"
if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$trace"; then
  fail "control bytes in the trace:"
  LC_ALL=C grep -n $'[\x01-\x08\x0b-\x1f\x7f]' "$trace" | cat -v | head -5 | sed 's/^/    /'
fi
grep -qF 'owned\x07\x1b[2J' "$trace" || fail "the trace does not show the model text escaped"

finish
