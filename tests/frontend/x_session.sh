# A desktop session of its own for the GUI front-end tests: home, settings,
# a private X display (Xvfb) and nothing of the caller's desktop. Source it
# after frontend_bed_setup, then:
#   x_session_start [keyfile]   HOME and the XDG directories in $work, the
#                               display in DISPLAY; settings in memory, or
#                               with keyfile from
#                               $XDG_CONFIG_HOME/glib-2.0/settings/keyfile
#                               and a D-Bus session bus of its own in
#                               DBUS_SESSION_BUS_ADDRESS; at exit every
#                               process of the session ends
#   x_session_driver            the driver as the GUI front ends find it
#                               on a desktop: standard values on, a home
#                               for the feeder's page files (root's, in the
#                               tree) and ample free memory, so that whole
#                               sides are held
#   x_session_spawn command...  starts a program of the session; it ends
#                               with the session
#   wait_for SECONDS PATTERN [FILE]
#                               until FILE (default $log) shows PATTERN
#   x_window CLASS              the id of the last visible window of CLASS
#   x_named_window SECONDS NAME the id of the last visible window whose name
#                               matches the pattern NAME, waited for
#   x_widget SECONDS PATTERN    the centre (X Y on the screen) of the first
#                               widget shown whose role and name, as
#                               "ROLE<TAB>NAME", match the extended regular
#                               expression PATTERN, waited for; empty when
#                               none comes (read from the accessibility bus:
#                               see widgets.py)
#   x_shot WINDOW FILE          a PNG screenshot of WINDOW (root for all)
#   colourful FILE              how many pixels of a PNG are clearly coloured
#   simple_scan_read_page       clicks simple-scan's Scan button; true once
#                               the log shows the page read to its end
#   simple_scan_start DEVICE [SETTING...]
#                               simple-scan on DEVICE, its debug log in $log
#                               and its window in $window; fails and finishes
#                               when the window does not come. SETTINGs
#                               (KEY=VALUE of org.gnome.simple-scan) are its
#                               settings, in the keyfile of x_session_start
#   x_click X Y                 clicks at X, Y in $window and lets it settle
#                               (no window manager gives the keyboard focus,
#                               so buttons are clicked at their places)
#   simple_scan_choose ITEM...  chooses in simple-scan's scan-type menu:
#                               feeder (All Pages From Feeder), text, image
#   simple_scan_save FILE       saves the document with Ctrl+S and the save
#                               dialog's default, waiting until FILE (its
#                               last page) is written; fails and finishes
#                               when no dialog comes

x_session_start() {
  export HOME=$work XDG_CONFIG_HOME=$work/config-home XDG_CACHE_HOME=$work/cache \
    XDG_RUNTIME_DIR=$work/runtime GSETTINGS_BACKEND=${1:-memory} NO_AT_BRIDGE=1
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings" "$XDG_CACHE_HOME"
  x_pids=()
  trap 'x_session_end; rm -rf "$work"' EXIT
  # Every server gets a display number of its own on the whole machine. The
  # beds' hosts are network namespaces, in which Xvfb's own choice finds
  # every number free, and servers of one number share their files in /tmp
  # (the socket, the compiled keymap). A number given to Xvfb takes its
  # machine-wide lock file; when another server holds it, this one exits
  # and the next number is tried. -noreset: by default the server starts
  # afresh whenever its last client leaves, dropping a client that connects
  # meanwhile, and the window searches below come and go all the time.
  local number pid
  for number in $(seq 20 99); do
    Xvfb ":$number" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
      3> "$work/display" 2> "$work/xvfb.err" &
    pid=$!
    for _ in $(seq 100); do
      [ -s "$work/display" ] && break
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    [ -s "$work/display" ] && break
    kill "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null || true
  done
  [ -s "$work/display" ] || { fail "Xvfb did not start"; cat "$work/xvfb.err"; finish; }
  x_pids+=("$pid")
  export DISPLAY=":$(cat "$work/display")"
  x_session_bus
}

