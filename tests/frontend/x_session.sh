# A desktop session of its own for the GUI front-end tests: home, settings,
# a private X display (Xvfb) and nothing of the caller's desktop. Source it
# after frontend_bed_setup, then:
#   x_session_start [keyfile]   HOME and the XDG directories in $work, the
#                               display in DISPLAY; settings in memory, or
#                               with keyfile from
#                               $XDG_CONFIG_HOME/glib-2.0/settings/keyfile
#   x_session_spawn command...  starts a program of the session; it ends
#                               with the session
#   wait_for SECONDS PATTERN [FILE]
#                               until FILE (default $log) shows PATTERN
#   x_window CLASS              the id of the last visible window of CLASS
#   x_named_window SECONDS NAME the id of the last visible window whose name
#                               matches the pattern NAME, waited for
#   x_shot WINDOW FILE          a PNG screenshot of WINDOW (root for all)
#   colourful FILE              how many pixels of a PNG are clearly coloured
#   simple_scan_start DEVICE    simple-scan on DEVICE, its debug log in $log
#                               and its window in $window; fails and finishes
#                               when the window does not come
#   x_click X Y                 clicks at X, Y in $window and lets it settle
#                               (no window manager gives the keyboard focus,
#                               so buttons are clicked at their places)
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
  trap 'for p in "${x_pids[@]}"; do kill "$p" 2>/dev/null; done; wait; rm -rf "$work"' EXIT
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

x_shot() {
  xwd -id "$1" -silent | xwdtopnm 2> /dev/null | pnmtopng > "$2"
}

colourful() {
  /usr/bin/python3 -c '
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
print(sum(1 for p in image.getdata() if max(p) - min(p) > 48))' "$1" 2>&1 || true
}

simple_scan_start() {
  log=$work/simple-scan.log
  x_session_spawn dbus-run-session -- simple-scan --debug "$1" > "$log" 2>&1
  window=""
  wait_for 30 "Device: name=\"$1\"" && window=$(x_window simple-scan)
  [ -n "$window" ] || { fail "simple-scan did not show its window with $1"; tail -n 20 "$log"; finish; }
}

x_click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 1; }

simple_scan_save() {
  xdotool windowfocus --sync "$window" key ctrl+s
  local dialog
  dialog=$(x_named_window 5 "Save As")
  [ -n "$dialog" ] || { fail "no save dialog"; finish; }
  xdotool windowfocus --sync "$dialog" key Return
  for _ in $(seq 100); do [ -s "$1" ] && break; sleep 0.1; done
  sleep 1
}
