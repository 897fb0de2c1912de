#!/usr/bin/python3
"""A cancel in each phase of a scan, through scanimage (SIGINT, so the
cancel runs in its signal handler) and through python3-sane (sane_cancel
from a second thread: Python runs its own signal handlers only after a C
call returns), checked against the virtual scanner's wire log.

  cancel_phases.py EXPECTED MAKE_TABLES SCANNER...
      EXPECTED and MAKE_TABLES as for pipeline_scan.py; each SCANNER is
      NAME=WIRE_LOG: a plain one, one silent before its first line, a slow
      one, two that answer busy on the status port, a feeder, and one more
      silent before its first line.

In every phase the job is requested and closed once (or never), and the
next scan on the scanner is exact. Failures are printed; the exit status is
their count.
"""
import os
import signal
import subprocess
import sys
import threading
import time

import _sane
import sane

import pipeline_scan as ps

AREA = (10.0, 10.0, 100.0, 100.0)
FEEDER_AREA = (0.0, 0.0, 150.0, 150.0)  # a feeder page is 5.5 inches each way at least
JOB_REQUEST, START, CANCEL, CLOSE = ('Get_Scanner_Parameter', 'Scanner_Start_Scan',
                                     'Set_Cancel_scan', 'Set_Close_job')


def job_faults(names):
    """What went wrong with the jobs in a run of commands: a command of a
    job while none is open, a job requested while one is open, one closed
    twice, or one left open."""
    faults, open_job = [], False
    for name in names:
        if name == JOB_REQUEST:
            if open_job:
                faults.append('a job requested while one was open')
            open_job = True
        elif name == CLOSE:
            if not open_job:
                faults.append('a job closed twice')
            open_job = False
        elif name != 'Get_Scanner_Status' and not open_job:
            faults.append(f'{name} outside a job')
    if open_job:
        faults.append('a job left open')
    return faults


# What the wire must show after the cancel, besides sound jobs.
def nothing_started(names):
    return JOB_REQUEST not in names and START not in names


def cancel_after_start(names):
    return START in names and CANCEL in names[names.index(START):]


def no_cancel_after_close(names):
    return CLOSE in names and CANCEL not in names[names.index(CLOSE):]


def after(seconds):
    def cue(scanner, mark):
        time.sleep(seconds)
    return cue


def once_sent(command, then=0.0):
    """A cue: the scanner received `command`, and `then` seconds passed."""
    def cue(scanner, mark):
        limit = time.monotonic() + ps.BOUND
        while command not in scanner.names_since(mark) and time.monotonic() < limit:
            time.sleep(0.01)
        time.sleep(then)
    return cue


def scanimage_run(scanner, area, source, cue, mark):
    """scanimage with its page read by a thread of ours; SIGINT at the cue.
    Returns (exit status, stderr text)."""
    l, t, w, h = area
    command = ['scanimage', '-d', scanner.name, '--source', source, '--mode', 'Grayscale',
               '--resolution', '100' if source == 'ADF' else '300', '-l', str(l), '-t', str(t),
               '-x', str(w), '-y', str(h), '--format=pnm']
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    drain = threading.Thread(target=process.stdout.read)
    drain.start()
    cue(scanner, mark)
    process.send_signal(signal.SIGINT)
    try:
        err = process.stderr.read().decode(errors='replace')
        rc = process.wait(timeout=ps.BOUND)
    except subprocess.TimeoutExpired:
        process.kill()
        rc, err = None, 'hang'
    drain.join()
    return rc, err


