#!/usr/bin/python3
"""Scanning with the velmo backend through python3-sane and Debian's dll loader.

  sane_scan.py page NAME
      opens NAME, sets mode, resolution and area by option name and reads
      one grey page from the glass
  sane_scan.py feeder NAME SHEETS
      reads a colour batch from the document feeder with multi_scan: SHEETS
      pages, each a page of its own, after which the next start reports
      "Document feeder out of documents"
Failures are printed; the exit status is their count.
"""
import sys

import sane

failures = 0


def check(label, expected, actual):
    global failures
    if expected != actual:
        failures += 1
        print(f"FAIL: {label}: expected {expected!r}, got {actual!r}")


def near(label, expected, actual):
    """Sizes from millimetres may round either way by one pixel."""
    check(label, True, all(abs(e - a) <= 1 for e, a in zip(expected, actual)))
    if failures:
        print(f"    {label}: {actual!r}, expected about {expected!r}")


def set_area(device, width_mm, height_mm):
    device.tl_x, device.tl_y = 0, 0
    device.br_x, device.br_y = width_mm, height_mm


def page(device):
    device.mode = 'Grayscale'
    device.resolution = 300
    set_area(device, 25.4, 12.7)
    check('mode read back', 'Grayscale', device.mode)
    check('resolution read back', 300, device.resolution)
    image = device.snap()
    check('image mode', 'L', image.mode)
    near('page size', (300, 150), image.size)
    # The test chart ramps across and down: a blank or constant page means
    # nothing of the scanner's data arrived.
    check('page has content', True, len(set(image.getdata())) > 16)


def feeder(device, sheets):
    device.source = 'ADF'
    device.mode = 'Full Color'
    device.resolution = 100
    set_area(device, 20, 10)
    pages = [image.tobytes() for image in device.multi_scan()]
    check('pages in the batch', sheets, len(pages))
    check('every page differs', len(pages), len(set(pages)))
    check('pages of one size', 1, len({len(p) for p in pages}))
    try:
        device.start()
        check('start after the batch', 'Document feeder out of documents', 'no error')
    except Exception as error:  # python3-sane raises _sane.error
        check('start after the batch', 'Document feeder out of documents', str(error))


def main():
    sane.init()
    device = sane.open(sys.argv[2])
    # The handle is closed before sane_exit whatever happens: python3-sane
    # would otherwise close it when it collects the object, after the exit.
    try:
        if sys.argv[1] == 'page':
            page(device)
        else:
            feeder(device, int(sys.argv[3]))
    finally:
        device.close()
        sane.exit()
    return failures


if __name__ == '__main__':
    sys.exit(main())
