#!/usr/bin/env bash
# The process-wide data list of docs/pipeline.md names exactly the writable
# data symbols of the built backend (toolchain symbols aside).
# Usage: check_process_wide.sh LIBRARY DOC
set -euo pipefail
library=$1 doc=$2
normal() { sed -e 's/(anonymous namespace):://g' -e 's/([^)]*)//g' | sort -u; }
# Rows marked "(x86-64 only)" are the x86-64 kernels' caches: other
# architectures' builds have none of them.
rows_of_this_machine() {
  if readelf -h "$library" | grep -q 'Machine:.*X86-64'; then cat; else grep -vF '(x86-64 only)'; fi
}

built=$(nm -C --defined-only "$library" | awk '$2 ~ /^[bBdD]$/' | cut -d' ' -f3- |
  grep -vE '^(DW\.ref\.|_DYNAMIC$|_GLOBAL_OFFSET_TABLE_$|__TMC_END__$|__cpu_features2$|__cpu_model$|__do_global_dtors_aux_fini_array_entry$|__dso_handle$|__frame_dummy_init_array_entry$|completed\.[0-9]+$|\$[dx]$|__aarch64_have_lse_atomics$|guard variable for |typeinfo for |typeinfo name for |vtable for |std::)' |
  normal)
listed=$(sed -n '/<!-- process-wide: begin -->/,/<!-- process-wide: end -->/p' "$doc" |
  rows_of_this_machine | sed -n 's/^| `\([^`]*\)`.*/\1/p' | normal)
if [ "$built" != "$listed" ]; then
  echo "FAIL: docs/pipeline.md's process-wide list differs from $library (< built, > listed):"
  diff <(printf '%s\n' "$built") <(printf '%s\n' "$listed") | grep '^[<>]'
  exit 1
fi
echo "process-wide: $(printf '%s\n' "$listed" | wc -l) names, as built"
