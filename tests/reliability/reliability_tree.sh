# The private tree every reliability run drives the uninstalled build from:
# configuration, plug-ins, data files and a home directory for the page
# files, through Debian's dll loader. Source it, then:
#   reliability_tree BUILD-DIR   sets it up in $work (removed at exit) and
#                                exports the SANE and velmo variables
here_tree=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here_tree/../frontend/velmo_tree.sh"

reliability_tree() {
  local build=$1 stage=$1/stage
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  velmo_tree_create "$work"
  velmo_tree_install_plugins "$work" "$stage/usr/lib/orvane_yv/libtrvusb-ulmar.so" \
    "$stage/usr/lib/orvane_yv/libtrvnet-ulmar.so"
  velmo_tree_install_data_files "$work" "$stage" /usr/local/share/sane/orvane
  velmo_tree_env "$work" "$build/lib"
  # The page files go to the user's home directory, looked up below
  # VELMO_ROOT, as is the password entry that names it.
  mkdir -p "$work/root/root" "$work/root/proc"
  echo "root:x:0:0:root:/root:/bin/sh" > "$work/root/etc/passwd"
  # A machine with room for any page, so the memory judgement never decides
  # a case by what the host happens to have free.
  printf 'MemFree:        8000000 kB\nSwapFree:             0 kB\n' > "$work/root/proc/meminfo"
}
