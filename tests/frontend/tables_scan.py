#!/usr/bin/python3
"""A page's correction tables and the brightness and contrast options,
through Debian's SANE dll loader, checked byte for byte against the chart.

  tables_scan.py PART BIN NET_SCANNER=WIRE_LOG...
      BIN holds velmo-expected-page, velmo-chart-page, velmo-make-tables and
      velmo-two-handles.
      PART reload: two handles in one process; the first scans a large page
      from the network scanner's glass while the second starts on the USB
      scanner from its feeder. The first page stays exact.
      PART enhance: brightness and contrast through scanimage and
      python3-sane in every mode against the curve computed here, and 0/0
      as exact as no option at all.

VELMO_ROOT is the backend's tree; its data files are rewritten with
non-identity tables here. Failures are printed; the exit status is their
count.
"""
import os
import subprocess
import sys

import pipeline_scan
from pipeline_scan import Scanner, check, expected_page, pnm_body, scanimage

AREA = (0.0, 0.0, 30.0, 20.0)  # at the corner: device pixel (0, 0) on
RESOLUTION = 300               # the scanner's own resolution: unscaled
# Two handles of the sanitizer build take a while over a large page.
SESSION_BOUND = 150


def curve(brightness, contrast, v):
    """The documented curve: 128 + (v - 128) * (100 + contrast) / 100 +
    1.28 * brightness, rounded half up and clamped."""
    return max(0, min(255, 128 + ((v - 128) * (100 + contrast) + 128 * brightness + 50) // 100))


def through_curve(data, brightness, contrast):
    table = bytes(curve(brightness, contrast, v) for v in range(256))
    return data.translate(table)


def chart_grey(page, pixels, lines):
    out = subprocess.run([BIN + '/velmo-chart-page', str(page), '0', '0', str(pixels),
                          str(lines), 'grey', '0'], stdout=subprocess.PIPE, check=True).stdout
    return [out[y * pixels:(y + 1) * pixels] for y in range(lines)]


def packed_bw(rows, black):
    """SANE's black and white lines: one bit per pixel, first pixel in the
    top bit, 1 for black."""
    out = bytearray()
    for row in rows:
        line = bytearray((len(row) + 7) // 8)
        for x, v in enumerate(row):
            if black(v):
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def reference(mode, brightness, contrast, threshold, page):
    """The page a front end must get: the 0/0 page through the curve for
    grey and colour (the curve follows the scanner's correction), and for
    black and white the chart's grey through the curve, then the threshold;
    pure white stays white even where the curve takes it below."""
    pixels, lines, row, _, exact = expected_page(mode, RESOLUTION, AREA, page)
    if mode != 'bw':
        return through_curve(exact, brightness, contrast)
    return packed_bw(chart_grey(page, pixels, lines),
                     lambda v: v < 255 and curve(brightness, contrast, v) < threshold)


# mode, brightness, contrast, threshold (black and white only)
CASES = [
    ('grey', 40, 0, None), ('grey', -35, 60, None), ('grey', 100, -100, None),
    ('colour', 25, 30, None), ('colour', -60, -20, None), ('colour', 0, 100, None),
    ('bw', 30, 0, 128), ('bw', -20, 60, 128), ('bw', 10, -50, 90),
    # Darker than the threshold everywhere: only pure white stays white.
    ('bw', -100, 0, 128),
]
OPTIONS = {'bw': 'Black & White', 'grey': 'Grayscale', 'colour': 'Full Color'}


def scanimage_enhanced(scanner, mode, brightness, contrast, threshold):
    extra = ['--brightness', str(brightness), '--contrast', str(contrast)]
    if threshold is not None:
        extra += ['--bw_threshold', str(threshold)]
    rc, err, out = scanimage(scanner, mode, RESOLUTION, AREA, extra)
    if rc != 0:
        print('    ' + err.strip().replace('\n', '\n    '))
        return None
    return pnm_body(out)[0]


def python_sane_enhanced(name, mode, brightness, contrast, threshold):
    """The page as python3-sane gives it, in SANE's bytes."""
    import sane
    dev = sane.open(name)
    try:
        dev.mode = OPTIONS[mode]
        dev.resolution = RESOLUTION
        l, t, w, h = AREA
        dev.tl_x, dev.tl_y, dev.br_x, dev.br_y = l, t, l + w, t + h
        dev.brightness = brightness
        dev.contrast = contrast
        if threshold is not None:
            dev.bw_threshold = threshold
        image = dev.scan()
    finally:
        dev.close()
    if mode != 'bw':
        return image.tobytes()
    # PIL's bilevel pixels are 0 (black) or 255.
    width = image.size[0]
    pixels = list(image.getdata())
    rows = [pixels[y * width:(y + 1) * width] for y in range(image.size[1])]
    return packed_bw(rows, lambda v: v == 0)


def enhance(scanners):
    scanner = scanners[0]
    for mode in OPTIONS:
        plain = pnm_body(scanimage(scanner, mode, RESOLUTION, AREA)[2])[0]
        check(f"{mode}, options left alone: exact",
              expected_page(mode, RESOLUTION, AREA, scanner.page())[4], plain)
        at_zero = scanimage_enhanced(scanner, mode, 0, 0, None)
        check(f"{mode} 0/0: exact", expected_page(mode, RESOLUTION, AREA, scanner.page())[4],
              at_zero)
    import sane
    sane.init()
    try:
        for mode, brightness, contrast, threshold in CASES:
            label = f"{mode} {brightness}/{contrast}"
            got = scanimage_enhanced(scanner, mode, brightness, contrast, threshold)
            check(f"scanimage {label}",
                  reference(mode, brightness, contrast, threshold, scanner.page()), got)
            got = python_sane_enhanced(scanner.name, mode, brightness, contrast, threshold)
            check(f"python3-sane {label}",
                  reference(mode, brightness, contrast, threshold, scanner.page()), got)
    finally:
        sane.exit()


def reload(scanners):
    """The first handle's page is under way on the network scanner when the
    second starts on the USB scanner from the feeder, the other kind of
    source, in the same mode, which loads that mode's table."""
    glass = scanners[0]
    listed = subprocess.run(['scanimage', '-f', '%d%n'], stdout=subprocess.PIPE, text=True,
                            timeout=pipeline_scan.BOUND).stdout.splitlines()
    usb = [n for n in listed if '-IP-' not in n]
    if not check("reload: one USB scanner listed", 1, len(usb)):
        return
    # A page large enough that its processing is still busy when the
    # second handle's start loads its table.
    l, t, w, h = (0.0, 0.0, 200.0, 140.0)
    area = [f'tl-x={l}', f'tl-y={t}', f'br-x={l + w}', f'br-y={t + h}']
    out = os.path.join(os.environ['VELMO_ROOT'], 'first.raw')
    for mode in ('colour', 'grey'):
        first = [glass.name, f'mode={OPTIONS[mode]}', f'resolution={RESOLUTION}', *area]
        second = [usb[0], 'source=ADF', f'mode={OPTIONS[mode]}', 'resolution=100',
                  'tl-x=0', 'tl-y=0', 'br-x=150', 'br-y=150']
        run = subprocess.run([BIN + '/velmo-two-handles', out, *first, '--', *second],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             timeout=SESSION_BOUND)
        lines = run.stdout.splitlines()
        if not check(f"reload {mode}: the session ran", 0, run.returncode):
            print('    ' + run.stderr.strip().replace('\n', '\n    '))
            continue
        check(f"reload {mode}: the second handle started", True, 'second: Success' in lines)
        check(f"reload {mode}: the first page ended", True,
              any(line.startswith('first: Success, End of file') for line in lines))
        with open(out, 'rb') as f:
            body = f.read()
        exact = expected_page(mode, RESOLUTION, (l, t, w, h), glass.page())[4]
        check(f"reload {mode}: the first page is exact", exact, body)


def main():
    global BIN
    part, BIN = sys.argv[1:3]
    scanners = [Scanner(s) for s in sys.argv[3:]]
    pipeline_scan.EXPECTED = BIN + '/velmo-expected-page'
    pipeline_scan.write_meminfo()
    subprocess.run([BIN + '/velmo-make-tables', '--gamma', '0.7', '--color-gamma', '1.3',
                    '--swap-rb', pipeline_scan.DATA], check=True)
    {'reload': reload, 'enhance': enhance}[part](scanners)
    print(f"{pipeline_scan.failures} failures")
    sys.exit(min(pipeline_scan.failures, 100))


if __name__ == '__main__':
    main()
