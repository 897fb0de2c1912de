#!/usr/bin/env python3
"""Runs a front end once and prints one JSON object: the bytes it wrote to
stdout, the wall-clock seconds, the streaming time (from its first output
to its last: the image moving, without the set-up and the job's close), its
exit status and its peak resident set (KiB, from the kernel's accounting of
the finished child).
Usage: measure.py LABEL-JSON -- command [args...]
LABEL-JSON is merged into the object (it says what was measured)."""
import json
import resource
import subprocess
import sys
import time


def main():
    label = json.loads(sys.argv[1])
    command = sys.argv[sys.argv.index("--") + 1:]
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    total = 0
    first = last = None
    first_bytes = 0
    while True:
        chunk = child.stdout.read1(1 << 20)
        if not chunk:
            break
        last = time.monotonic()
        if first is None:
            first, first_bytes = last, len(chunk)
        total += len(chunk)
    err = child.stderr.read().decode(errors="replace")
    status = child.wait()
    seconds = time.monotonic() - start
    rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    label.update(bytes=total, seconds=round(seconds, 6), status=status, peak_rss_kib=rss)
    if first is not None and last > first:
        label.update(stream_bytes=total - first_bytes, stream_seconds=round(last - first, 6))
    if status != 0:
        label["stderr"] = err[-500:]
    print(json.dumps(label))


if __name__ == "__main__":
    main()
