#!/usr/bin/env bash
# Debian's saned shares the virtual scanners from the backend's host; from a
# third host, Debian's net backend lists them as net:HOST:velmo:NAME, and a
# page scanned through it has the same bytes as the same page scanned
# locally.
# Runs inside netbed.sh with two identical LX 150W scanners: the local scan
# and the one through saned each take the first page of a scanner of their
# own, so both must be the same test chart page.
# Usage: saned_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
read -r local_scanner shared_scanner <<< "$VELMO_BED_SCANNERS"
host=$VELMO_BED_HOST_ADDR

# The third host: a namespace of its own on the first subnet.
client_ns="vc$$-$RANDOM"
client_addr="${host%.*}.200"
saned_pid=""
trap '[ -z "$saned_pid" ] || kill "$saned_pid" 2>/dev/null; ip netns del "$client_ns" 2>/dev/null; rm -rf "$work"' EXIT
ip netns add "$client_ns"
ip link add "c$$" type veth peer name eth0 netns "$client_ns"
ip link set "c$$" master br1 up
ip -n "$client_ns" addr add "$client_addr/24" dev eth0
ip -n "$client_ns" link set eth0 up
ip -n "$client_ns" link set lo up

# saned serves the tree's configuration to the client's address only.
echo "$client_addr" > "$SANE_CONFIG_DIR/saned.conf"
saned -l -e -d 3 -b "$host" > "$work/saned.log" 2>&1 &
saned_pid=$!
for _ in $(seq 50); do
  ss -ltn 2>/dev/null | grep -q "$host:6566" && break
  sleep 0.1
done

mkdir "$work/client"
echo net > "$work/client/dll.conf"
printf 'connect_timeout = 10\n%s\n' "$host" > "$work/client/net.conf"
client=(ip netns exec "$client_ns" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
  SANE_CONFIG_DIR="$work/client")

shared=$(net_name "$shared_scanner" "LX 150W")
frontend "list through saned" "${client[@]}" scanimage -L
grep -qx "device \`net:$host:$shared' is a ORVANE LX 150W Flatbed/ADF scanner" "$work/out" ||
  { fail "the net backend does not list $shared"; sed 's/^/    /' "$work/out" "$work/err"; }

page=(--mode Grayscale --resolution 100 -x 20 -y 10 --format=pnm)
frontend "local scan" scanimage -d "$(net_name "$local_scanner" "LX 150W")" "${page[@]}"
cp "$work/out" "$work/local.pnm"
frontend "scan through saned" "${client[@]}" scanimage -d "net:$host:$shared" "${page[@]}"
cp "$work/out" "$work/shared.pnm"
[ -s "$work/local.pnm" ] || fail "the local scan delivered nothing"
cmp -s "$work/local.pnm" "$work/shared.pnm" || fail "the page through saned differs from the local one"

[ "$failures" -eq 0 ] || tail -n 20 "$work/saned.log" | sed 's/^/    saned: /'
finish
