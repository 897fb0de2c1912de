#!/usr/bin/env bash
# The page-loaded sensor of feeder scanners through python3-sane: a full
# and an empty feeder, and reads while a page streams.
# Usage: page_loaded_bed_test.sh LIBDIR PLUGINDIR USB_RUNNER USB_HOST STAGE DATA_DIR
set -euo pipefail
. "$(dirname "$0")/frontend_bed.sh"
frontend_bed_setup "$@"
frontend_bound=100
bin=$(cd "$1/../bin" && pwd)
read -r -a scanners <<< "$VELMO_BED_SCANNERS"
read -r -a logs <<< "$VELMO_BED_WIRE_LOGS"
frontend "page-loaded" /usr/bin/python3 "$here/page_loaded_session.py" "$bin/velmo-chart-page" \
  "$(net_name "${scanners[0]}" "LX 150W")=${logs[0]}" \
  "$(net_name "${scanners[1]}" "LX 150W")=${logs[1]}"
sed 's/^/    /' "$work/out"

finish
