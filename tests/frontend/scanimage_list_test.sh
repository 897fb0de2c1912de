#!/usr/bin/env bash
# Debian's scanimage -L and -d velmo, through the SANE dll loader, against
# the uninstalled backend, and the backend's entry points given null pointers. Usage: scanimage_list_test.sh LIBDIR FAKE_PLUGIN_DIR
set -euo pipefail
libdir=$1
fakes=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/velmo_tree.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
velmo_tree_create "$work"
velmo_tree_trace "$work"
velmo_tree_env "$work" "$libdir"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs scanimage -L with the dll loader's debug output; a crash or a hang
# fails the case.
list_devices() {
  local rc=0
  SANE_DEBUG_DLL=4 timeout 60 scanimage -L > "$work/out" 2> "$work/err" || rc=$?
  if [ "$rc" -ne 0 ]; then fail "$1: scanimage exited with $rc"; cat "$work/err"; fi
}

# Without plug-ins the backend is loaded and initialised, its sane_init
# fails, and nothing is listed.
list_devices "no plug-ins"
grep -q "dlopen()ing \`$libdir/libsane-velmo.so.1'" "$work/err" || fail "backend not loaded"
grep -q "init: initializing backend \`velmo'" "$work/err" || fail "sane_velmo_init not called"
grep -q "found 0 devices" "$work/err" || fail "devices listed without plug-ins"
grep -q "No scanners were identified" "$work/out" || fail "scanimage listed something"
grep -q " : Run into sane_init$" "$work/root/tmp/sane_trace" || fail "no sane_init entry in the trace"
grep -q " : Failed to load $VELMO_ROOT/usr/lib/orvane_yv/libtrvusb-ulmar.so.$" \
  "$work/root/tmp/sane_trace" || fail "the missing plug-in is not named"

# With plug-ins that report a scanner on each link, both are listed,
# USB first.
velmo_tree_install_plugins "$work" "$fakes/libfake-usb.so" "$fakes/libfake-net.so"
export VELMO_FAKE_USB_DEVICES="5=LX 100A" VELMO_FAKE_NET_DEVICES="10.9.0.20=LX 150W"
list_devices "test plug-ins"
expected="device \`velmo:LX_100A-USB No 1' is a ORVANE LX 100A Flatbed/ADF scanner
device \`velmo:LX_150W-IP-10.9.0.20' is a ORVANE LX 150W Flatbed/ADF scanner"
[ "$(cat "$work/out")" = "$expected" ] || { fail "listing differs"; cat "$work/out"; }
grep -q " : Test 4,retval==1$" "$work/root/tmp/sane_trace" || fail "network plug-in not bound"

# A bare backend name reaches the backend as an empty device name: it opens
# the first scanner of the list.
rc=0
timeout 60 scanimage -d velmo -A > "$work/out" 2> "$work/err" || rc=$?
[ "$rc" -eq 0 ] || { fail "scanimage -d velmo exited with $rc"; cat "$work/err"; }
grep -q "^All options specific to device \`velmo':" "$work/out" ||
  { fail "scanimage -d velmo shows no options"; cat "$work/out"; }
grep -q " : device devicename: LX_100A-USB No 1$" "$work/root/tmp/sane_trace" ||
  fail "scanimage -d velmo did not open the first scanner"

# Null pointers for the list or the handle are refused before anything is
# searched, created or written.
cp "$SANE_CONFIG_DIR/velmo.conf" "$work/root/etc/sane.d/velmo.conf"
python3 "$here/null_pointer_client.py" "$libdir" "LX_150W-IP-10.9.0.20" ||
  fail "null pointers"

[ "$failures" -eq 0 ] && echo "scanimage -L: all cases passed"
exit "$failures"
