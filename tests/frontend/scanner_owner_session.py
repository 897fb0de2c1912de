#!/usr/bin/python3
"""Two handles in one front end, through python3-sane and Debian's SANE dll
loader, every page compared with the virtual scanner's chart:

  scanner_owner_session.py CHART FIRST=WIRE_LOG SECOND=WIRE_LOG

CHART is velmo-chart-page. On the network bed FIRST streams slowly and
SECOND more slowly still, pausing 3 s near the end of a page. A name
"usb:MODEL" is the listed USB scanner of that model.

- One scanner, two handles: while the first handle's page streams, the
  second handle's start is refused at once as busy; the first page is
  exact; once the first job is closed, the second handle scans an exact
  page.
- Two scanners at once, each page on its own thread: the handle of FIRST
  finishes, closes its job and is closed while the page of SECOND is
  still to pause (and must keep its own line time-out); both pages are
  exact.
Failures are printed; the exit status is their count.
"""
import sys
import threading
import time

import _sane
import sane

from checks import check, failures
from wire_log import WireLog

SIDE = 50  # mm: grey at 300 dpi, 590 x 590
BUSY_BOUND = 2.0  # s: "at once", with room for a loaded machine


class Scanner(WireLog):
    def __init__(self, chart, argument):
        self.chart_tool = chart
        self.name, path = argument.split('=', 1)
        super().__init__(path)
        if self.name.startswith('usb:'):
            self.name = usb_name(self.name[4:])

    def expected(self, image):
        """The chart page the scanner started last, over the area it took."""
        return self.chart(self.chart_tool, image, 'grey')

    def open(self):
        dev = sane.open(self.name)
        dev.mode = 'Grayscale'
        dev.resolution = 300
        dev.tl_x, dev.tl_y, dev.br_x, dev.br_y = 0, 0, SIDE, SIDE
        return dev


def usb_name(model):
    names = [d[0] for d in sane.get_devices() if '-IP-' not in d[0] and d[2] == model]
    return names[0] if names else 'velmo:no-usb-' + model


class PageThread(threading.Thread):
    """snap() of a started handle on a thread of its own (python3-sane lets
    other threads run during it); then, if asked, sane_cancel and close."""

    def __init__(self, dev, close=False):
        super().__init__()
        self.dev, self.close, self.image, self.error = dev, close, None, None
        self.start()

    def run(self):
        try:
            self.image = self.dev.snap(no_cancel=True)
        except _sane.error as error:
            self.error = str(error)
        if self.close:
            self.dev.cancel()
            self.dev.close()


def check_page(label, scanner, page):
    page.join(timeout=60)
    check(f"{label}: page read", (False, None), (page.is_alive(), page.error))
    if page.image is None:
        return
    check(f"{label}: exact", True, page.image.tobytes() == scanner.expected(page.image))


def one_scanner_two_handles(label, scanner):
    first, second = scanner.open(), scanner.open()
    first.start()
    page = PageThread(first)
    time.sleep(0.5)
    begun = time.monotonic()
    try:
        second.start()
        outcome = 'started'
    except _sane.error as error:
        outcome = str(error)
    check(f"{label}: second start", 'Device busy', outcome)
    check(f"{label}: refused at once", True, time.monotonic() - begun < BUSY_BOUND)
    second.cancel()
    check_page(f"{label}: first handle's page", scanner, page)
    first.cancel()
    second.start()
    check_page(f"{label}: second handle's page after the first job", scanner, PageThread(second))
    second.cancel()
    first.close()
    second.close()


def two_scanners_at_once(label, first, second):
    waiting, finishing = second.open(), first.open()
    waiting.start()
    finishing.start()
    pages = [(second, PageThread(waiting)), (first, PageThread(finishing, close=True))]
    for scanner, page in reversed(pages):
        check_page(f"{label}: {scanner.name}", scanner, page)
    waiting.cancel()
    waiting.close()


def main():
    chart = sys.argv[1]
    sane.init()
    first, second = (Scanner(chart, a) for a in sys.argv[2:4])
    one_scanner_two_handles("one scanner", first)
    two_scanners_at_once("two scanners", first, second)
    print(f"{failures()} failures")
    sys.exit(min(failures(), 100))


if __name__ == '__main__':
    main()
