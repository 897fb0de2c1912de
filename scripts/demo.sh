#!/usr/bin/env bash
# Tries velmo without hardware (as root): builds it, starts a virtual network
# scanner on a host of its own (a network namespace) and shows, through
# Debian's scanimage and the SANE dll loader, how the driver lists it and
# which options it offers. Nothing is installed or changed on the system.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
build=$here/build/default

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/tests/frontend/velmo_tree.sh"
velmo_tree_create "$work"
velmo_tree_install_plugins "$work" "$build/stage/usr/lib/orvane_yv/libtrvusb-ulmar.so" \
  "$build/stage/usr/lib/orvane_yv/libtrvnet-ulmar.so"
velmo_tree_install_data_files "$work" "$build/stage" /usr/local/share/sane/orvane

export VELMO_DEMO_TREE=$work VELMO_DEMO_LIB=$build/lib VELMO_DEMO_HERE=$here
"$here/tests/net/netbed.sh" --daemon "$build/bin/velmo-virtual-scanner" --timeout 60 \
  --scanner "--model 'LX 150W'" -- bash -c '
    . "$VELMO_DEMO_HERE/tests/frontend/velmo_tree.sh"
    velmo_tree_env "$VELMO_DEMO_TREE" "$VELMO_DEMO_LIB"
    echo "== scanimage -L"
    scanimage -L
    echo "== scanimage -A -d velmo:LX_150W-IP-$VELMO_BED_SCANNERS"
    scanimage -A -d "velmo:LX_150W-IP-$VELMO_BED_SCANNERS"'
