#!/usr/bin/env python3
"""The fault matrix: each case in a network bed of its own, with one
virtual scanner scripted with one fault; a front end (velmo-sane-client,
through Debian's dll loader) scans from it. Every case asserts the SANE
status the front end gets, the commands the driver sends after the fault
(cancel, close-job), and that the next scan from the same scanner works,
byte for byte. The USB unplug runs on the USB bed.

fault_matrix.sh runs the cases: `fault_matrix.py --cases` lists them (one
name a line), `--bed-args NAME` prints the scanner the bed must start, and
`fault_matrix.py BUILD NAME` runs one case inside its bed, printing one JSON
line; its exit status is 1 when the case failed.
"""
import json
import os
import subprocess
import sys

# A small grey page at a native resolution, so every byte can be checked:
# 590 x 590 pixels at 300 dpi.
AREA = ["--set", "mode=Grayscale", "--set", "resolution=300", "--set", "tl-x=0", "--set", "tl-y=0",
        "--set", "br-x=50", "--set", "br-y=50"]
LINES = 590
FEEDER = ["--set", "source=ADF", "--set", "br-x=140", "--set", "br-y=140"]

# name, scanner options, client arguments, what the first run must give
# ("statuses": one per page, start or end status; "A|B": either), what must
# follow the fault on the wire, and whether the next scan must work. A page
# that ends in success must hold the chart exactly, so a damaged page can
# never pass as a good one.
CASES = [
    ("stall below the read time-out", "--fault stall=300:2", AREA, ["Success"], [], True),
    ("stall past the read time-out", "--fault stall=300:8", AREA, ["Error during device I/O"],
     ["Set_Close_job"], True),
    # The scanner keeps its job across the dropped link until the close-job
    # reaches it, over a fresh connection: only then does the next scan work.
    ("link dropped at the first line", "--fault drop=0 --fault keep_job", AREA,
     ["Error during device I/O"], ["Set_Close_job"], True),
    ("link dropped mid-page", f"--fault drop={LINES // 2} --fault keep_job", AREA,
     ["Error during device I/O"], ["Set_Close_job"], True),
    ("link dropped before the last line", f"--fault drop={LINES - 1} --fault keep_job", AREA,
     ["Error during device I/O"], ["Set_Close_job"], True),
    ("short line", "--fault short_line=100", AREA, ["Error during device I/O|Success"], ["Set_Close_job"],
     True),
    ("job busy", "--fault job_busy=1", AREA, ["Device busy"], [], True),
    ("scanner busy on status", "--fault status_busy=1", AREA, ["Device busy"], [], True),
    ("scanner locked", "--fault locked", AREA, ["Operation not supported"], [], False),
    # The jam and the open cover show when the page would start: the scanner
    # sends nothing and the driver learns why from its status.
    ("jam on the second sheet", "--sheets 3 --fault jam=1", AREA + FEEDER + ["batch"],
     ["Success", "Document feeder jammed"], ["Set_Close_job"], False),
    ("cover opened on the second sheet", "--sheets 3 --fault cover_open=1", AREA + FEEDER + ["batch"],
     ["Success", "Scanner cover is open"], ["Set_Close_job"], False),
    ("feeder empty after one sheet", "--sheets 3 --fault empty=1", AREA + FEEDER + ["batch"],
     ["Success"], ["Set_Close_job"], False),
    # Bytes after every page, at once or when the short close after a whole
    # page may be over: they never reach the next page.
    ("bytes right after every page", "--sheets 4 --fault trail=300", AREA + FEEDER + ["batch"],
     ["Success", "Success", "Success"], ["Set_Close_job"], True),
    ("bytes 0.4 s after every page", "--sheets 4 --fault trail=300:0.4", AREA + FEEDER + ["batch"],
     ["Success", "Success", "Success"], ["Set_Close_job"], True),
]
# The cancels (each closes its job, which takes the driver 2 seconds);
# the documented run uses 100, the test suite fewer.
CANCELS = int(os.environ.get("VELMO_CANCELS", "100"))
CANCEL_SEED = 20261218
# A page takes about half a second from the slow scanner (590 x 590 bytes),
# and the signal comes within that time.
SLOW_RATE = 700000


USB_CASE = "USB scanner unplugged mid-page"
# The cancels: from the front end's thread against a scanner that streams
# freely, from a signal handler against one that streams slowly, so that
# sane_read blocks when the signal comes -- once more with the trace on, so
# that a cancel that wrote the log from the handler would meet the log's
# lock held by the call it interrupted.
CANCEL_CASES = {f"cancel at seeded points from the {how}{' with the trace on' if traced else ''}":
                (how, scanner, traced)
                for how, scanner, traced in (("thread", "", False),
                                             ("signal", f"--fault rate={SLOW_RATE}", False),
                                             ("signal", f"--fault rate={SLOW_RATE}", True))}


def case_names():
    return [c[0] for c in CASES] + [USB_CASE] + list(CANCEL_CASES)


def bed_args(name):
    for case in CASES:
        if case[0] == name:
            return case[1]
    return CANCEL_CASES[name][1] if name in CANCEL_CASES else ""


def wire(log):
    with open(log) as f:
        return [json.loads(line) for line in f if line.strip()]


def commands_after_fault(entries):
    """Command names after the first fault event (or after everything)."""
    faults = {"stall", "drop", "short_line", "no_page", "page_stopped", "trail_sent", "trail_unsent"}
    start = next((i for i, e in enumerate(entries) if e.get("event") in faults), 0)
    return [e.get("name") for e in entries[start:] if e["kind"] == "cmd"]


def pages_started(entries):
    return sum(1 for e in entries if e.get("event") == "page_start")


