#!/usr/bin/env bash
# The arm64 cross build compiles against the build machine's Leptonica
# headers (libleptonica-dev cannot be installed for two architectures at
# once) and links the arm64 runtime. That is sound only when both compilers
# see the same layouts in those headers and the runtime is the headers'
# version: this compiles one program with both, runs the arm64 one under
# qemu-user, and compares what they print.
# Usage: check-leptonica-headers.sh
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/layout.c" <<'C'
#include <stddef.h>
#include <stdio.h>
#include <leptonica/allheaders.h>
#define SHOW(type, field) printf(#type "." #field " %zu\n", offsetof(type, field))
int main(void) {
    printf("version %d.%d.%d\n", LIBLEPT_MAJOR_VERSION, LIBLEPT_MINOR_VERSION,
           LIBLEPT_PATCH_VERSION);
    printf("runtime %s\n", getLeptonicaVersion());
    printf("PIX %zu BOX %zu BOXA %zu PIXA %zu NUMA %zu PIXCMAP %zu l_int64 %zu\n",
           sizeof(PIX), sizeof(BOX), sizeof(BOXA), sizeof(PIXA), sizeof(NUMA),
           sizeof(PIXCMAP), sizeof(l_int64));
    SHOW(PIX, w); SHOW(PIX, d); SHOW(PIX, wpl); SHOW(PIX, refcount); SHOW(PIX, xres);
    SHOW(PIX, colormap); SHOW(PIX, data);
    SHOW(BOX, x); SHOW(BOX, h); SHOW(BOX, refcount);
    SHOW(BOXA, n); SHOW(BOXA, box);
    SHOW(PIXA, n); SHOW(PIXA, pix); SHOW(PIXA, boxa);
    return 0;
}
C
gcc "$work/layout.c" -o "$work/native" -llept
aarch64-linux-gnu-gcc "$work/layout.c" -o "$work/arm64" \
  /usr/lib/aarch64-linux-gnu/liblept.so.5
qemu=$(command -v qemu-aarch64-static || command -v qemu-aarch64)
"$work/native" > "$work/native.txt"
QEMU_LD_PREFIX=/usr/aarch64-linux-gnu "$qemu" -L / "$work/arm64" > "$work/arm64.txt"
if ! diff -u "$work/native.txt" "$work/arm64.txt"; then
  echo "check-leptonica-headers: the layouts differ between the architectures" >&2
  exit 1
fi
echo "leptonica headers: the same layouts for both architectures ($(head -n 1 "$work/native.txt"))"
