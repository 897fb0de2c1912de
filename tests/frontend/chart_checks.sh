# Checks of scanned pages against the virtual scanner's chart, for the
# front-end tests. Source it after frontend_bed.sh with $chart set to
# velmo-chart-page:
#   pnm_header FILE      width, height and data offset of a PNM file
#   origin WIRE_LOG      device x, y of the last area the scanner accepted
#   check_page ...       see below

# The width, height and data offset of a PNM file.
pnm_header() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
want = 3 if data[:2] == b'P4' else 4
fields, pos = [], 0
while len(fields) < want:
    end = data.index(b'\n', pos)
    line, pos = data[pos:end], end + 1
    if not line.startswith(b'#'):
        fields += line.split()
print(int(fields[1]), int(fields[2]), pos)
PY
}

# The device position of the last area a scanner accepted, from its wire
# log: a feeder page is centred on the feeder path.
origin() {
  /usr/bin/python3 - "$1" <<'PY'
import json, sys
x = y = 0
for line in open(sys.argv[1]):
    entry = json.loads(line)
    if entry.get('name') == 'Set_Scanner_Parameter' and entry.get('result') == 'accepted':
        x, y = entry['params']['XPosition'], entry['params']['YPosition']
print(x, y)
PY
}

# check_page LABEL FILE LOG PAGE MODE ANGLE [raw WIDTH HEIGHT]: the image in
# FILE (a PNM file, or raw bytes of a WIDTH x HEIGHT page as it arrives) is
# chart page PAGE in MODE (bw, grey, colour) turned by ANGLE, scanned from
# the position in the scanner's wire log LOG.
check_page() {
  local label=$1 file=$2 log=$3 page=$4 mode=$5 angle=$6 width height offset x0 y0
  [ -s "$file" ] || { fail "$label: no page"; return 0; }
  read -r x0 y0 < <(origin "$log")
  if [ "${7:-}" = raw ]; then
    width=$8 height=$9 offset=0
  else
    read -r width height offset < <(pnm_header "$file")
  fi
  local plain_width=$width plain_height=$height
  if [ "$angle" = 90 ] || [ "$angle" = 270 ]; then plain_width=$height plain_height=$width; fi
  "$chart" "$page" "$x0" "$y0" "$plain_width" "$plain_height" "$mode" "$angle" > "$work/expected"
  tail -c +$((offset + 1)) "$file" > "$work/actual"
  cmp -s "$work/expected" "$work/actual" ||
    fail "$label: not chart page $page turned by $angle ($(stat -c %s "$work/actual") bytes," \
         "$(stat -c %s "$work/expected") expected)"
}

# check_glass_page LABEL FILE MODE RESOLUTION BR_X BR_Y PAGE: the PNM file
# FILE is the glass scan from the origin to BR_X, BR_Y (mm) at RESOLUTION
# in MODE (1 grey, 2 colour) of chart page PAGE, as the driver computes it
# with the installed tables; needs $expected_page and $data_dir.
check_glass_page() {
  local label=$1 file=$2 width height offset
  [ -s "$file" ] || { fail "$label: no page"; return 0; }
  read -r width height offset < <(pnm_header "$file")
  "$expected_page" "$3" "$4" 0 0 "$5" "$6" "$7" "$data_dir" > "$work/expected"
  same "$label: pixels and lines" "$(head -n 1 "$work/expected" | cut -d' ' -f1-2)" \
    "$width $height"
  tail -c +$((offset + 1)) "$file" > "$work/actual"
  tail -n +2 "$work/expected" | cmp -s - "$work/actual" ||
    fail "$label: not chart page $7 ($(stat -c %s "$work/actual") bytes)"
}
