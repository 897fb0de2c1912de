#!/usr/bin/env bash
# Builds the Debian package: scripts/package.sh [--arch ARCH] [BUILD_DIR]
# ARCH is this machine's architecture (the default) or arm64, cross-built
# with Debian's cross compiler (build/package-arm64 by default, else
# build/package). A package installs below /usr, so the data files go to
# /usr/share/sane/orvane there instead of the source install's /usr/local.
# Prints the path of the .deb last; install it with apt install ./velmo_…deb
# (an arm64 package on an arm64 machine).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
native=$(dpkg --print-architecture)
arch=$native
build=
while [ $# -gt 0 ]; do
  case $1 in
    --arch) arch=$2; shift 2 ;;
    *) build=$1; shift ;;
  esac
done
cross=()
if [ "$arch" != "$native" ]; then
  [ "$arch" = arm64 ] || { echo "package.sh: cannot build for $arch here (only $native and arm64)" >&2; exit 2; }
  cross=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-arm64.cmake")
  build=${build:-$here/build/package-arm64}
  bash "$here/scripts/install-deps.sh" arm64 >&2
else
  build=${build:-$here/build/package}
  bash "$here/scripts/install-deps.sh" >&2
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cross[@]}" \
  -DCMAKE_INSTALL_PREFIX=/usr -DVELMO_DATA_DIR=/usr/share/sane/orvane \
  -DVELMO_DEBIAN_DOCS=ON -DVELMO_BUILD_TESTS=OFF >&2
cmake --build "$build" -j "${VELMO_JOBS:-4}" >&2
# dpkg-shlibdeps looks the libraries' packages up for the package's
# architecture.
(cd "$build" && DEB_HOST_ARCH=$arch cpack -G DEB >&2)
ls "$build"/velmo_*_"$arch".deb
