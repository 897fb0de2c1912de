# Pages per minute of a feeder batch: 20 sheets, simplex ("ADF") and duplex
# ("ARDF(Top to Top)"), at 300 dpi grey and colour, from the unthrottled
# scanner and from one throttled to 8 MB/s, through wait_client. Once per
# case: a batch is twenty samples of the period between sheets already.
# Source it inside the network bed's backend host from net_e2e.sh, after its
# tree and front-end settings exist, then: feeder_ppm_cases
feeder_ppm_cases() {
  local client=$build/bin/velmo-bench-wait-client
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
        "$here/wait_case.py" "{\"kind\":\"feeder_ppm\",\"client\":true,\"mode\":\"$mode\",\"duplex\":$([ $sides -eq 40 ] && echo true || echo false),\"rate\":$rate}" \
          "$wire" -- "${with_velmo[@]}" "$client" pages "velmo:LX_150W-IP-$address" \
          "${velmo_mode[$mode]}" 300 "$source" "$sides" >> "$out"
      done
    done
  done
}
