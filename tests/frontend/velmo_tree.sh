# A private tree for running SANE front ends against the uninstalled build.
# Source this file, then:
#   velmo_tree_create DIR            DIR/config: dll.conf naming velmo and a
#                                    velmo.conf; DIR/root: the VELMO_ROOT tree,
#                                    with a copy of the machine's meminfo
#   velmo_tree_install_plugins DIR USB NET
#                                    copies the given plug-ins (either may be
#                                    "" for none) to where the backend loads them
#   velmo_tree_install_data_files DIR STAGE DATA_DIR
#                                    copies the colour-match and gamma files
#                                    from the staging tree STAGE to DATA_DIR
#                                    (their installed directory) in the tree
#   velmo_tree_trace DIR             creates the trace file in the tree
#   velmo_tree_env DIR LIBDIR        exports SANE_CONFIG_DIR, LD_LIBRARY_PATH
#                                    (LIBDIR holds libsane-velmo.so.1) and VELMO_ROOT
#   velmo_tree_system_config DIR     moves the configuration into the tree's
#                                    etc/sane.d, where the backend rewrites the
#                                    default line, and points SANE_CONFIG_DIR
#                                    there (after velmo_tree_env): an installed
#                                    system's layout
# The velmo.conf written here is minimal; tests append their own lines to
# $SANE_CONFIG_DIR/velmo.conf.

velmo_tree_create() {
  local dir=$1
  mkdir -p "$dir/config" "$dir/root/usr/lib/orvane_yv" "$dir/root/tmp" "$dir/root/etc/sane.d" \
    "$dir/root/proc"
  echo velmo > "$dir/config/dll.conf"
  # The lists as the system defines them; tests of the standard values
  # append "standard_values on".
  printf '# velmo test configuration\nstandard_values off\n' > "$dir/config/velmo.conf"
  # The backend judges free memory from the tree's meminfo: start from the
  # machine's own; a test that needs other figures writes its own.
  cp /proc/meminfo "$dir/root/proc/meminfo"
}

velmo_tree_install_plugins() {
  local dir=$1 usb=$2 net=$3 plugins="$1/root/usr/lib/orvane_yv"
  rm -f "$plugins/libtrvusb-ulmar.so" "$plugins/libtrvnet-ulmar.so"
  if [ -n "$usb" ]; then cp "$usb" "$plugins/libtrvusb-ulmar.so"; fi
  if [ -n "$net" ]; then cp "$net" "$plugins/libtrvnet-ulmar.so"; fi
}

velmo_tree_install_data_files() {
  local dir=$1 stage=$2 data=$3
  mkdir -p "$dir/root$data"
  cp "$stage$data/CMADFCRF-ulmar.bmp" "$stage$data/GAMATABLE-ulmar.txt" "$dir/root$data/"
}

velmo_tree_trace() {
  : > "$1/root/tmp/sane_trace"
}

velmo_tree_env() {
  export SANE_CONFIG_DIR="$1/config"
  export LD_LIBRARY_PATH="$2${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  export VELMO_ROOT="$1/root"
}

velmo_tree_system_config() {
  mv "$1/config/dll.conf" "$1/config/velmo.conf" "$1/root/etc/sane.d/"
  export SANE_CONFIG_DIR="$1/root/etc/sane.d"
}
