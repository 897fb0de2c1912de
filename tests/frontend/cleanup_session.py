#!/usr/bin/python3
"""The document clean-up through python3-sane.

  cleanup_session.py multi-scan NAME PNM...
      a duplex batch of the scanner NAME with blank sides skipped, by
      multi_scan: its sides are the grey PNM files, byte for byte, and a
      start after the batch finds the feeder empty.
  cleanup_session.py exact NAME
      a feeder page on a black backing, cropped: the parameters after
      sane_start are smaller than those before and are the page that
      arrives; then a page with nothing to crop keeps the estimate.

Failures are printed; the exit status is their count.
"""
import sys

import _sane
import sane

from checks import check, failures


def pnm_pixels(path):
    data = open(path, 'rb').read()
    fields, pos = [], 0
    while len(fields) < 4:
        end = data.index(b'\n', pos)
        line, pos = data[pos:end], end + 1
        if not line.startswith(b'#'):
            fields += line.split()
    return (int(fields[1]), int(fields[2])), data[pos:]


def feeder(dev, source):
    dev.source = source
    dev.resolution = 150
    dev.tl_x, dev.tl_y, dev.br_x, dev.br_y = 0, 0, 140, 140


def multi_scan(dev, expected):
    feeder(dev, 'ARDF(Top to Top)')
    dev.mode = 'Grayscale'
    dev.swskip = 0.5
    pages = [(image.size, image.tobytes()) for image in dev.multi_scan()]
    check('sides kept', len(expected), len(pages))
    for number, (page, path) in enumerate(zip(pages, expected), 1):
        check(f'kept side {number} is {path}', pnm_pixels(path), page)
    try:
        dev.start()
        check('start after the batch', 'Document feeder out of documents', 'no error')
    except _sane.error as error:
        check('start after the batch', 'Document feeder out of documents', str(error))


def exact(dev):
    feeder(dev, 'ADF')
    dev.mode = 'Grayscale'
    dev.swcrop = True
    for label, cropped in (('page on a black backing', True), ('text page', False)):
        estimate = dev.get_parameters()
        dev.start()
        after = dev.get_parameters()
        image = dev.snap()
        (_, _, (width, lines), _, row) = after
        check(f'{label}: cropped (estimate {estimate[2]}, after the start {(width, lines)})',
              cropped, (width, lines) != estimate[2])
        check(f'{label}: size', (width, lines), image.size)
        check(f'{label}: bytes', row * lines, len(image.tobytes()))


def main():
    sane.init()
    dev = sane.open(sys.argv[2])
    try:
        if sys.argv[1] == 'multi-scan':
            multi_scan(dev, sys.argv[3:])
        else:
            exact(dev)
    finally:
        dev.close()
        sane.exit()
    return failures()


if __name__ == '__main__':
    sys.exit(main())
