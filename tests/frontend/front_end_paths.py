#!/usr/bin/python3
"""The option paths of front ends that cannot be driven reliably on a
virtual display, replayed through python3-sane and Debian's SANE dll
loader against the virtual scanner: each chooses mode and source the way
its own code does, and every page is compared with the chart.

  front_end_paths.py CHART SCANNER=WIRE_LOG SCANNER=WIRE_LOG SCANNER=WIRE_LOG

CHART is velmo-chart-page; each scanner is a network device name holding
two duplex sheets, with its virtual scanner's wire log. The three run the
paths of libksane (skanlite), gscan2pdf and xsane in that order.
Failures are printed; the exit status is their count.
"""
import json
import re
import subprocess
import sys

import _sane
import sane

from checks import check, failures

FEEDER_AREA = (140, 140)  # mm; the feeders take nothing smaller
GLASS_AREA = (10, 8)


class Scanner:
    def __init__(self, chart, name_and_log):
        self.chart = chart
        self.name, self.wire_log = name_and_log.split('=', 1)
        self.dev = sane.open(self.name)
        self.page_number = 0  # pages the scanner started so far

    def origin(self):
        x = y = 0
        with open(self.wire_log) as log:
            for line in log:
                entry = json.loads(line)
                if entry.get('name') == 'Set_Scanner_Parameter' and \
                        entry.get('result') == 'accepted':
                    x, y = entry['params']['XPosition'], entry['params']['YPosition']
        return x, y

    def expected(self, image, mode, angle):
        width, height = image.size
        if angle in (90, 270):
            width, height = height, width
        x0, y0 = self.origin()
        args = [self.chart, str(self.page_number), str(x0), str(y0), str(width), str(height),
                mode, str(angle)]
        return subprocess.run(args, stdout=subprocess.PIPE, check=True).stdout

    def area(self, width, height):
        self.dev.tl_x, self.dev.tl_y = 0, 0
        self.dev.br_x, self.dev.br_y = width, height

    def batch(self, label, mode, repeat):
        """Pages until the feeder is empty, while repeat() says to go on;
        each is checked against the chart, the backs turned a half turn."""
        pages = 0
        while repeat():
            try:
                # No cancel between the pages of a batch: a cancel ends the
                # feeder's job, as it does in scanimage and gscan2pdf.
                self.dev.start()
                image = self.dev.snap(no_cancel=True)
            except _sane.error as error:
                check(f"{label}: end of the batch", 'Document feeder out of documents',
                      str(error))
                break
            angle = 180 if pages % 2 == 1 else 0
            check(f"{label}: page {pages + 1} is chart page {self.page_number} turned by {angle}",
                  True, image.tobytes() == self.expected(image, mode, angle))
            self.page_number += 1
            pages += 1
        self.dev.cancel()
        return pages

    def close(self):
        self.dev.close()


def set_and_read_back(scanner, option, value):
    """Sets a string option and reads it back, as libksane does: a
    different string is a failure."""
    setattr(scanner.dev, option, value)
    check(f"{option} {value!r} reads back", value, getattr(scanner.dev, option))


def libksane(scanner):
    # Its default mode is "Color"; a value that is not listed fails silently.
    modes = scanner.dev['mode'].constraint
    check('libksane: "Color" is listed', True, 'Color' in modes)
    set_and_read_back(scanner, 'mode', 'Color')
    check('libksane: "Color" scans in colour', 'color', scanner.dev.get_parameters()[0])
    # Pages repeat only while the source names a feeder.
    sources = scanner.dev['source'].constraint
    duplex = [s for s in sources if 'Duplex' in s]
    check('libksane: a duplex source is listed', ['ADF Duplex'], duplex)
    if not duplex:
        return
    set_and_read_back(scanner, 'source', duplex[0])
    scanner.dev.mode = 'Grayscale'
    scanner.dev.resolution = 300
    scanner.area(*FEEDER_AREA)
    source = scanner.dev.source
    feeder = any(word in source for word in ('ADF', 'Duplex', 'Automatic Document Feeder'))
    pages = scanner.batch('libksane', 'grey', (lambda: True) if feeder else pages_left(1))
    check('libksane: duplex batch of two sheets', 4, pages)


def pages_left(count):
    state = {'left': count}

    def repeat():
        state['left'] -= 1
        return state['left'] >= 0
    return repeat


def gscan2pdf(scanner):
    # Duplex is offered when an option name or a list item matches /duplex/i;
    # "all pages" is set for a source matching /(ADF|Automatic Document Feeder)/i.
    duplex_pattern = re.compile('duplex', re.I)
    can_duplex = False
    chosen = None
    for option in scanner.dev.get_options():
        name, constraint = option[1], option[8]
        if name and duplex_pattern.search(name):
            can_duplex = True
        if isinstance(constraint, list):
            for item in constraint:
                if isinstance(item, str) and duplex_pattern.search(item):
                    can_duplex = True
                    chosen = chosen or item
    check('gscan2pdf: duplex is detected', True, can_duplex)
    if chosen is None:
        return
    scanner.dev.source = chosen
    all_pages = re.search('(ADF|Automatic Document Feeder)', scanner.dev.source, re.I)
    check('gscan2pdf: "all pages" is set for the source', True, all_pages is not None)
    scanner.dev.mode = 'Grayscale'
    scanner.dev.resolution = 300
    scanner.area(*FEEDER_AREA)
    pages = scanner.batch('gscan2pdf', 'grey', (lambda: True) if all_pages else pages_left(1))
    check('gscan2pdf: duplex batch of two sheets', 4, pages)


def xsane(scanner):
    # Generic menus: the user picks the colour entry shown, one page.
    for mode in ('Color', 'Full Color'):
        scanner.dev.mode = mode
        scanner.dev.resolution = 300
        scanner.area(*GLASS_AREA)
        image = scanner.dev.scan()
        check(f"xsane: {mode!r} page is the chart in colour", True,
              image.mode == 'RGB' and image.tobytes() == scanner.expected(image, 'colour', 0))
        scanner.page_number += 1


def main():
    chart, *scanners = sys.argv[1:]
    sane.init()
    try:
        for name_and_log, path in zip(scanners, (libksane, gscan2pdf, xsane)):
            scanner = Scanner(chart, name_and_log)
            try:
                path(scanner)
            finally:
                scanner.close()
    finally:
        sane.exit()
    return failures()


if __name__ == '__main__':
    sys.exit(main())
