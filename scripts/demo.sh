#!/usr/bin/env bash
# Tries velmo without hardware (as root, on Debian 12): installs what is
# missing, builds, starts a virtual network scanner on a host of its own (a
# network namespace) and scans one page from it with Debian's scanimage
# through the SANE dll loader, into build/demo/page.png. Nothing is
# installed into the system but Debian packages.
# Usage: demo.sh [IMAGE]   IMAGE (PNG or PNM) is scanned instead of the test chart
set -euo pipefail
page_image=${1:+$(realpath "$1")}
here=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "demo.sh: run as root (it makes network namespaces)" >&2; exit 1; }
bash "$here/scripts/build.sh"
build=$here/build/default
out=$here/build/demo
mkdir -p "$out"
rm -f "$out/page.png"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/tests/frontend/velmo_tree.sh"
velmo_tree_create "$work"
velmo_tree_install_plugins "$work" "$build/stage/usr/lib/orvane_yv/libtrvusb-ulmar.so" \
  "$build/stage/usr/lib/orvane_yv/libtrvnet-ulmar.so"
velmo_tree_install_data_files "$work" "$build/stage" /usr/local/share/sane/orvane
# The configuration a user gets (the test tree turns the standard values off).
echo "standard_values on" >> "$work/config/velmo.conf"

export VELMO_DEMO_TREE=$work VELMO_DEMO_LIB=$build/lib VELMO_DEMO_HERE=$here VELMO_DEMO_OUT=$out
"$here/tests/net/netbed.sh" --daemon "$build/bin/velmo-virtual-scanner" --timeout 120 \
  --scanner "--model 'LX 150W'${page_image:+ --page-image '$page_image'}" -- bash -c '
    set -e
    . "$VELMO_DEMO_HERE/tests/frontend/velmo_tree.sh"
    velmo_tree_env "$VELMO_DEMO_TREE" "$VELMO_DEMO_LIB"
    device="velmo:LX_150W-IP-$VELMO_BED_SCANNERS"
    echo "== scanimage -L"
    scanimage -L
    echo "== scanimage -d $device --format=png > page.png"
    scanimage -d "$device" --format=png > "$VELMO_DEMO_OUT/page.png"'
[ -s "$out/page.png" ] || { echo "demo.sh: no page was scanned" >&2; exit 1; }
echo "The scanned page is $out/page.png"
