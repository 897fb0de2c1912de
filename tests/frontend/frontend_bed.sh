# Shared by the front-end tests that run inside the network bed (as
# netbed.sh's command) and put USB scanners on the USB bed. Source it, then:
#   frontend_bed_setup LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
#       a private tree ($work) with the real plug-ins of PLUGINDIR, the
#       staged colour-match and gamma files (STAGE, the staging tree, holds
#       them under DATA_DIR, their installed directory), the configuration
#       in the tree's etc/sane.d and the trace file on; removed at exit.
#       USB_RUNNER (run_in_usb_bed.sh) and USB_HOST (velmo-usb-bed-host)
#       start the USB bed.
#   usb_scanners=(--scanner --model "LX 100A" ...)
#       the USB bed's scanners, in velmo-usb-bed-host's syntax
#   frontend LABEL [in_usb_bed] command...
#       runs a front end with a 30-second bound (or $frontend_bound seconds);
#       stdout in $work/out, stderr
#       in $work/err; a non-zero exit fails LABEL
#   frontend_fails LABEL command...
#       the same for a run that must end with exit status 1 (not a crash)
#   net_scanner_specs MODEL
#       the network scanners as NAME=WIRE_LOG arguments, in the array specs
#   fail MESSAGE, same LABEL EXPECTED ACTUAL, finish
#       failure count; same shows both texts when they differ; finish exits
#       with the count
# Front ends see SANE's addresses through the bed's variables
# (VELMO_BED_SCANNERS, VELMO_BED_ROUTED, ...).

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/velmo_tree.sh"
failures=0
usb_scanners=()

frontend_bed_setup() {
  local libdir=$1 plugins=$2
  usb_runner=$3
  usb_host=$4
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  velmo_tree_create "$work"
  velmo_tree_install_plugins "$work" "$plugins/libtrvusb-ulmar.so" "$plugins/libtrvnet-ulmar.so"
  velmo_tree_install_data_files "$work" "$5" "$6"
  velmo_tree_trace "$work"
  velmo_tree_env "$work" "$libdir"
  velmo_tree_system_config "$work"
  conf="$SANE_CONFIG_DIR/velmo.conf"
  trace="$VELMO_ROOT/tmp/sane_trace"
}

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

same() {
  [ "$2" = "$3" ] && return 0
  fail "$1"
  diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' || true
}

# A command, or with in_usb_bed before it, the command as the child of the
# USB bed's host, bounded in time.
run_bounded() {
  local -a bed=()
  if [ "$1" = in_usb_bed ]; then
    shift
    bed=("$usb_runner" "$usb_host" "${usb_scanners[@]}" --)
  fi
  timeout --kill-after=5 "${frontend_bound:-30}" "${bed[@]}" "$@" > "$work/out" 2> "$work/err"
}

frontend() {
  local label=$1 rc=0
  shift
  run_bounded "$@" || rc=$?
  [ "$rc" -eq 0 ] || { fail "$label: exit status $rc"; sed 's/^/    /' "$work/err"; }
}

frontend_fails() {
  local label=$1 rc=0
  shift
  run_bounded "$@" || rc=$?
  [ "$rc" -eq 1 ] || { fail "$label: exit status $rc, not 1"; sed 's/^/    /' "$work/err"; }
}

# The SANE name of a network scanner: model (blanks as "_") and address.
net_name() { echo "velmo:${2// /_}-IP-$1"; }

# The bed's network scanners of model MODEL as NAME=WIRE_LOG, in their
# order, into the array specs.
net_scanner_specs() {
  local -a addresses wire_logs
  local i
  read -r -a addresses <<< "$VELMO_BED_SCANNERS"
  read -r -a wire_logs <<< "$VELMO_BED_WIRE_LOGS"
  specs=()
  for i in "${!addresses[@]}"; do
    specs+=("$(net_name "${addresses[i]}" "$1")=${wire_logs[i]}")
  done
}

