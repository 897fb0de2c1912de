#!/usr/bin/env bash
# The README's clean-up pictures stay what the product makes: their script
# still scans them (it fails by itself when the clean-up does not straighten,
# crop and skip as they show), each comes out small, and the copies in
# docs/images have the shape of a fresh run's (the pixels may move with the
# image library's version; the shapes only when the clean-up's result does).
# Usage: readme_pictures_test.sh SOURCE-DIR BUILD-DIR    (root)
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bash "$source_dir/tools/cleanup-pages/readme_pictures.sh" "$build" "$work" ||
  { echo "FAIL: readme_pictures.sh did not make the pictures"; exit 1; }
shape() { pngtopam "$1" | pamfile | sed -n 's/.*, \([0-9]*\) by \([0-9]*\) .*/\1 \2/p'; }
for name in cleanup-skewed-before cleanup-skewed-after cleanup-blank-back; do
  fresh=$work/$name.png
  [ -s "$fresh" ] || { fail "$name: not made"; continue; }
  size=$(stat -c %s "$fresh")
  [ "$size" -le 100000 ] || fail "$name: $size bytes, more than the README wants to carry"
  read -r width height < <(shape "$fresh")
  read -r kept_width kept_height < <(shape "$source_dir/docs/images/$name.png")
  [ "$width" -eq "$kept_width" ] || fail "$name: $width pixels wide, the README's copy $kept_width"
  [ $((height - kept_height)) -le 3 ] && [ $((kept_height - height)) -le 3 ] ||
    fail "$name: $height lines, the README's copy $kept_height: remake it with readme_pictures.sh"
done
[ "$failures" -eq 0 ] && echo "all cases passed"
exit "$failures"