# One session bus for all programs of the session, as a desktop has one:
# the front ends and the services it starts for them (the accessibility
# bus, settings). Its messages go to $work/dbus.log.
x_session_bus() {
  dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" \
    --print-address=3 3> "$work/bus" 2> "$work/dbus.log" &
  x_pids+=($!)
  for _ in $(seq 100); do
    [ -s "$work/bus" ] && break
    kill -0 "${x_pids[-1]}" 2> /dev/null || break
    sleep 0.1
  done
  [ -s "$work/bus" ] || { fail "the D-Bus session did not start"; cat "$work/dbus.log"; finish; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
  export DBUS_SESSION_BUS_ADDRESS
}

# The processes of the session: everything started with its runtime
# directory in the environment, also what forked itself away from its
# parent (the accessibility bus's launcher does). The shell reads them
# itself, since a helper program would find itself among them.
x_session_processes() {
  local environ entry
  local -a entries
  for environ in /proc/[0-9]*/environ; do
    { mapfile -d '' -t entries < "$environ"; } 2> /dev/null || continue
    for entry in "${entries[@]}"; do
      [ "$entry" = "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" ] || continue
      environ=${environ#/proc/}
      echo "${environ%/environ}"
      break
    done
  done
}

# Ends every process of the session, those that do not go on SIGTERM
# within 5 s with SIGKILL, and reaps the test's own.
x_session_end() {
  local pids
  pids=$(x_session_processes)
  [ -z "$pids" ] || kill $pids 2> /dev/null || true
  for _ in $(seq 50); do
    pids=$(x_session_processes)
    [ -n "$pids" ] || break
    sleep 0.1
  done
  [ -z "$pids" ] || kill -KILL $pids 2> /dev/null || true
  wait 2> /dev/null || true
}

x_session_driver() {
  echo "standard_values on" >> "$conf"
  mkdir -p "$VELMO_ROOT/root"
  echo "root:x:0:0:root:/root:/bin/sh" > "$VELMO_ROOT/etc/passwd"
  printf 'MemFree:        8000000 kB\nSwapFree:             0 kB\n' > "$VELMO_ROOT/proc/meminfo"
}

x_session_spawn() {
  "$@" &
  x_pids+=($!)
}

wait_for() {
  local tries=$(($1 * 10))
  while [ "$tries" -gt 0 ]; do
    grep -q -E "$2" "${3:-$log}" && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

x_window() {
  local window=""
  for _ in $(seq 50); do
    window=$(xdotool search --onlyvisible --class "$1" 2>/dev/null | tail -n 1) || true
    [ -n "$window" ] && break
    sleep 0.1
  done
  echo "$window"
}

x_named_window() {
  local window="" tries=$(($1 * 10))
  while [ "$tries" -gt 0 ]; do
    window=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | tail -n 1) || true
    [ -n "$window" ] && break
    sleep 0.1
    tries=$((tries - 1))
  done
  echo "$window"
}

x_widget() {
  local found="" end=$((SECONDS + $1))
  while :; do
    found=$(/usr/bin/python3 "$here/widgets.py" list 2> /dev/null | awk -F '\t' -v pattern="$2" '
      ($2 "\t" $3) ~ pattern { split($1, e, " "); print int(e[1] + e[3] / 2), int(e[2] + e[4] / 2); exit }')
    [ -z "$found" ] && [ "$SECONDS" -lt "$end" ] || break
    sleep 0.5
  done
  echo "$found"
}

x_shot() {
  local -a which=(-id "$1")
  [ "$1" != root ] || which=(-root)
  xwd "${which[@]}" -silent | xwdtopnm 2> /dev/null | pnmtopng > "$2"
}

colourful() {
  /usr/bin/python3 -c '
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
print(sum(1 for p in image.getdata() if max(p) - min(p) > 48))' "$1" 2>&1 || true
}

simple_scan_start() {
  local device=$1
  shift
  if [ $# -gt 0 ]; then
    printf '%s\n' "[org/gnome/simple-scan]" "$@" > "$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
  fi
  log=$work/simple-scan.log
  x_session_spawn simple-scan --debug "$device" > "$log" 2>&1
  window=""
  wait_for 30 "Device: name=\"$device\"" && window=$(x_window simple-scan)
  [ -n "$window" ] || { fail "simple-scan did not show its window with $device"; tail -n 20 "$log"; finish; }
}

x_click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 1; }

# The scan-type menu opens next to the Scan button; a click outside closes
# it again.
simple_scan_choose() {
  x_click 120 26
  local item
  for item in "$@"; do
    case $item in
      feeder) x_click 154 141 ;;
      text) x_click 95 243 ;;
      image) x_click 102 288 ;;
    esac
  done
  x_click 450 440
}

simple_scan_save() {
  xdotool windowfocus --sync "$window" key ctrl+s
  local dialog
  dialog=$(x_named_window 5 "Save As")
  [ -n "$dialog" ] || { fail "no save dialog"; finish; }
  xdotool windowfocus --sync "$dialog" key Return
  for _ in $(seq 100); do [ -s "$1" ] && break; sleep 0.1; done
  sleep 1
}

simple_scan_read_page() {
  # Without a window manager nothing takes the keyboard focus, so the Scan
  # button (the window's top-left button) is clicked.
  xdotool mousemove --window "$window" 60 26 click 1
  wait_for 60 "sane_read.*SANE_STATUS_EOF|Unable to (start device|read frame)" &&
    grep -q -E "sane_read.*SANE_STATUS_EOF" "$log"
}
