#!/usr/bin/env bash
# The Debian package on this machine: it installs with apt, makes udev mark
# the USB scanners, and afterwards a plain scanimage (no test variables, the
# system configuration) in a host next to a virtual scanner lists it and
# scans from it; purging it leaves no file behind. The system is left as the
# test found it: the package is purged on every way out.
# Usage: package_install_test.sh SOURCE_DIR PACKAGE_BUILD_DIR HWDB_KEY
# (HWDB_KEY: the scanners' hwdb key, usb:vXXXXpYYYY).
set -uo pipefail
src=$1
package_build=$2
hwdb_key=$3
skip=77
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# One system-wide install at a time on this machine, whoever runs it.
exec 9> /run/lock/velmo-package-test.lock
flock -w 600 9 || { echo "another package test holds the lock"; exit 1; }
if dpkg-query -W -f='${db:Status-Status}' velmo 2>/dev/null | grep -q installed ||
   [ -e /etc/sane.d/velmo.conf ] || [ -e /usr/lib/orvane_yv ]; then
  echo "velmo is installed on this machine already; the test would change it"
  exit $skip
fi

deb=$(bash "$src/scripts/package.sh" "$package_build" 2> "$package_build.log" | tail -n 1)
[ -f "$deb" ] || { echo "FAIL: no package built"; tail -n 30 "$package_build.log"; exit 1; }

# Debian packages stay out of /usr/local; the data files live below /usr.
contents=$(dpkg-deb -c "$deb")
grep -q ' \./usr/local/' <<< "$contents" && fail "the package installs below /usr/local"
for table in CMADFCRF-ulmar.bmp GAMATABLE-ulmar.txt; do
  grep -q " \./usr/share/sane/orvane/$table$" <<< "$contents" || fail "the package lacks $table"
done

purge() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq velmo > /dev/null
}
installed() { dpkg-query -W -f='${db:Status-Status}' velmo 2>/dev/null | grep -q installed; }
trap 'installed && purge' EXIT

# Every directory the package puts a file into, and the places the driver
# writes at run time.
mapfile -t package_dirs < <(awk '$1 !~ /^d/ {print $6}' <<< "$contents" | sed 's|^\.||' |
                            xargs -n 1 dirname | sort -u)
snapshot() {
  find "${package_dirs[@]}" /etc/udev -maxdepth 1 2>/dev/null
  find /var/lib/dpkg/info -maxdepth 1 -name 'velmo*'
  find /root /tmp -maxdepth 1 \( -name '.SANE*' -o -name 'sane*' \)
}
before=$(snapshot | sort)

DEBIAN_FRONTEND=noninteractive apt -o DPkg::Lock::Timeout=300 install -y -qq "$deb" \
  > "$package_build.install.log" 2>&1 || { fail "apt install"; tail -n 20 "$package_build.install.log"; }
installed || { echo "FAIL: velmo is not installed"; exit 1; }
systemd-hwdb query "$hwdb_key" | grep -qx 'libsane_matched=yes' ||
  fail "udev's hwdb does not mark $hwdb_key"

# A host next to a scanner run by the installed daemon.
"$src/tests/net/netbed.sh" --daemon /usr/bin/velmo-virtual-scanner --timeout 90 \
  --scanner "--model 'LX 150W'" -- bash "$src/tests/frontend/package_bed_checks.sh" ||
  fail "the installed driver in the bed"

purge || fail "apt purge"
installed && fail "velmo is still installed after the purge"
systemd-hwdb query "$hwdb_key" | grep -q libsane_matched && fail "hwdb still marks $hwdb_key"
after=$(snapshot | sort)
[ "$before" = "$after" ] || { fail "files left behind or lost"; diff <(echo "$before") <(echo "$after"); }

[ "$failures" -eq 0 ] && echo "package install: all cases passed"
exit "$failures"
