#!/usr/bin/python3
"""The page-loaded sensor through python3-sane and Debian's SANE dll loader:

  page_loaded_session.py CHART FULL=WIRE_LOG EMPTY=WIRE_LOG

CHART is velmo-chart-page; FULL is a network feeder scanner with sheets in
its feeder, EMPTY one without. The sensor reads FALSE before any status
reply, then what the idle refresh found, at most one status request per
5 s; a read never waits on the scanner, also while a page streams, and the
page stays exact. Failures are printed; the exit status is their count.
"""
import sys
import threading
import time

import sane

from checks import check, failures
from wire_log import WireLog

READ_BOUND = 0.1  # s: a read answers from memory; this only catches a wait
REFRESH_BOUND = 20  # s


class Scanner(WireLog):
    def __init__(self, argument):
        self.name, path = argument.split('=', 1)
        super().__init__(path)


def timed_read(dev):
    begun = time.monotonic()
    value = dev.dev.get_option(14)
    return value, time.monotonic() - begun


def watch(label, scanner, expected):
    """Reads the sensor as libksane does until a refresh has answered."""
    dev = sane.open(scanner.name)
    mark = len(scanner.entries())
    value, slowest = timed_read(dev)
    check(f"{label}: before any status reply", False, bool(value))
    begun = time.monotonic()
    while time.monotonic() - begun < REFRESH_BOUND:
        time.sleep(0.1)
        value, took = timed_read(dev)
        slowest = max(slowest, took)
        if 'Get_Scanner_Status' in scanner.commands(mark) and bool(value) == expected:
            break
    # Watched a few seconds more: the refresh comes at most every 5 s.
    time.sleep(6)
    timed_read(dev)
    elapsed = time.monotonic() - begun
    value, took = timed_read(dev)
    check(f"{label}: after the refresh", expected, bool(value))
    check(f"{label}: reads answer at once", True, max(slowest, took) < READ_BOUND)
    requests = scanner.commands(mark).count('Get_Scanner_Status')
    check(f"{label}: status requests in {elapsed:.0f} s", True, 1 <= requests <= 2 + elapsed / 5)
    check(f"{label}: no job asked for", False, 'Get_Scanner_Parameter' in scanner.commands(mark))
    return dev


def read_during_a_page(label, chart, scanner, dev):
    dev.source = 'Flatbed'
    dev.mode = 'Grayscale'
    dev.resolution = 300
    dev.tl_x, dev.tl_y, dev.br_x, dev.br_y = 0, 0, 50, 50
    dev.start()
    mark = len(scanner.entries())
    result = {}
    page = threading.Thread(target=lambda: result.update(image=dev.snap(no_cancel=True)))
    page.start()
    slowest = 0
    while page.is_alive():
        value, took = timed_read(dev)
        slowest = max(slowest, took)
        check(f"{label}: sensor during the page", True, bool(value))
        time.sleep(0.05)
    page.join()
    dev.cancel()
    check(f"{label}: reads answer at once", True, slowest < READ_BOUND)
    check(f"{label}: no status request during the page", [],
          [c for c in scanner.commands(mark) if c == 'Get_Scanner_Status'])
    image = result.get('image')
    if image is None:
        check(f"{label}: page read", True, False)
        return
    expected = scanner.chart(chart, image, 'grey')
    check(f"{label}: page exact", True, image.tobytes() == expected)


def main():
    chart = sys.argv[1]
    full, empty = (Scanner(a) for a in sys.argv[2:4])
    sane.init()
    watch("empty feeder", empty, False).close()
    dev = watch("full feeder", full, True)
    read_during_a_page("full feeder", chart, full, dev)
    dev.close()
    print(f"{failures()} failures")
    sys.exit(min(failures(), 100))


if __name__ == '__main__':
    main()
