#!/usr/bin/env bash
# The Debian package of each architecture, built as scripts/package.sh
# builds it and checked without installing it: its control fields and
# dependencies, the same layout for every architecture (the backend in the
# architecture's SANE directory, the plug-ins in their fixed directory, the
# documents a Debian package must carry), programs built for that
# architecture, and lintian reports no error and no warning.
# Usage: package_contents_test.sh SOURCE_DIR BUILD_BASE ARCH...
set -uo pipefail
src=$1
base=$2
shift 2
failures=0
fail() { echo "FAIL ($arch): $*"; failures=$((failures + 1)); }

declare -A multiarch=([amd64]=x86_64-linux-gnu [arm64]=aarch64-linux-gnu)
declare -A machine=([amd64]="Advanced Micro Devices X86-64" [arm64]=AArch64)
version=$(sed -n 's/^project(velmo VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")

for arch in "$@"; do
  build=$base/$arch
  mkdir -p "$build"
  deb=$(bash "$src/scripts/package.sh" --arch "$arch" "$build" 2> "$build.log" | tail -n 1)
  if [ "$deb" != "$build/velmo_${version}_$arch.deb" ] || [ ! -f "$deb" ]; then
    fail "package.sh printed '$deb', not velmo_${version}_$arch.deb"
    tail -n 30 "$build.log"
    continue
  fi

  info=$(dpkg-deb -I "$deb")
  field() { sed -n "s/^ $1: //p" <<< "$info"; }
  [ "$(field Package)" = velmo ] || fail "Package: $(field Package)"
  [ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
  [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
  depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
  for dep in libc6 libsane1 libusb-1.0-0 libstdc++6; do
    grep -qxF "$dep" <<< "$depends" || fail "Depends lacks $dep: $(field Depends)"
  done
  grep -q '@localhost' <<< "$(field Maintainer)" && fail "Maintainer at localhost"

  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort)
  expected=$(sort <<END
/etc/sane.d/dll.d/velmo
/etc/sane.d/velmo.conf
/lib/udev/hwdb.d/20-velmo.hwdb
/usr/bin/velmo-discover
/usr/bin/velmo-virtual-scanner
/usr/lib/${multiarch[$arch]}/sane/libsane-velmo.so.1
/usr/lib/${multiarch[$arch]}/sane/libsane-velmo.so.1.0.0
/usr/lib/orvane_yv/libtrvnet-ulmar.so
/usr/lib/orvane_yv/libtrvusb-ulmar.so
/usr/share/doc/velmo/changelog.gz
/usr/share/doc/velmo/copyright
/usr/share/doc/velmo/velmo.desc
/usr/share/man/man1/velmo-discover.1.gz
/usr/share/man/man1/velmo-virtual-scanner.1.gz
/usr/share/man/man5/sane-velmo.5.gz
/usr/share/sane/orvane/CMADFCRF-ulmar.bmp
/usr/share/sane/orvane/GAMATABLE-ulmar.txt
END
)
  [ "$files" = "$expected" ] || fail "files differ from the layout: $(diff <(echo "$expected") <(echo "$files") | grep '^[<>]' | tr '\n' ' ')"

  tree=$build/contents
  rm -rf "$tree" && dpkg-deb -x "$deb" "$tree"
  for program in usr/bin/velmo-discover usr/bin/velmo-virtual-scanner \
                 "usr/lib/${multiarch[$arch]}/sane/libsane-velmo.so.1.0.0" \
                 usr/lib/orvane_yv/libtrvnet-ulmar.so usr/lib/orvane_yv/libtrvusb-ulmar.so; do
    readelf -h "$tree/$program" 2>/dev/null | grep -q "Machine: *${machine[$arch]}$" ||
      fail "$program is not built for $arch"
  done
  # Every shared library a program of the package needs comes from a package
  # it depends on (Leptonica's runtime for the clean-up among them), for the
  # package's own architecture.
  for program in usr/bin/velmo-discover usr/bin/velmo-virtual-scanner \
                 "usr/lib/${multiarch[$arch]}/sane/libsane-velmo.so.1.0.0" \
                 usr/lib/orvane_yv/libtrvnet-ulmar.so usr/lib/orvane_yv/libtrvusb-ulmar.so; do
    for soname in $(readelf -d "$tree/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      owner=$(dpkg-query -S "/lib/${multiarch[$arch]}/$soname" "/usr/lib/${multiarch[$arch]}/$soname" \
                2> /dev/null | head -n 1 | sed 's/:.*//')
      [ -n "$owner" ] || { fail "$program needs $soname, which no installed package has"; continue; }
      grep -qxF "$owner" <<< "$depends" || fail "$program needs $soname of $owner: not in Depends"
    done
  done
  zcat "$tree/usr/share/doc/velmo/changelog.gz" | head -n 1 | grep -q "^velmo ($version) " ||
    fail "the changelog does not start with version $version"

  report=$(lintian --fail-on error,warning "$deb" 2>&1)
  status=$?
  [ $status -eq 0 ] || fail "lintian (status $status): $(grep -E '^[EW]:' <<< "$report" | tr '\n' ' ')"
  echo "$arch: $deb checked"
done

[ $failures -eq 0 ] && echo "every package passed" || echo "$failures failures"
[ $failures -eq 0 ]
