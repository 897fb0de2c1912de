#!/usr/bin/env bash
# Holds the source tree to its layers: a backend folder includes only the
# backend folders below it (the order of backend/CMakeLists.txt), and the
# transports, the wire formats, the log and the virtual scanner include no
# backend header at all. Prints every include that breaks the order.
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(core imaging cleanup device options protocol pipeline feeder sane)
rank() { local i; for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }
bad=0
while IFS=: read -r file _ text; do
  target=$(sed -n 's@.*#include "backend/\([a-z]*\)/.*@\1@p' <<<"$text")
  [ -n "$target" ] || continue
  case $file in
    backend/*)
      from=$(cut -d/ -f2 <<<"$file")
      if [ "$(rank "$from")" -lt 0 ] || [ "$(rank "$target")" -lt 0 ] ||
         [ "$(rank "$target")" -gt "$(rank "$from")" ]; then
        echo "$file includes backend/$target: $from may only include layers below it"; bad=1
      fi ;;
    *) echo "$file includes backend/$target: only the backend itself may"; bad=1 ;;
  esac
done < <(grep -rn '#include "backend/' backend transport wire log tools --include='*.h' --include='*.cpp')
[ "$bad" -eq 0 ] && echo "layers: no include goes upward"
exit "$bad"
