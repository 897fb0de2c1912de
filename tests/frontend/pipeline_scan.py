#!/usr/bin/python3
"""Scanning through Debian's scanimage and SANE dll loader against virtual
scanners, checked byte for byte against the chart.

  pipeline_scan.py PART EXPECTED MAKE_TABLES SCANNER... 
      PART is grey, colour or bw (every resolution and the edge areas in that
      mode), faults, or usb. EXPECTED is velmo-expected-page, MAKE_TABLES
      velmo-make-tables. Each SCANNER is NAME=WIRE_LOG, in the order the
      part expects (see PARTS).

VELMO_ROOT is the backend's tree; its data files are rewritten with
non-identity tables here. Failures are printed; the exit status is their
count.
"""
import json
import os
import signal
import subprocess
import sys
import time

failures = 0
ROOT = os.environ['VELMO_ROOT']
DATA = os.path.join(ROOT, 'usr/local/share/sane/orvane')
CONF = os.path.join(os.environ['SANE_CONFIG_DIR'], 'velmo.conf')
MODES = {'bw': 'Black & White', 'grey': 'Grayscale', 'colour': 'Full Color'}
MODE_INDEX = {'bw': 0, 'grey': 1, 'colour': 2}
RESOLUTIONS = [100, 150, 200, 300, 400, 500, 600]
BOUND = 60
# A small area away from the corner: a few grid lines, tiles and ramps.
SMALL = (20.3, 40.1, 16.0, 9.0)
LETTER_WIDTH, LETTER_LENGTH = 215.9, 279.4


def check(label, expected, actual):
    global failures
    if expected != actual:
        failures += 1
        shown = lambda v: v if not isinstance(v, bytes) else f"{len(v)} bytes"
        print(f"FAIL: {label}: expected {shown(expected)!r}, got {shown(actual)!r}")
        return False
    return True


def write_meminfo():
    os.makedirs(os.path.join(ROOT, 'proc'), exist_ok=True)
    with open(os.path.join(ROOT, 'proc/meminfo'), 'w') as f:
        f.write("MemTotal: 16000000 kB\nMemFree: 8000000 kB\n"
                "SwapTotal: 2000000 kB\nSwapFree: 2000000 kB\n")


def set_memlimit(total):
    with open(CONF) as f:
        lines = [l for l in f if not l.startswith('memlimit')]
    if total is not None:
        lines.append(f"memlimit {total}\n")
    with open(CONF, 'w') as f:
        f.writelines(lines)


class Scanner:
    def __init__(self, argument):
        self.name, self.log = argument.split('=', 1)

    def entries(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f]

    def page(self):
        """The number of the scanner's last started page."""
        pages = [e['page'] for e in self.entries()
                 if e['kind'] == 'event' and e['event'] == 'page_start']
        return pages[-1] if pages else None

    def mark(self):
        return len(self.entries())

    def names_since(self, mark):
        return [e.get('name') for e in self.entries()[mark:] if e['kind'] == 'cmd']


def pnm_body(data):
    """The image bytes of scanimage's PNM output and its width and height."""
    fields, at = [], 0
    want = 3 if data[:2] == b'P4' else 4
    while len(fields) < want and at < len(data):
        end = data.index(b'\n', at)
        line = data[at:end]
        at = end + 1
        if not line.startswith(b'#'):
            fields += line.split()
    return data[at:], int(fields[1]), int(fields[2])


def scanimage(scanner, mode, resolution, area, extra=(), pipe=None, signal_after=None):
    """Runs scanimage; returns (exit status, stderr text, output bytes)."""
    l, t, w, h = area
    command = ['scanimage', '-d', scanner.name, '--mode', MODES[mode],
               '--resolution', str(resolution), '-l', str(l), '-t', str(t),
               '-x', str(w), '-y', str(h), '--format=pnm', *extra]
    if pipe is not None:
        command = ['bash', '-c', 'set -o pipefail; "$@" | ' + pipe, 'scan', *command]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    if signal_after is not None:
        time.sleep(signal_after)
        os.killpg(process.pid, signal.SIGINT)
    try:
        out, err = process.communicate(timeout=BOUND)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        return None, 'hang: killed after %d s' % BOUND, out
    return process.returncode, err.decode(errors='replace'), out


def expected_page(mode, resolution, area, page):
    l, t, w, h = area
    args = [EXPECTED, str(MODE_INDEX[mode]), str(resolution), str(l), str(t), str(l + w),
            str(t + h), str(page), DATA]
    out = subprocess.run(args, stdout=subprocess.PIPE, check=True).stdout
    header, _, body = out.partition(b'\n')
    pixels, lines, row, add_pixel, exact = (int(v) for v in header.split())
    return pixels, lines, row, add_pixel, body if exact else None


