#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that building and testing
# velmo need; packages already present are left alone.
# Usage: install-deps.sh [PRESET...]: the presets about to be built add
# theirs (fuzz: clang; arm64: the cross compiler, qemu-user and the arm64
# libraries through multiarch).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config binutils clang-format
  libsane-dev sane-utils libsane1
  libusb-1.0-0-dev libleptonica-dev
  googletest libgtest-dev libgmock-dev
  libbenchmark-dev liblcms2-dev
  umockdev libumockdev-dev
  python3 python3-sane
  iproute2 util-linux socat procps
  dpkg-dev lintian
  simple-scan xvfb xdotool x11-apps netpbm python3-pil dbus-daemon
  skanlite libpng-dev
  libleptonica-dev liblept5
  xsane gscan2pdf poppler-utils
)
arm64=false
for preset in "$@"; do
  case $preset in
    fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    arm64)
      arm64=true
      packages+=(g++-aarch64-linux-gnu qemu-user-static
                 libsane-dev:arm64 libusb-1.0-0-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
                 libpng-dev:arm64 liblept5:arm64) ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "velmo needs these packages: ${missing[*]}; run as root or install them." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if $arm64 && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}"
fi