def python_run(scanner, area, source, cue, mark, pages=1):
    """python3-sane: start and read `pages` pages, the front end's sane_cancel
    after them; a second thread cancels at the cue. Returns the statuses the
    front end saw, one per call that ended."""
    dev = sane.open(scanner.name)
    dev.source = source
    dev.mode = 'Grayscale'
    dev.resolution = 100 if source == 'ADF' else 300
    dev.tl_x, dev.tl_y = area[0], area[1]
    dev.br_x, dev.br_y = area[0] + area[2], area[1] + area[3]
    canceller = threading.Thread(target=lambda: (cue(scanner, mark), dev.cancel()))
    canceller.start()
    seen = []
    try:
        for _ in range(pages):
            dev.start()
            seen.append('started')
            dev.snap()
            seen.append('page')
    except _sane.error as error:
        seen.append(str(error))
    dev.cancel()
    dev.cancel()
    canceller.join(ps.BOUND)
    seen.append('hang' if canceller.is_alive() else 'cancel returned')
    dev.close()
    return seen


def sound_jobs(names):
    return True


# label, scanimage's scanner (None: python3-sane only), python3-sane's
# scanner, source, area, cue, wire check, whether the front end sees the
# page cancelled, pages python3-sane asks for. The busy and the silent
# phases have a scanner per front end: the first run uses up the fault.
PHASES = [
    ("while sane_start waits on a busy scanner", 3, 4, 'Flatbed', AREA, after(1.5),
     nothing_started, True, 1),
    ("between the start command and the first line", 1, 6, 'Flatbed', AREA,
     once_sent(START, 0.5), cancel_after_start, True, 1),
    ("during the page", 2, 2, 'Flatbed', AREA, once_sent(START, 0.5), cancel_after_start, True,
     1),
    # The front end's sane_cancel after the page sent the close command and
    # waits for the scanner to end the job.
    ("during the front end's own sane_cancel", 0, 0, 'Flatbed', ps.SMALL, once_sent(CLOSE),
     no_cancel_after_close, False, 1),
    # The first page is finished: the cancel meets the front end between the
    # pages or in the next start.
    ("between feeder pages", None, 5, 'ADF', FEEDER_AREA, once_sent('Set_Scanning_finish', 0.2),
     sound_jobs, False, 2),
]


def check_wire(label, scanner, mark, wire_check):
    names = scanner.names_since(mark)
    ok = ps.check(f"{label}: jobs", [], job_faults(names))
    ok = ps.check(f"{label}: wire", True, wire_check(names)) and ok
    if not ok:
        print(f"    commands: {names}")


def main():
    ps.EXPECTED, make_tables = sys.argv[1:3]
    scanners = [ps.Scanner(s) for s in sys.argv[3:]]
    ps.write_meminfo()
    subprocess.run([make_tables, '--gamma', '0.7', '--color-gamma', '1.3', '--swap-rb', ps.DATA],
                   check=True)
    sane.init()
    for label, by_scanimage, by_python, source, area, cue, wire_check, cancels_page, pages \
            in PHASES:
        if by_scanimage is not None:
            scanner = scanners[by_scanimage]
            mark = scanner.mark()
            rc, err = scanimage_run(scanner, area, source, cue, mark)
            ps.check(f"scanimage, {label}: no hang", True, rc is not None)
            if cancels_page:
                ps.check(f"scanimage, {label}: cancelled", True, 'Operation was cancel' in err)
            check_wire(f"scanimage, {label}", scanner, mark, wire_check)
            ps.next_scan_exact(f"scanimage, {label}", scanner)
        scanner = scanners[by_python]
        mark = scanner.mark()
        seen = python_run(scanner, area, source, cue, mark, pages)
        ps.check(f"python3-sane, {label}: cancel returned", 'cancel returned', seen[-1])
        if cancels_page:
            ps.check(f"python3-sane, {label}: cancelled", True,
                     any('cancel' in s.lower() for s in seen[:-1]))
        check_wire(f"python3-sane, {label}", scanner, mark, wire_check)
        if source == 'Flatbed':
            ps.next_scan_exact(f"python3-sane, {label}", scanner)
    sane.exit()
    print(f"{ps.failures} failures")
    sys.exit(min(ps.failures, 100))


if __name__ == '__main__':
    main()
