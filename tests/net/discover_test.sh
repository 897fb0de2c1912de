#!/usr/bin/env bash
# velmo-discover against the network bed's scanners, through the real
# network plug-in. Runs as netbed.sh's command with, in this order:
#   --scanner "--model 'LX 100D'"            ready
#   --scanner "--fault udp_error=0x04"       jam
#   --scanner "--fault cover_open=now"       cover open
#   --scanner "--fault udp_busy=9"           busy
#   --scanner "--fault locked"               locked (seen on TCP only)
#   --scanner "--fault udp_silent"           never answers
#   --scanner2 "--fault warmup=9"            warming up, second interface
#   --routed "--model 'LX 100A'"             behind the router
# Usage: discover_test.sh VELMO_DISCOVER STAGE_ROOT
set -uo pipefail
discover=$1
export VELMO_ROOT=$2
read -r ready jam cover busy locked silent <<< "$VELMO_BED_SCANNERS"
warming=$VELMO_BED_SCANNERS2
routed=$VELMO_BED_ROUTED
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run EXPECTED_STATUS args...: velmo-discover bounded in time.
run() {
  local expected=$1 rc=0
  shift
  timeout 30 "$discover" "$@" > "$work/out" 2> "$work/err" || rc=$?
  [ "$rc" -eq "$expected" ] || { fail "velmo-discover $*: exit $rc, not $expected"; cat "$work/err"; }
}

# The row of an address: interface, address, model, state (blanks in the
# model and the state kept).
row_of() { awk -v a="$1" '$2 == a && $1 != "ipv4"' "$work/out" | sed 's/  */ /g'; }

run 0
while read -r address expected; do
  actual=$(row_of "$address")
  [ "$actual" = "$expected" ] || fail "listing of $address: '$actual', not '$expected'"
done <<ROWS
$ready br1 $ready LX 100D ready
$jam br1 $jam LX 150W jam
$cover br1 $cover LX 150W cover open
$busy br1 $busy LX 150W busy
$locked br1 $locked LX 150W locked
$warming br2 $warming LX 150W warming up
ROWS
[ "$(wc -l < "$work/out")" -eq 7 ] || { fail "listing has other rows than the six scanners"; cat "$work/out"; }
for address in $silent $routed; do
  [ -z "$(row_of "$address")" ] || fail "$address listed though the broadcast cannot find it"
done

# A scanner behind the router is asked directly, and the configuration line
# is the output's last line, ready to append.
run 0 "$routed"
[ "$(row_of "$routed")" = "(routed) $routed LX 100A ready" ] || { fail "routed row"; cat "$work/out"; }
[ "$(tail -n 2 "$work/out")" = "# add to /etc/sane.d/velmo.conf:
ipv4 $routed" ] || { fail "no velmo.conf line for $routed"; cat "$work/out"; }

# Silence, an unreachable address and a bad argument fail with a reason;
# a silent scanner is not taken for a ready one.
run 1 "$silent"
grep -q "$silent: no answer" "$work/err" || fail "silent scanner: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "silent scanner printed: $(cat "$work/out")"
run 1 10.255.255.1
grep -q "10.255.255.1: the request could not be sent" "$work/err" || fail "unreachable: $(cat "$work/err")"
run 2 192.0.2.300
grep -q "192.0.2.300 is no IPv4 address" "$work/err" || fail "bad address: $(cat "$work/err")"
run 2 "$ready" "$jam"
VELMO_ROOT=$work run 2
grep -q "cannot load $work/usr/lib/orvane_yv/libtrvnet-ulmar.so" "$work/err" ||
  fail "missing plug-in: $(cat "$work/err")"

[ "$failures" -eq 0 ] && echo "velmo-discover: all cases passed"
exit "$failures"
