#!/usr/bin/env bash
# The installed driver as a user meets it, inside the network bed (as
# netbed.sh's command, one LX 150W): every front end runs with a clean
# environment, so only the system's configuration and paths count.
set -uo pipefail
scanner=$VELMO_BED_SCANNERS
name="velmo:LX_150W-IP-$scanner"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
plain() { timeout 60 env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

plain scanimage -L > "$work/list" 2> "$work/err" || fail "scanimage -L: $(cat "$work/err")"
grep -qx "device \`$name' is a ORVANE LX 150W Flatbed/ADF scanner" "$work/list" ||
  fail "scanimage -L: $(cat "$work/list")"

plain velmo-discover > "$work/discover" 2> "$work/err" || fail "velmo-discover: $(cat "$work/err")"
grep -q " $scanner  *LX 150W  *ready$" "$work/discover" || fail "velmo-discover: $(cat "$work/discover")"

# A small grey page: a raw PGM of the size the area asks for at 100 dpi
# (an inch by half an inch; millimetres may round down by a pixel).
plain scanimage -d "$name" --mode Grayscale --resolution 100 -x 25.4 -y 12.7 --format=pnm \
  > "$work/page.pgm" 2> "$work/err" || fail "scan: $(cat "$work/err")"
pnmfile < "$work/page.pgm" 2>&1 | grep -qE '^stdin:	PGM raw, (99|100) by (49|50)  maxval 255$' ||
  fail "scanned page: $(pnmfile < "$work/page.pgm" 2>&1)"

exit "$failures"
