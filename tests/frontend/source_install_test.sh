#!/usr/bin/env bash
# cmake --install into a staging root (DESTDIR): every piece lands where the
# driver, the dll loader, udev and man look for it, and an existing
# velmo.conf is kept. Usage: source_install_test.sh BUILD_DIR SANE_BACKEND_DIR
# UDEV_DIR DATA_DIR PREFIX
set -uo pipefail
build=$1 backends=$2 udev=$3 data=$4 prefix=$5
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
install_into_root() {
  DESTDIR=$root cmake --install "$build" > "$root.log" 2>&1 || { fail "cmake --install"; cat "$root.log"; }
}

install_into_root
for path in "$backends/libsane-velmo.so.1" /usr/lib/orvane_yv/libtrvusb-ulmar.so \
    /usr/lib/orvane_yv/libtrvnet-ulmar.so /etc/sane.d/velmo.conf /etc/sane.d/dll.d/velmo \
    "$udev/hwdb.d/20-velmo.hwdb" "$data/CMADFCRF-ulmar.bmp" "$data/GAMATABLE-ulmar.txt" \
    "$prefix/bin/velmo-discover" "$prefix/bin/velmo-virtual-scanner" \
    "$prefix/share/man/man5/sane-velmo.5" "$prefix/share/man/man1/velmo-discover.1" \
    "$prefix/share/man/man1/velmo-virtual-scanner.1"; do
  [ -e "$root$path" ] || fail "not installed: $path"
done
[ ! -e "$root$backends/libsane-velmo.so" ] || fail "a development link beside the backend"
[ "$(cat "$root/etc/sane.d/dll.d/velmo")" = velmo ] || fail "dll.d/velmo does not name velmo"

# Every key of the configuration is documented in it.
for key in ipv4 default memlimit nID usb name ipv6 standard_values; do
  grep -q "^# $key\b" "$root/etc/sane.d/velmo.conf" || fail "velmo.conf does not document $key"
done
# Nothing in it is active: a fresh install asks no scanner and keeps every default.
grep -v '^#' "$root/etc/sane.d/velmo.conf" | grep -q '[^[:space:]]' && fail "velmo.conf sets something"

echo "ipv4 192.0.2.7" >> "$root/etc/sane.d/velmo.conf"
kept=$(cat "$root/etc/sane.d/velmo.conf")
install_into_root
[ "$(cat "$root/etc/sane.d/velmo.conf")" = "$kept" ] || fail "a second install replaced velmo.conf"

[ "$failures" -eq 0 ] && echo "source install: all cases passed"
exit "$failures"
