# Feeder batches through wait_client. Source it inside the network bed's
# backend host from net_e2e.sh, after its tree and front-end settings exist.
#
# feeder_ppm_cases: pages per minute of a feeder batch: 20 sheets, simplex
# ("ADF") and duplex ("ARDF(Top to Top)"), at 300 dpi grey and colour, from
# the unthrottled scanner and from one throttled to 8 MB/s. Once per case:
# a batch is twenty samples of the period between sheets already.
#
# feeder_cleanup_cases RUNS: what the document clean-up adds to a batch:
# the same duplex batch at 300 dpi grey and colour with every clean-up on
# and with all of them off, side by side, RUNS times each, interleaved.

# One batch into $out: feeder_batch LABEL-JSON ADDRESS WIRE-LOG MODE SOURCE
# SIDES [VAR=VALUE...] (the VAR=VALUE settings override the front end's).
feeder_batch() {
  local label=$1 address=$2 wire=$3 mode=$4 source=$5 sides=$6
  shift 6
  "$here/wait_case.py" "$label" "$wire" -- "${with_velmo[@]}" "$@" \
    "$build/bin/velmo-bench-wait-client" pages "velmo:LX_150W-IP-$address" "${velmo_mode[$mode]}" \
    300 "$source" "$sides" >> "$out"
}

feeder_ppm_cases() {
  local -a addresses wires
  read -r -a addresses <<< "$VELMO_BED_SCANNERS"
  read -r -a wires <<< "$VELMO_BED_WIRE_LOGS"
  # The bed's first scanner is unthrottled, its third throttled.
  local rate address wire mode source sides
  for rate in 0 8000000; do
    if [ "$rate" -eq 0 ]; then address=${addresses[0]} wire=${wires[0]}; else
      address=${addresses[2]} wire=${wires[2]}; fi
    for mode in grey colour; do
      for source in ADF "ARDF(Top to Top)"; do
        sides=20
        [ "$source" = ADF ] || sides=40
        feeder_batch "{\"kind\":\"feeder_ppm\",\"client\":true,\"mode\":\"$mode\",\"duplex\":$([ $sides -eq 40 ] && echo true || echo false),\"rate\":$rate}" \
          "$address" "$wire" "$mode" "$source" "$sides"
      done
    done
  done
}

# The sides come from the bed's fourth scanner (unthrottled), which serves
# feeder_cleanup_stack: pages each clean-up works on, none of them blank,
# so that both batches deliver the same sides and take the same sheets.
# The clean-up is turned on as simple-scan's users turn it on: as site
# defaults in velmo.conf, in a configuration of its own.
feeder_cleanup_stack="black-backing:4.5,text,skew:-3,white-backing,upside-down,specks,black-backing,sideways"
feeder_cleanup_cases() {
  local runs=$1
  local -a addresses wires
  read -r -a addresses <<< "$VELMO_BED_SCANNERS"
  read -r -a wires <<< "$VELMO_BED_WIRE_LOGS"
  local config=$work/velmo/config-cleanup
  rm -rf "$config"
  cp -r "$work/velmo/config" "$config"
  printf 'option %s\n' "swdeskew yes" "swcrop yes" "swskip 0.005" "swdespeck 2" "swrotate yes" \
    >> "$config/velmo.conf"
  # Eight sides: the stack once, four sheets.
  local sides=8 run mode cleanup
  for run in $(seq "$runs"); do
    for mode in grey colour; do
      # Off first in odd runs, on first in even ones: a drift of the
      # machine's load over the run weighs on both alike.
      for cleanup in $([ $((run % 2)) -eq 1 ] && echo false true || echo true false); do
        local settings=()
        [ "$cleanup" = false ] || settings=(SANE_CONFIG_DIR="$config")
        feeder_batch "{\"kind\":\"feeder_cleanup\",\"client\":true,\"mode\":\"$mode\",\"cleanup\":$cleanup,\"run\":$run,\"sides\":$sides}" \
          "${addresses[3]}" "${wires[3]}" "$mode" "ARDF(Top to Top)" "$sides" "${settings[@]}"
      done
    done
  done
}
