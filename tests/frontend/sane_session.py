#!/usr/bin/python3
"""The velmo backend through python3-sane and Debian's SANE dll loader.

  sane_session.py list-then-open NAME
      prints the device list (name|vendor|model|type per line), then opens
      NAME, reads its mode and closes it
  sane_session.py options KEY=BITS...
      opens every listed device and checks its options; KEY is a network
      scanner's address or a USB scanner's model, BITS its source bits.
      Also: an unknown name before the list is refused, a lower-case name
      opens, two handles close in either order.
  sane_session.py page NAME
      opens NAME, sets mode, resolution and area by option name and reads
      one grey page from the glass
  sane_session.py feeder NAME SHEETS
      reads a colour batch from the document feeder with multi_scan: SHEETS
      pages, each a page of its own, after which the next start reports
      "Document feeder out of documents"
Failures are printed; the exit status is their count.
"""
import sys

import _sane
import sane

from checks import check, failures


SOURCES_FB = ['Flatbed']
SOURCES_ADF = ['Flatbed', 'ADF']
SOURCES_ARDF = ['Flatbed', 'ADF', 'ARDF(Top to Top)', 'ARDF(Top to Bottom)']
MM_X = 215.89999389648438     # 14149222 / 65536
MM_Y_FLATBED = 297.002197265625  # 19464336 / 65536

CURVE = ("Each value v of 0-255 becomes 128 + (v - 128) * (100 + contrast) / 100 + 1.28 * "
         "brightness, rounded and clamped to 0-255, after the scanner's own correction; in "
         "Black & White the threshold moves so that the same pixels turn black.")

# The descriptors as python3-sane shows them: (index, name, title,
# description, type, unit, size, capabilities, constraint); None stands for
# the source option, which depends on the scanner.
DESCRIPTORS = [
    (0, '', 'Number of options',
     'Read-only option that specifies how many options a specific devices supports.',
     _sane.TYPE_INT, _sane.UNIT_NONE, 4, 4, None),
    (1, None, 'Standard', 'Source, mode and resolution options',
     _sane.TYPE_GROUP, _sane.UNIT_NONE, 4, 0, None),
    (2, 'mode', 'Scan mode', 'Selects the scan mode (e.g., lineart, monochrome, or color).',
     _sane.TYPE_STRING, _sane.UNIT_NONE, 14, 5, ['Black & White', 'Grayscale', 'Full Color']),
    (3, 'resolution', 'Scan resolution', 'Sets the resolution of the scanned image.',
     _sane.TYPE_INT, _sane.UNIT_DPI, 4, 5, [100, 150, 200, 300, 400, 500, 600]),
    None,
    (5, None, 'Geometry', 'Scan area and media size options',
     _sane.TYPE_GROUP, _sane.UNIT_NONE, 4, 0, None),
    (6, 'tl-x', 'Top-left x', 'Top-left x position of scan area.',
     _sane.TYPE_FIXED, _sane.UNIT_MM, 4, 5, (0.0, MM_X, 0.0)),
    (7, 'tl-y', 'Top-left y', 'Top-left y position of scan area.',
     _sane.TYPE_FIXED, _sane.UNIT_MM, 4, 5, (0.0, MM_Y_FLATBED, 0.0)),
    (8, 'br-x', 'Bottom-right x', 'Bottom-right x position of scan area.',
     _sane.TYPE_FIXED, _sane.UNIT_MM, 4, 5, (0.0, MM_X, 0.0)),
    (9, 'br-y', 'Bottom-right y', 'Bottom-right y position of scan area.',
     _sane.TYPE_FIXED, _sane.UNIT_MM, 4, 5, (0.0, MM_Y_FLATBED, 0.0)),
    (10, 'preview', 'Preview', 'Request a preview-quality scan.',
     _sane.TYPE_BOOL, _sane.UNIT_NONE, 4, 5, None),
    (11, None, 'Advanced', 'Hardware specific options',
     _sane.TYPE_GROUP, _sane.UNIT_NONE, 4, 0, None),
    (12, 'Orientation', 'Orientation', 'Orientation(portrait or landscape)',
     _sane.TYPE_STRING, _sane.UNIT_NONE, 10, 5, ['Portrait', 'Landscape']),
    (13, 'bw_threshold', 'Threshold', 'Threshold for B/W',
     _sane.TYPE_INT, _sane.UNIT_NONE, 4, 32, (0, 255, 1)),
    None,
    (15, None, 'Enhancement', 'Image modification options',
     _sane.TYPE_GROUP, _sane.UNIT_NONE, 4, 0, None),
    (16, 'brightness', 'Brightness', 'Brightens (above 0) or darkens (below 0) the image. ' + CURVE,
     _sane.TYPE_INT, _sane.UNIT_NONE, 4, 5 | _sane.CAP_EMULATED, (-100, 100, 1)),
    (17, 'contrast', 'Contrast',
     'Spreads (above 0) or flattens (below 0) the tones around mid-grey. ' + CURVE,
     _sane.TYPE_INT, _sane.UNIT_NONE, 4, 5 | _sane.CAP_EMULATED, (-100, 100, 1)),
    (18, None, 'Document clean-up',
     'Corrections the driver makes to each whole page before it is delivered',
     _sane.TYPE_GROUP, _sane.UNIT_NONE, 4, 0, None),
    (19, 'swdeskew', 'Straighten pages',
     'Straighten a page whose paper edge or text lines are skewed by up to 10 degrees. A page '
     'with nothing to measure is left as it is.',
     _sane.TYPE_BOOL, _sane.UNIT_NONE, 4, 5, None),
    (20, 'swcrop', 'Crop to the paper',
     "Cut the page to the paper's edge where the scan area shows the backing around a narrower "
     'page; never into the paper.',
     _sane.TYPE_BOOL, _sane.UNIT_NONE, 4, 5, None),
    # Inactive at open: a handle starts on the flatbed.
    (21, 'swskip', 'Skip blank sides',
     "Leave out a side from the document feeder whose share of ink, after noise is removed and "
     "away from the paper's edges, is below this percentage; 0 turns it off. 0.005 % suits "
     'ordinary office paper. Only for the document feeder.',
     _sane.TYPE_FIXED, _sane.UNIT_PERCENT, 4, 37, (0.0, 100.0, 0.0)),
    (22, 'swdespeck', 'Remove specks',
     "Remove isolated specks up to this many pixels across at the page's resolution; 0 turns "
     'it off. At 300 dpi 9 pixels are 0.8 mm; at 100 dpi they are 2.3 mm, enough to take '
     'punctuation as well.',
     _sane.TYPE_INT, _sane.UNIT_PIXEL, 4, 5, (0, 9, 1)),
    (23, 'swrotate', 'Turn pages upright',
     'Turn a text page that was fed upside down or sideways upright when its orientation is '
     'certain. Only at 150 dpi or more; below that a page is left as it is.',
     _sane.TYPE_BOOL, _sane.UNIT_NONE, 4, 5, None),
]
PAGE_LOADED_DESC = ("Whether the document feeder holds paper, as the scanner's last status "
                    "reply said; refreshed at most every 5 s while the scanner is idle and the "
                    "option is read")


