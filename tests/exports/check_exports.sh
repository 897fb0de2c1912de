#!/usr/bin/env bash
# Compares the dynamic symbols a library defines with the global names of its
# version script and names every difference.
# Usage: check_exports.sh library exports.map
set -euo pipefail
library=$1
map=$2

expected=$(sed -n '/global:/,/local:/p' "$map" | grep -v -e 'global:' -e 'local:' |
           tr -d ' \t;' | grep -v '^$' | sort -u)
actual=$(nm -D --defined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | sort -u)

missing=$(comm -23 <(echo "$expected") <(echo "$actual"))
extra=$(comm -13 <(echo "$expected") <(echo "$actual"))
status=0
if [ -n "$missing" ]; then
  echo "$(basename "$library") lacks:" $missing
  status=1
fi
if [ -n "$extra" ]; then
  echo "$(basename "$library") exports beyond its map:" $extra
  status=1
fi
[ $status -eq 0 ] && echo "$(basename "$library") exports exactly its map"
exit $status
