#!/usr/bin/env bash
# netbed.sh — the network test bed: a backend host and virtual scanners, each
# on a host of its own (network namespaces), joined by bridges in the
# backend host. Runs one command inside the backend host and always tears
# everything down again.
#
# Usage: netbed.sh [options] -- command [args...]
#   --scanner "ARGS"    a scanner host on the first subnet, running
#                       velmo-virtual-scanner ARGS (repeatable; default: one
#                       scanner without arguments). ARGS are split at blanks;
#                       quotes group words: --scanner "--model 'LX 100D'"
#   --scanner2 "ARGS"   a scanner host on a second subnet, which the backend
#                       host reaches through a second interface (repeatable)
#   --routed "ARGS"     a scanner host on a third subnet behind a router, so
#                       not on any subnet of the backend host (repeatable)
#   --daemon PATH       the daemon (default: $VELMO_VIRTUAL_SCANNER, else
#                       build/default/bin/velmo-virtual-scanner of this tree)
#   --dir DIR           keep the wire logs and daemon output in DIR
#                       (default: a temporary directory, removed at the end)
#   --timeout S         the command is killed after S seconds, the daemons
#                       stop by themselves after S + 10 (default 120)
#
# The command runs as the same user inside the backend host, with:
#   VELMO_BED_HOST_ADDR, VELMO_BED_HOST_ADDR2  backend host's addresses on subnets 1, 2
#   VELMO_BED_SCANNERS, VELMO_BED_SCANNERS2, VELMO_BED_ROUTED
#                       the scanners' addresses, blank-separated, in option order
#   VELMO_BED_WIRE_LOGS the scanners' wire logs, blank-separated, in the order
#                       scanners, scanners2, routed
#   VELMO_BED_DIR       the directory of the logs (daemon-N.err: the daemon's stderr)
# Its exit status is the bed's. Needs root (ip netns). Every name and subnet
# carries a per-run suffix, so beds may run in parallel.
#
# A command whose arguments include --gtest_list_tests runs directly, without
# a bed: so the bed can be a gtest binary's CROSSCOMPILING_EMULATOR and test
# discovery needs no namespaces.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
daemon=${VELMO_VIRTUAL_SCANNER:-$here/../../build/default/bin/velmo-virtual-scanner}
timeout_s=120
dir=""
scanners=() scanners2=() routed=()
while [ $# -gt 0 ]; do
  case $1 in
    --scanner) scanners+=("$2"); shift 2 ;;
    --scanner2) scanners2+=("$2"); shift 2 ;;
    --routed) routed+=("$2"); shift 2 ;;
    --daemon) daemon=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "netbed.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "netbed.sh: no command given" >&2; exit 2; }
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done
[ ${#scanners[@]} -gt 0 ] || [ ${#scanners2[@]} -gt 0 ] || [ ${#routed[@]} -gt 0 ] || scanners=("")
[ -x "$daemon" ] || { echo "netbed.sh: no daemon at $daemon" >&2; exit 2; }

# Per-run identity: namespace names and the subnets 10.A.B.0/24, 10.A.B+1.0/24, 10.A.B+2.0/24.
id=$(printf '%04x%04x' $$ $((RANDOM)))
n=$(( 0x$id % 60000 ))
net1="10.$(( 16 + n / 250 % 224 )).$(( n % 83 * 3 ))"
net2="${net1%.*}.$(( ${net1##*.} + 1 ))"
net3="${net1%.*}.$(( ${net1##*.} + 2 ))"
host="vb$id-host"
router="vb$id-rt"
namespaces=()
pids=()
own_dir=0
if [ -z "$dir" ]; then dir=$(mktemp -d "/tmp/netbed.$id.XXXX"); own_dir=1; fi
mkdir -p "$dir"

teardown() {
  local status=$?
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  [ $own_dir = 1 ] && rm -rf "$dir"
  exit $status
}
trap teardown EXIT
trap 'exit 130' INT TERM

add_ns() {
  ip netns add "$1"
  namespaces+=("$1")
  ip -n "$1" link set lo up
}

# bridge NS NAME ADDR: a bridge in NS with address ADDR/24.
bridge() {
  ip -n "$1" link add "$2" type bridge
  ip -n "$1" addr add "$3/24" dev "$2"
  ip -n "$1" link set "$2" up
}

# attach NS BRIDGE PORT PEER_NS ADDR: a veth from PEER_NS (eth0, ADDR/24) into the bridge.
attach() {
  ip -n "$1" link add "$3" type veth peer name eth0 netns "$4"
  ip -n "$1" link set "$3" master "$2" up
  ip -n "$4" addr add "$5/24" dev eth0
  ip -n "$4" link set eth0 up
}

add_ns "$host"
bridge "$host" br1 "$net1.1"
[ ${#scanners2[@]} -eq 0 ] || bridge "$host" br2 "$net2.1"
if [ ${#routed[@]} -gt 0 ]; then
  add_ns "$router"
  attach "$host" br1 rt "$router" "$net1.254"
  bridge "$router" br3 "$net3.254"
  ip netns exec "$router" sysctl -qw net.ipv4.ip_forward=1
  ip -n "$host" route add "$net3.0/24" via "$net1.254"
fi

count=0
wire_logs=()
# start_scanner NET BRIDGE_NS BRIDGE GATEWAY ARGS: one scanner host; echoes its address.
start_scanner() {
  count=$((count + 1))
  local ns="vb$id-s$count" addr="$1.$((10 + count))"
  add_ns "$ns"
  attach "$2" "$3" "s$count" "$ns" "$addr"
  [ -z "$4" ] || ip -n "$ns" route add default via "$4"
  local -a args=()
  # Split like a shell would (quotes group words) without running anything.
  [ -z "$5" ] || mapfile -d '' args < <(xargs printf '%s\0' <<< "$5")
  local log="$dir/wire-$count.jsonl" ready="$dir/ready-$count"
  ip netns exec "$ns" "$daemon" --wire-log "$log" --ready-file "$ready" \
    --lifetime $((timeout_s + 10)) "${args[@]}" 2>"$dir/daemon-$count.err" &
  pids+=($!)
  wire_logs+=("$log")
  for _ in $(seq 200); do
    [ -s "$ready" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$dir/daemon-$count.err" >&2; exit 1; }
    sleep 0.025
  done
  [ -s "$ready" ] || { echo "netbed.sh: scanner $count did not come up" >&2; exit 1; }
  started="$addr"
}

list1="" list2="" list3=""
for a in "${scanners[@]}"; do start_scanner "$net1" "$host" br1 "" "$a"; list1+="${list1:+ }$started"; done
for a in "${scanners2[@]}"; do start_scanner "$net2" "$host" br2 "" "$a"; list2+="${list2:+ }$started"; done
for a in "${routed[@]}"; do start_scanner "$net3" "$router" br3 "$net3.254" "$a"; list3+="${list3:+ }$started"; done

set +e
ip netns exec "$host" env \
  VELMO_BED_HOST_ADDR="$net1.1" VELMO_BED_HOST_ADDR2="$([ -n "$list2" ] && echo "$net2.1")" \
  VELMO_BED_SCANNERS="$list1" VELMO_BED_SCANNERS2="$list2" VELMO_BED_ROUTED="$list3" \
  VELMO_BED_WIRE_LOGS="${wire_logs[*]}" VELMO_BED_DIR="$dir" \
  timeout --kill-after=5 "$timeout_s" "$@"
status=$?
set -e
exit $status
