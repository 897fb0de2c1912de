#!/usr/bin/env python3
"""Runs one front-end command of the user-wait measurements and prints one
JSON object: the front end's own timestamps (host monotonic clock, µs) and
the virtual scanner's wire-log entries of the same time window, in which
the required waits are found later (required_waits.py).
Usage: wait_case.py LABEL-JSON WIRE-LOG -- command [args...]
LABEL-JSON is merged into the object. When it holds "sigint_after_bytes": N,
the command gets SIGINT once N bytes of its output have arrived; when it
holds "client": true, the command's stdout is its JSON result (wait_client)."""
import json
import signal
import subprocess
import sys
import time


def now_us():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000


def wire_entries(path, begin, end):
    entries = []
    with open(path) as f:
        for line in f:
            try:
                entry = json.loads(line)
            except json.JSONDecodeError:
                continue
            if begin <= entry.get("mono_us", -1) <= end:
                entries.append(entry)
    return entries


def main():
    label = json.loads(sys.argv[1])
    wire_log = sys.argv[2]
    command = sys.argv[sys.argv.index("--") + 1:]
    sigint_after = label.get("sigint_after_bytes")
    begin = now_us()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    total, first, sigint = 0, None, None
    out = bytearray()
    while True:
        chunk = child.stdout.read1(1 << 20)
        if not chunk:
            break
        if first is None:
            first = now_us()
        total += len(chunk)
        if label.get("client"):
            out += chunk
        if sigint_after is not None and sigint is None and total >= sigint_after:
            sigint = now_us()
            child.send_signal(signal.SIGINT)
    err = child.stderr.read().decode(errors="replace")
    status = child.wait()
    end = now_us()
    time.sleep(0.05)  # the scanner logs the last disconnect a moment later
    label.update(status=status, begin_us=begin, end_us=end, bytes=total)
    if first is not None:
        label["first_output_us"] = first
    if sigint is not None:
        label["sigint_us"] = sigint
    if label.get("client") and out.strip():
        try:
            label["client_result"] = json.loads(out.decode())
        except json.JSONDecodeError:
            label["status"] = status or 1
    label["wire"] = wire_entries(wire_log, begin, end + 50_000)
    if status != 0:
        label["stderr"] = err[-500:]
    print(json.dumps(label))


if __name__ == "__main__":
    main()