def sources_of(bits):
    if bits & 0x04:
        return SOURCES_ARDF
    return SOURCES_ADF if bits & 0x02 else SOURCES_FB


def key_of(name, model):
    """A network scanner by its address, a USB scanner by its model."""
    return name.split('-IP-')[1] if '-IP-' in name else model


def check_descriptors(name, options, sources):
    for index, (expected, actual) in enumerate(zip(DESCRIPTORS, options)):
        if expected is None and index == 4:
            size = max(len(s) for s in sources) + 1
            expected = (4, 'source', 'Scan source',
                        'Selects the scan source (such as a document-feeder).',
                        _sane.TYPE_STRING, _sane.UNIT_NONE, size, 5, sources)
        elif expected is None:
            # The paper sensor: read only, and inactive without a feeder.
            cap = _sane.CAP_HARD_SELECT | _sane.CAP_SOFT_DETECT
            if sources == SOURCES_FB:
                cap |= _sane.CAP_INACTIVE
            expected = (14, 'page-loaded', 'Page loaded', PAGE_LOADED_DESC,
                        _sane.TYPE_BOOL, _sane.UNIT_NONE, 4, cap, None)
        check(f"{name}: descriptor {expected[0]}", expected, actual)
    check(f"{name}: option count", len(DESCRIPTORS), len(options))


