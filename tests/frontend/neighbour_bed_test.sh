#!/usr/bin/env bash
# What another local user can do to a scan's turned pages through
# scanimage: in a home directory that anyone may write, nothing put there
# before or during the scan makes it deliver a wrong page or hang (the page
# arrives exact, or it is lost with an I/O error); and a scan started in
# another PID namespace (a container, a sandboxed front end) with the same
# home directory leaves a running scan's pages alone.
# Runs inside netbed.sh with three LX 150W scanners on the first subnet, the
# second streaming slowly.
# Usage: neighbour_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
bin=$(dirname "$4")
chart=$bin/velmo-chart-page
. "$here/chart_checks.sh"

home=$VELMO_ROOT/root
mkdir -p "$home"
echo "root:x:0:0:root:/root:/bin/sh" > "$VELMO_ROOT/etc/passwd"
printf 'MemFree:        8000000 kB\nSwapFree:             0 kB\n' > "$VELMO_ROOT/proc/meminfo"
chmod 0777 "$home"
chmod 0755 "$work" "$VELMO_ROOT"  # the neighbour may reach the home directory
as_neighbour() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

read -r -a wire_logs <<< "$VELMO_BED_WIRE_LOGS"
device() { net_name "$1" "LX 150W"; }
pages=(0 0 0)  # pages each scanner scanned so far

# turned_scan LABEL N FILE [unshare...]: a Landscape grey page from scanner
# N (0, 1, 2) into FILE, bounded in time; sets status.
turned_scan() {
  local label=$1 n=$2 file=$3 scanner
  shift 3
  scanner=$(echo "$VELMO_BED_SCANNERS" | cut -d' ' -f$((n + 1)))
  status=0
  frontend_bound=60 run_bounded "$@" scanimage -d "$(device "$scanner")" --mode Grayscale \
    --Orientation Landscape --resolution 300 -l 0 -t 0 -x 30 -y 20 --format=pnm -o "$file" ||
    status=$?
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "$label: the scan hung"
}

# While a neighbour keeps putting files, FIFOs and links wherever the home
# directory lets it (the old page file names among them), the page arrives
# exact.
setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'while :; do
  for n in .SANERAWIMAGE .SANEROTATEIMAGE; do
    for f in "$0/$n".*; do mv -f "$f" "$0/moved" 2> /dev/null; done
    cat /dev/null > "$0/$n.$$.0.dat" 2> /dev/null
    mkfifo "$0/$n.fifo.$RANDOM" 2> /dev/null
  done
  ln -sfn /dev/zero "$0/.velmo-pages/.SANERAWIMAGE.x" 2> /dev/null
done' "$home" &
neighbour=$!
trap 'kill "$neighbour" 2> /dev/null || true; rm -rf "$work"' EXIT
turned_scan "busy neighbour" 0 "$work/busy.pnm"
kill "$neighbour"
wait "$neighbour" 2> /dev/null || true
same "busy neighbour: scanimage's exit status" 0 "$status"
check_page "busy neighbour" "$work/busy.pnm" "${wire_logs[0]}" 0 grey 90
pages[0]=1

# Whatever the neighbour put where the page directory goes before velmo
# made it, velmo uses none of it: the turned page is lost with an I/O
# error, and nothing of it reaches the neighbour.
as_neighbour mkdir "$home/theirs"
for planted in fifo link directory; do
  rm -rf "$home/.velmo-pages"
  case $planted in
    fifo) as_neighbour mkfifo -m 0666 "$home/.velmo-pages" ;;
    link) as_neighbour ln -s theirs "$home/.velmo-pages" ;;
    directory) as_neighbour mkdir -m 0777 "$home/.velmo-pages" ;;
  esac
  turned_scan "planted $planted" 0 "$work/planted.pnm"
  same "planted $planted: scanimage's exit status (SANE_STATUS_IO_ERROR)" 9 "$status"
  grep -q "sane_read: Error during device I/O" "$work/err" ||
    fail "planted $planted: $(cat "$work/err")"
  pages[0]=$((pages[0] + 1))
done
same "what reached the neighbour's directories" "" \
  "$(find "$home/theirs" "$home/.velmo-pages" -mindepth 1 -printf '%f\n' 2> /dev/null)"
rm -rf "$home/.velmo-pages"

# Runs what follows as a child of a new PID namespace's first process, as in
# a container.
in_pid_namespace=(unshare --pid --fork sh -c '"$@"; exit $?' sh)

# A slow scan in a PID namespace of its own stages its page while another
# front end, in another one, starts its scan (and looks for what ended
# scans left behind) in the same home directory: both pages arrive exact.
(turned_scan "contained slow scan" 1 "$work/slow.pnm" "${in_pid_namespace[@]}"
  cp "$work/err" "$work/slow.err"
  echo "$status" > "$work/slow.status") &
slow_scan=$!
# Once the slow scan collects its page: a scanimage holds a page file.
holds_page_file() {
  local p comm
  for p in /proc/[0-9]*; do
    read -r comm < "$p/comm" 2> /dev/null || continue
    [ "$comm" = scanimage ] || continue
    ls -l "$p/fd" 2> /dev/null | grep -qF "$home/.velmo-pages/" && return 0
  done
  return 1
}
give_up=$(($(date +%s) + 20))
until holds_page_file || [ "$(date +%s)" -ge "$give_up" ]; do sleep 0.05; done
holds_page_file || fail "the slow scan never held a page file"
turned_scan "second contained scan" 2 "$work/second.pnm" "${in_pid_namespace[@]}"
same "second contained scan: scanimage's exit status" 0 "$status"
check_page "second contained scan" "$work/second.pnm" "${wire_logs[2]}" 0 grey 90
wait "$slow_scan"
same "contained slow scan: scanimage's exit status" 0 "$(cat "$work/slow.status")"
check_page "contained slow scan" "$work/slow.pnm" "${wire_logs[1]}" 0 grey 90

finish
