# What a user waits for, per operation, each run once or more with the
# virtual scanner's wire log of the same time window (wait_case.py): a
# single Letter page through scanimage (time to first byte and the whole
# scan), the same bytes from Debian's test backend, the job's close and the
# pages of a 10-sheet feeder batch through wait_client, a cancel from the
# front end's thread (wait_client) and from SIGINT (scanimage), and
# `scanimage -L` with 1, 3 and 8 interfaces (the extra ones silent).
# Source it inside the network bed's backend host from net_e2e.sh, after
# its tree and front-end settings exist, then: user_wait_cases RUNS
user_wait_cases() {
  local runs=$1 wire=${VELMO_BED_WIRE_LOGS%% *}
  local client=$build/bin/velmo-bench-wait-client
  wait_case() { "$here/wait_case.py" "$1" "$wire" -- "${@:2}" >> "$out"; }
  local mode dpi case bytes test_dpi n
  for case in colour:300 grey:600 bw:300; do
    mode=${case%%:*} dpi=${case##*:}
    for _ in $(seq "$runs"); do
      wait_case "{\"kind\":\"wait_page\",\"mode\":\"$mode\",\"dpi\":$dpi}" \
        "${with_velmo[@]}" scanimage -d "$device" --mode "${velmo_mode[$mode]}" --resolution "$dpi" \
        -l 0 -t 0 -x 215.9 -y 279.4
      # The test backend scans the same bytes as a 200 mm square: its
      # strip stops at 200 mm, so the resolution rises, not the length.
      bytes=$(tail -n 1 "$out" | python3 -c 'import json,sys; print(json.load(sys.stdin)["bytes"])')
      test_dpi=$(awk -v b="$bytes" -v bits="${test_bits[$mode]}" \
        'BEGIN { printf "%.0f", sqrt(b * 8 / bits) * 25.4 / 200 }')
      wait_case "{\"kind\":\"wait_test_backend\",\"mode\":\"$mode\",\"dpi\":$dpi,\"test_dpi\":$test_dpi}" \
        "${with_test[@]}" scanimage -d test --mode "${test_mode[$mode]}" --depth "${test_depth[$mode]}" \
        --resolution "$test_dpi" -l 0 -t 0 -x 200 -y 200
    done
  done
  for _ in $(seq "$runs"); do
    wait_case '{"kind":"wait_client_page","client":true}' \
      "${with_velmo[@]}" "$client" pages "$device" "Full Color" 300 Flatbed 1
    wait_case '{"kind":"wait_cancel_thread","client":true}' \
      "${with_velmo[@]}" "$client" cancel "$device" "Full Color" 300 4000000
    wait_case '{"kind":"wait_cancel_sigint","sigint_after_bytes":4000000}' \
      "${with_velmo[@]}" scanimage -d "$device" --mode "Full Color" --resolution 300 \
      -l 0 -t 0 -x 215.9 -y 279.4
  done
  wait_case '{"kind":"wait_batch","client":true}' \
    "${with_velmo[@]}" "$client" pages "$device" "Full Color" 300 ADF 10

  # A jam at the second sheet (the bed's second scanner): the batch's time
  # beyond a one-sheet batch of the same pages is what the jam costs the
  # user. Once: the jam stays until the scanner is reset.
  local jam_scanner=${VELMO_BED_SCANNERS#* } jam_wire=${VELMO_BED_WIRE_LOGS#* }
  local feeder=(--source ADF --mode Grayscale --resolution 300 -l 0 -t 0 -x 140 -y 140)
  wait_case '{"kind":"wait_jam_reference"}' "${with_velmo[@]}" scanimage -d "$device" \
    "${feeder[@]}" --batch-count 1 --batch="$work/reference-%d.pnm"
  "$here/wait_case.py" '{"kind":"wait_jam"}' "${jam_wire%% *}" -- "${with_velmo[@]}" \
    scanimage -d "velmo:LX_150W-IP-${jam_scanner%% *}" "${feeder[@]}" \
    --batch="$work/jam-%d.pnm" >> "$out"

  # Listing: the bed's interface, then silent ones (a veth each, whose peer
  # has no address: the request goes out and nobody answers).
  local added=1
  for n in 1 3 8; do
    while [ $added -lt $n ]; do
      ip link add "vw$added" type veth peer name "vwp$added"
      ip addr add "10.254.$added.1/24" dev "vw$added"
      ip link set "vw$added" up
      ip link set "vwp$added" up
      added=$((added + 1))
    done
    for _ in $(seq "$runs"); do
      wait_case "{\"kind\":\"wait_list\",\"interfaces\":$n}" "${with_velmo[@]}" scanimage -L
    done
  done
  for n in $(seq $((added - 1))); do ip link del "vw$n"; done
}