def scan_exact(label, scanner, mode, resolution, area, extra=()):
    """A scan that must succeed with exactly the chart's bytes; returns the
    device's add_pixel."""
    rc, err, out = scanimage(scanner, mode, resolution, area, extra)
    if not check(f"{label}: exit status", 0, rc):
        print('    ' + err.strip().replace('\n', '\n    '))
        return None
    body, width, height = pnm_body(out)
    pixels, lines, row, add_pixel, expected = expected_page(mode, resolution, area,
                                                            scanner.page())
    check(f"{label}: size", (pixels, lines, row * lines), (width, height, len(body)))
    if expected is not None:
        check(f"{label}: bytes", expected, body)
    return add_pixel


def mode_part(mode, scanner):
    for resolution in RESOLUTIONS:
        scan_exact(f"{mode} {resolution} dpi", scanner, mode, resolution, SMALL)
    # Right-edge areas whose widths leave the device line 1 to 3 pixels
    # short, and one inside the bed (extra pixels).
    seen = set()
    for resolution in (300, 600):
        for width in (10.0, 10.1, 10.2, 10.3):
            area = (LETTER_WIDTH - width, 100.0, width, 8.0)
            add = scan_exact(f"{mode} {resolution} dpi, {width} mm at the right edge",
                             scanner, mode, resolution, area)
            seen.add(add)
    check(f"{mode}: short device lines seen", {-1, -2, -3}, seen & {-1, -2, -3})
    scan_exact(f"{mode} 300 dpi inside the bed", scanner, mode, 300, (3.3, 2.1, 10.1, 8.0))
    if mode == 'grey':
        scan_exact("grey 100 dpi, full Letter", scanner, mode, 100,
                   (0, 0, LETTER_WIDTH, LETTER_LENGTH))
    for resolution in (300, 100):
        rc, err, out = scanimage(scanner, mode, resolution, SMALL, ['-T'])
        check(f"{mode} {resolution} dpi -T: exit status", 0, rc)
        check(f"{mode} {resolution} dpi -T: FAIL lines", [],
              [l for l in err.splitlines() if 'FAIL' in l])
    rc, err, out = scanimage(scanner, mode, 300, SMALL, ['--progress'])
    check(f"{mode} --progress: exit status", 0, rc)
    check(f"{mode} --progress: a progress line", True, 'Progress:' in err)


def main():
    global EXPECTED
    part, EXPECTED, make_tables = sys.argv[1:4]
    scanners = [Scanner(s) for s in sys.argv[4:]]
    write_meminfo()
    # Tables that change every byte they touch, so an uncorrected or
    # wrongly corrected image shows.
    subprocess.run([make_tables, '--gamma', '0.7', '--color-gamma', '1.3', '--swap-rb', DATA],
                   check=True)
    if part in MODES:
        mode_part(part, scanners[0])
    else:
        PARTS[part](scanners)
    print(f"{failures} failures")
    sys.exit(min(failures, 100))


class SlowReader:
    """scanimage with its output read by us: `first` bytes, then a pause,
    then the rest; optionally a SIGINT to scanimage after `interrupt` s."""

    def __init__(self, scanner, mode, resolution, area, first, pause, interrupt=None):
        l, t, w, h = area
        command = ['scanimage', '-d', scanner.name, '--mode', MODES[mode], '--resolution',
                   str(resolution), '-l', str(l), '-t', str(t), '-x', str(w), '-y', str(h),
                   '--format=pnm']
        started = time.monotonic()
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = process.stdout.read(first)
        if interrupt is not None:
            time.sleep(interrupt)
            process.send_signal(signal.SIGINT)
        time.sleep(pause)
        self.out += process.stdout.read()
        try:
            self.err = process.stderr.read().decode(errors='replace')
            self.rc = process.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            process.kill()
            self.rc, self.err = None, 'hang'
        self.seconds = time.monotonic() - started


def next_scan_exact(label, scanner):
    scan_exact(f"{label}, then the next scan", scanner, 'grey', 300, SMALL)


def delivered_prefix(label, scanner, mode, resolution, area, body):
    pixels, lines, row, _, expected = expected_page(mode, resolution, area, scanner.page())
    check(f"{label}: whole lines", 0, len(body) % row)
    check(f"{label}: an exact prefix", expected[:len(body)], body)
    return len(body) < len(expected)