def client(build, device, args, timeout=120):
    command = [os.path.join(build, "bin", "velmo-sane-client"), "-d", device] + args
    if command[-1] == "batch":
        command += ["3"]
    elif "batch" not in command and "cancel" not in command:
        command += ["batch", "1"]
    run = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    return [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")], run


def page_statuses(results):
    """Per page: "Success" for a whole page, else the status that ended it."""
    def one(r):
        if r["start"] != "Success":
            return r["start"]
        return "Success" if r["end"] == "End of file reached" else r["end"]
    return [one(r) for r in results]


def next_scan_works(build, device, log):
    first = pages_started(wire(log))
    results, run = client(build, device, ["--chart", str(first)] + AREA)
    return len(results) == 1 and results[0]["end"] == "End of file reached" and results[0]["exact"] is True


def run_case(build, case, address, log):
    name, _, args, statuses, after, next_works = case
    device = f"velmo:LX_150W-IP-{address}"
    first = pages_started(wire(log))
    results, run = client(build, device, ["--chart", str(first)] + args)
    got = page_statuses(results)
    failures = []
    if len(got) != len(statuses) or any(g not in s.split("|") for g, s in zip(got, statuses)):
        failures.append(f"statuses {got}, expected {statuses}")
    for r in results:
        if r["end"] == "End of file reached" and r["exact"] is False:
            failures.append(f"page {r['page']} is not the chart")
    sent = commands_after_fault(wire(log))
    for command in after:
        if command not in sent:
            failures.append(f"no {command} after the fault (sent: {sent})")
    if next_works and not next_scan_works(build, device, log):
        failures.append("the next scan did not give the chart")
    return {"case": name, "statuses": got, "after_fault": sent, "failures": failures,
            "stderr": run.stderr[-300:] if failures else ""}


def run_cancels(build, address, log, how, traced):
    device = f"velmo:LX_150W-IP-{address}"
    trace = os.path.join(os.environ["VELMO_ROOT"], "tmp", "sane_trace")
    if traced:
        os.makedirs(os.path.dirname(trace), exist_ok=True)
        open(trace, "w").close()
    try:
        results, run = client(build, device, AREA + ["cancel", str(CANCELS), str(CANCEL_SEED), how, "500"],
                              timeout=60 + 10 * CANCELS)
    finally:
        traced_lines = sum(1 for _ in open(trace, errors="replace")) if traced else 0
        if traced:
            os.remove(trace)
    failures = []
    if len(results) != CANCELS:
        failures.append(f"{len(results)} of {CANCELS} scans ran: {run.stderr[-300:]}")
    bad = [r for r in results if r["start"] != "Success" or r["end"] not in ("Operation was canceled", "End of file reached")]
    if bad:
        failures.append(f"{len(bad)} scans ended wrongly, first: {bad[0]}")
    entries = wire(log)
    cancels = sum(1 for e in entries if e.get("name") == "Set_Cancel_scan")
    closes = sum(1 for e in entries if e.get("name") == "Set_Close_job")
    # Every scan's job is closed by the second cancel (or the one after EOF).
    if closes < CANCELS:
        failures.append(f"{closes} close-job commands for {CANCELS} scans")
    if not next_scan_works(build, device, log):
        failures.append("the next scan did not give the chart")
    if traced and traced_lines == 0:
        failures.append("the trace stayed empty")
    return {"case": f"cancel at {CANCELS} seeded points from the {how}"
                    f"{' with the trace on' if traced else ''}", "cancelled":
            sum(1 for r in results if r["end"] == "Operation was canceled"),
            "cancel_commands": cancels, "close_commands": closes, "failures": failures}


def run_usb_unplug(build):
    """The USB scanner leaves the bus mid-page (the bed unplugs it at the
    scripted drop): the page ends with an I/O error, no hang, and the next
    scan of the gone device fails cleanly too."""
    bed = [os.path.join(build, "tests", "usb", "run_in_usb_bed.sh"),
           os.path.join(build, "bin", "velmo-usb-bed-host"), "--scanner", "--fault", f"drop={LINES // 2}", "--"]
    tool = os.path.join(build, "bin", "velmo-sane-client")
    scan = f"{tool} -d 'velmo:LX_150W-USB No 1' " + " ".join(f"'{a}'" for a in AREA) + " batch 1"
    run = subprocess.run(bed + ["sh", "-c", f"{scan}; {scan}"], capture_output=True, text=True, timeout=120)
    results = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]
    got = page_statuses(results)
    failures = []
    # The second scan may already fail to open the gone device (no page line).
    if not got or got[0] != "Error during device I/O" or "Success" in got[1:]:
        failures.append(f"statuses {got}: {run.stderr[-300:]}")
    return {"case": "USB scanner unplugged mid-page", "statuses": got, "after_fault": [],
            "failures": failures}


def main():
    if sys.argv[1] == "--cases":
        print("\n".join(case_names()))
        return 0
    if sys.argv[1] == "--bed-args":
        print(bed_args(sys.argv[2]))
        return 0
    build, name = sys.argv[1], sys.argv[2]
    if name == USB_CASE:
        outcome = run_usb_unplug(build)
    else:
        address = os.environ["VELMO_BED_SCANNERS"].split()[0]
        log = os.environ["VELMO_BED_WIRE_LOGS"].split()[0]
        if name in CANCEL_CASES:
            how, _, traced = CANCEL_CASES[name]
            outcome = run_cancels(build, address, log, how, traced)
        else:
            outcome = run_case(build, next(c for c in CASES if c[0] == name), address, log)
    print(json.dumps(outcome))
    return 1 if outcome["failures"] else 0


if __name__ == "__main__":
    sys.exit(main())
