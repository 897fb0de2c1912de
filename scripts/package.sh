#!/usr/bin/env bash
# Builds the Debian package: scripts/package.sh [BUILD_DIR] (default
# build/package). A package installs below /usr, so the data files go to
# /usr/share/sane/orvane there instead of the source install's /usr/local.
# Prints the path of the .deb; install it with apt install ./velmo_…deb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/package}
bash "$here/scripts/install-deps.sh" >&2
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DVELMO_DATA_DIR=/usr/share/sane/orvane \
  -DVELMO_BUILD_TESTS=OFF >&2
cmake --build "$build" -j "${VELMO_JOBS:-4}" >&2
(cd "$build" && cpack -G DEB >&2)
ls "$build"/velmo_*.deb