def slow_front_end(scanners):
    """Issue: a front end that stops taking the page while the image ring is
    full. The page fails (out of memory) after what was produced, whether
    the device had finished (the page fitted in the raw ring) or not; a
    shorter pause still gives the whole page."""
    scanner = scanners[0]
    area = (10.0, 10.0, 100.0, 100.0)  # grey 300 dpi: 1181 x 1181, 1.4 MB
    cases = [("page fits in the raw ring only", 3000000, 15, 'Out of memory'),
             ("page larger than both rings", 1000000, 15, 'Out of memory'),
             ("a pause under nine waits", 3000000, 5, None)]
    for label, memlimit, pause, error in cases:
        set_memlimit(memlimit)
        mark = scanner.mark()
        run = SlowReader(scanner, 'grey', 300, area, 100000, pause)
        body, _, _ = pnm_body(run.out)
        if error is None:
            check(f"{label}: exit status", 0, run.rc)
            pixels, lines, row, _, expected = expected_page('grey', 300, area, scanner.page())
            check(f"{label}: bytes", expected, body)
        else:
            check(f"{label}: failed", True, run.rc not in (0, None))
            check(f"{label}: status", True, error in run.err)
            check(f"{label}: page cut short", True,
                  delivered_prefix(label, scanner, 'grey', 300, area, body))
            check(f"{label}: job closed", 'Set_Close_job', scanner.names_since(mark)[-1])
        set_memlimit(None)
        next_scan_exact(label, scanner)


def cancels(scanners):
    """A SIGINT to scanimage (sane_cancel) while the device has not sent its
    first line, while it sends the page, and while the front end holds the
    pipeline full: the scan ends cancelled, soon, and the next scan works."""
    silent, slow, plain = scanners[1], scanners[6], scanners[0]
    area = (10.0, 10.0, 100.0, 100.0)
    for label, scanner, first, pause, interrupt in [
            ("cancel before the first line", silent, 0, 0, 2),
            ("cancel while reading", slow, 20000, 0, 1),
            ("cancel while the front end pauses", plain, 100000, 3, 1)]:
        mark = scanner.mark()
        run = SlowReader(scanner, 'grey', 300, area, first, pause, interrupt)
        if not check(f"{label}: cancelled", True, 'Operation was canceled' in run.err):
            print(f"    exit status {run.rc}: {run.err.strip()}")
        check(f"{label}: no hang", True, run.seconds < 20)
        check(f"{label}: cancel or close sent", True,
              bool({'Set_Cancel_scan', 'Set_Close_job'} & set(scanner.names_since(mark))))
        next_scan_exact(label, scanner)


def scanner_faults(scanners):
    """The scanner stalls (shorter and longer than the read time-out), drops
    the connection, or sends a short line: the right status, no hang, and
    the next scan is exact."""
    area = (10.0, 10.0, 30.0, 30.0)  # grey 300 dpi: 354 lines
    for label, scanner, good in [("a stall under the time-out", scanners[2], True),
                                 ("a stall over the time-out", scanners[3], False),
                                 ("a dropped connection", scanners[4], False),
                                 ("a short line", scanners[5], False)]:
        started = time.monotonic()
        rc, err, out = scanimage(scanner, 'grey', 300, area)
        check(f"{label}: no hang", True, rc is not None and time.monotonic() - started < 40)
        if good:
            check(f"{label}: exit status", 0, rc)
            body, _, _ = pnm_body(out)
            pixels, lines, row, _, expected = expected_page('grey', 300, area, scanner.page())
            check(f"{label}: bytes", expected, body)
        else:
            # A short line leaves the last line's read short of its bytes.
            check(f"{label}: I/O error", True, 'Error during device I/O' in err)
            body, _, _ = pnm_body(out) if out else (b'', 0, 0)
            if label != "a short line":
                delivered_prefix(label, scanner, 'grey', 300, area, body)
        next_scan_exact(label, scanner)


def tiny_memlimit(scanners):
    """Rings of a few lines wrap hundreds of times: the same exact pages."""
    set_memlimit(20000)
    for mode, resolution in [('colour', 600), ('grey', 400), ('bw', 150), ('grey', 200)]:
        scan_exact(f"memlimit 20000: {mode} {resolution} dpi", scanners[0], mode, resolution,
                   (10.0, 10.0, 16.0, 30.0))
    set_memlimit(None)


def faults(scanners):
    if os.environ.get('VELMO_PIPE_ONLY') == 'cancels':
        cancels(scanners)
        return
    tiny_memlimit(scanners)
    scanner_faults(scanners)
    cancels(scanners)
    slow_front_end(scanners)


def usb(scanners):
    """One resolution per mode through the USB plug-in."""
    listed = subprocess.run(['scanimage', '-f', '%d%n'], stdout=subprocess.PIPE, text=True,
                            timeout=BOUND).stdout.splitlines()
    names = [n for n in listed if '-IP-' not in n]
    if not check("usb: one USB scanner listed", 1, len(names)):
        return
    scanners[0].name = names[0]
    for mode, resolution in [('grey', 300), ('colour', 600), ('bw', 150)]:
        scan_exact(f"usb {mode} {resolution} dpi", scanners[0], mode, resolution, SMALL)


PARTS = {'faults': faults, 'usb': usb}

if __name__ == '__main__':
    main()
