# A plain TCP copy of BYTES bytes from a scanner host to the backend host
# over the bed's link, with socat and 256 KiB buffers: the link's own limit.
# Source it inside the network bed's backend host, then:
#   tcp_copy_seconds NS ADDRESS BYTES   prints the seconds of one copy
tcp_copy_seconds() {
  local ns=$1 address=$2 bytes=$3
  ip netns exec "$ns" socat -b 262144 -u "OPEN:/dev/zero,readbytes=$bytes" TCP-LISTEN:5555,reuseaddr &
  local server=$!
  for _ in $(seq 100); do
    ip netns exec "$ns" ss -ltn | grep -q ':5555 ' && break
    sleep 0.02
  done
  local t0 t1
  t0=$(date +%s.%N)
  socat -b 262144 -u TCP:"$address":5555 OPEN:/dev/null
  t1=$(date +%s.%N)
  wait $server
  echo "$t0 $t1" | awk '{printf "%.6f\n", $2 - $1}'
}