def check_threshold_follows_mode(name):
    dev = sane.open(name)
    try:
        check(f"{name}: threshold inactive at open", False, dev.opt['bw_threshold'].is_active())
        check(f"{name}: threshold value", 128, dev.dev.get_option(13))
        for mode, active in (('Black & White', True), ('Grayscale', False),
                             ('Black & White', True), ('Full Color', False)):
            dev.mode = mode
            check(f"{name}: threshold active in {mode}", active,
                  dev.opt['bw_threshold'].is_active())
        info = dev.dev.set_option(2, 'Black & White')
        check(f"{name}: info of a mode change",
              _sane.INFO_RELOAD_OPTIONS | _sane.INFO_RELOAD_PARAMS, info)
        try:
            dev.dev.set_option(2, 'black & white')
            check(f"{name}: a mode in lower case", 'refused', 'accepted')
        except _sane.error as error:
            check(f"{name}: a mode in lower case", 'Invalid argument', str(error))
        check(f"{name}: mode after the refusal", 'Black & White', dev.mode)
    finally:
        dev.close()


def check_two_handles(first, second):
    for close_first in (True, False):
        a, b = _sane._open(first), _sane._open(second)
        gone, kept = (a, b) if close_first else (b, a)
        gone.close()
        check(f"the handle left open (older closed first: {close_first})",
              'Full Color', kept.get_option(2))
        kept.close()


def options(expected_bits):
    try:
        _sane._open('velmo:LX_150W-IP-192.0.2.1')
        check("an unknown name", 'refused', 'opened')
    except _sane.error as error:
        check("an unknown name", 'Invalid argument', str(error))
    devices = sane.get_devices()
    check("devices listed", sorted(expected_bits), sorted(key_of(d[0], d[2]) for d in devices))
    for name, _, model, _ in devices:
        bits = expected_bits.get(key_of(name, model))
        if bits is None:
            continue
        dev = _sane._open(name)
        try:
            check_descriptors(name, dev.get_options(), sources_of(bits))
        finally:
            dev.close()
    names = [d[0] for d in devices]
    check_threshold_follows_mode(names[0])
    usb = [n for n in names if '-USB No ' in n]
    for name in usb:
        lower = name.lower()
        dev = _sane._open(lower)
        check(f"{lower}: mode", 'Full Color', dev.get_option(2))
        dev.close()
    check_two_handles(names[0], names[-1])


def list_then_open(name):
    for device in sane.get_devices():
        print('|'.join(device))
    dev = sane.open(name)
    print(f"open {name}: mode {dev.mode}")
    dev.close()


def near(label, expected, actual):
    """Sizes from millimetres may round either way by one pixel."""
    if not all(abs(e - a) <= 1 for e, a in zip(expected, actual)):
        check(label, f"about {expected!r}", repr(actual))


def set_area(dev, width_mm, height_mm):
    dev.tl_x, dev.tl_y = 0, 0
    dev.br_x, dev.br_y = width_mm, height_mm


def page(dev):
    dev.mode = 'Grayscale'
    dev.resolution = 300
    set_area(dev, 25.4, 12.7)
    check('mode read back', 'Grayscale', dev.mode)
    check('resolution read back', 300, dev.resolution)
    image = dev.scan()
    check('image mode', 'L', image.mode)
    near('page size', (300, 150), image.size)
    # The test chart ramps across and down: a blank or constant page means
    # nothing of the scanner's data arrived.
    check('page has content', True, len(set(image.getdata())) > 16)


def feeder(dev, sheets):
    dev.source = 'ADF'
    dev.mode = 'Full Color'
    dev.resolution = 100
    # The feeders take nothing smaller than 5.5 x 5.5 inches.
    set_area(dev, 140, 140)
    pages = [image.tobytes() for image in dev.multi_scan()]
    check('pages in the batch', sheets, len(pages))
    check('every page differs', len(pages), len(set(pages)))
    check('pages of one size', 1, len({len(p) for p in pages}))
    try:
        dev.start()
        check('start after the batch', 'Document feeder out of documents', 'no error')
    except _sane.error as error:
        check('start after the batch', 'Document feeder out of documents', str(error))


def scan(kind, name, *args):
    dev = sane.open(name)
    # The handle is closed before sane_exit whatever happens: python3-sane
    # would otherwise close it when it collects the object, after the exit.
    try:
        if kind == 'page':
            page(dev)
        else:
            feeder(dev, int(args[0]))
    finally:
        dev.close()


def main():
    sane.init()
    try:
        if sys.argv[1] == 'list-then-open':
            list_then_open(sys.argv[2])
        elif sys.argv[1] in ('page', 'feeder'):
            scan(*sys.argv[1:])
        else:
            options({k: int(v, 0) for k, v in (a.split('=') for a in sys.argv[2:])})
    finally:
        sane.exit()
    return failures()


if __name__ == '__main__':
    sys.exit(main())
