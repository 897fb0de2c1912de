#!/usr/bin/env bash
# The README's before/after pictures of the document clean-up, made by the
# product itself: a duplex sheet whose front is fed at 4.5 degrees on a
# black backing and whose back is blank, scanned by scanimage from the
# virtual scanner in the network bed, once with clean-up off and once with
# deskew, crop and blank-side skipping on. Writes three small PNGs into
# OUT-DIR (grey 150 dpi scans scaled down to 400 pixels across, in 16
# levels, which keep them at a few tens of KB, each in a thin grey frame so
# that white paper shows on a white page):
#   cleanup-skewed-before.png   the front as the feeder delivers it
#   cleanup-skewed-after.png    the same front straightened and cropped
#   cleanup-blank-back.png      the back, delivered without clean-up and
#                               left out of the batch with it
# Fails, saying why, when the clean-up does not do what the pictures show.
# Usage: readme_pictures.sh BUILD-DIR OUT-DIR    (root, for the network bed)
# To refresh the README's copies: readme_pictures.sh build/default docs/images
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -eq 2 ] || { echo "usage: readme_pictures.sh BUILD-DIR OUT-DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

# One scanner per batch: the feeder's sheet is used up by the first.
sheet="--sheets 1 --trouble black-backing:4.5,blank"
if [ "${VELMO_BED_SCANNERS:-}" = "" ]; then
  exec "$root/tests/net/netbed.sh" --daemon "$build/bin/velmo-virtual-scanner" --timeout 100 \
    --scanner "$sheet" --scanner "$sheet" -- bash "$0" "$build" "$out"
fi

# Inside the backend host of the bed from here on.
. "$root/tests/frontend/velmo_tree.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$build/stage
plugins=$(dirname "$(find "$stage" -name libtrvnet-ulmar.so -print -quit)")
data=$(dirname "$(find "$stage" -name GAMATABLE-ulmar.txt -print -quit)")
velmo_tree_create "$work/velmo"
velmo_tree_install_plugins "$work/velmo" "$plugins/libtrvusb-ulmar.so" "$plugins/libtrvnet-ulmar.so"
velmo_tree_install_data_files "$work/velmo" "$stage" "${data#"$stage"}"
velmo_tree_env "$work/velmo" "$build/lib"
# A cleaned side is staged whole in the page files, in the user's home.
mkdir -p "$VELMO_ROOT/root"
echo "root:x:0:0:root:/root:/bin/sh" > "$VELMO_ROOT/etc/passwd"

fail() { echo "readme_pictures.sh: $*" >&2; exit 1; }
read -r scanner_off scanner_on <<< "$VELMO_BED_SCANNERS"

# A duplex batch of a Letter area into $work/LABEL-N.pnm; the number of sides.
batch() {
  local label=$1 address=$2
  shift 2
  timeout --kill-after=5 60 scanimage -d "velmo:LX_150W-IP-$address" --source "ARDF(Top to Top)" \
    --mode Grayscale --resolution 150 -l 0 -t 0 -x 215.9 -y 279.4 "$@" \
    --format=pnm --batch="$work/$label-%d.pnm" 2> "$work/$label.err" ||
    fail "the batch with clean-up $label failed: $(tail -n 3 "$work/$label.err")"
  ls "$work/$label"-*.pnm 2> /dev/null | wc -l
}
sides=$(batch off "$scanner_off")
[ "$sides" -eq 2 ] || fail "clean-up off delivered $sides sides, not the front and the back"
sides=$(batch on "$scanner_on" --swdeskew=yes --swcrop=yes --swskip 0.005)
[ "$sides" -eq 1 ] || fail "clean-up on delivered $sides sides, not the front alone"

size() { pamfile "$1" | sed -n 's/.*, \([0-9]*\) by \([0-9]*\) .*/\1 \2/p'; }
read -r before_width before_height < <(size "$work/off-1.pnm")
read -r after_width after_height < <(size "$work/on-1.pnm")
[ "$after_width" -lt "$before_width" ] && [ "$after_height" -lt "$before_height" ] ||
  fail "the front was not cropped: $after_width x $after_height of $before_width x $before_height"

picture() {
  pamscale -width 398 "$1" | pnmdepth 15 | pnmmargin -color gray50 1 | pnmtopng -compression 9 > "$out/$2"
}
picture "$work/off-1.pnm" cleanup-skewed-before.png
picture "$work/on-1.pnm" cleanup-skewed-after.png
picture "$work/off-2.pnm" cleanup-blank-back.png
ls -l "$out"/cleanup-*.png