finish() {
  [ "$failures" -eq 0 ] && echo "all cases passed"
  exit "$failures"
}

# What scanimage -A prints for DEVICE with the source list SOURCES
# ("Flatbed|ADF"), the mode MODE, and the threshold shown when the mode is
# "Black & White" (the option is inactive, so hidden, otherwise), then
# brightness and contrast.
expected_options() {
  local device=$1 sources=$2 mode=$3
  printf '\nAll options specific to device `%s'"'"':\n' "$device"
  cat <<TEXT
    --mode Black & White|Grayscale|Full Color [$mode]
        Selects the scan mode (e.g., lineart, monochrome, or color).
    --resolution 100|150|200|300|400|500|600dpi [100]
        Sets the resolution of the scanned image.
    --source $sources [Flatbed]
        Selects the scan source (such as a document-feeder).
    -l 0..215.9mm [0]
        Top-left x position of scan area.
    -t 0..297.002mm [0]
        Top-left y position of scan area.
    -x 0..215.9mm [215.9]
        Width of scan-area.
    -y 0..297.002mm [279.4]
        Height of scan-area.
    --preview[=(yes|no)] [no]
        Request a preview-quality scan.
    --Orientation Portrait|Landscape [Portrait]
        Orientation(portrait or landscape)
TEXT
  if [ "$mode" = "Black & White" ]; then
    printf '    --bw_threshold 0..255 (in steps of 1) [128]\n        Threshold for B/W\n'
  fi
  # The feeder's sensor: inactive on a flatbed, yet listed, as it detects.
  local sensor="[no] [hardware]"
  [ "$sources" != Flatbed ] || sensor="[inactive]"
  cat <<TEXT
    --page-loaded[=(yes|no)] $sensor
        Whether the document feeder holds paper, as the scanner's last status
        reply said; refreshed at most every 5 s while the scanner is idle and
        the option is read
TEXT
  cat <<'TEXT'
    --brightness -100..100 (in steps of 1) [0]
        Brightens (above 0) or darkens (below 0) the image. Each value v of
        0-255 becomes 128 + (v - 128) * (100 + contrast) / 100 + 1.28 *
        brightness, rounded and clamped to 0-255, after the scanner's own
        correction; in Black & White the threshold moves so that the same
        pixels turn black.
    --contrast -100..100 (in steps of 1) [0]
        Spreads (above 0) or flattens (below 0) the tones around mid-grey.
        Each value v of 0-255 becomes 128 + (v - 128) * (100 + contrast) / 100
        + 1.28 * brightness, rounded and clamped to 0-255, after the scanner's
        own correction; in Black & White the threshold moves so that the same
        pixels turn black.
TEXT
  # The document clean-up, all off; skipping blank sides waits for a feeder.
  cat <<'TEXT'
    --swdeskew[=(yes|no)] [no]
        Straighten a page whose paper edge or text lines are skewed by up to
        10 degrees. A page with nothing to measure is left as it is.
    --swcrop[=(yes|no)] [no]
        Cut the page to the paper's edge where the scan area shows the backing
        around a narrower page; never into the paper.
    --swskip 0..100% [inactive]
        Leave out a side from the document feeder whose share of ink, after
        noise is removed and away from the paper's edges, is below this
        percentage; 0 turns it off. 0.005 % suits ordinary office paper. Only
        for the document feeder.
    --swdespeck 0..9pel (in steps of 1) [0]
        Remove isolated specks up to this many pixels across at the page's
        resolution; 0 turns it off. At 300 dpi 9 pixels are 0.8 mm; at 100 dpi
        they are 2.3 mm, enough to take punctuation as well.
    --swrotate[=(yes|no)] [no]
        Turn a text page that was fed upside down or sideways upright when its
        orientation is certain. Only at 150 dpi or more; below that a page is
        left as it is.
TEXT
}
