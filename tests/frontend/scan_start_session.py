#!/usr/bin/python3
"""Starting scans through python3-sane and Debian's SANE dll loader, checked
against the status the front end sees and the virtual scanner's wire log.

  scan_start_session.py lifecycle NAME WIRE_LOG
      the command bytes and the parameter block of a flatbed scan, a job held
      across the pages of a feeder batch and closed by sane_cancel, the free
      memory check, and missing colour-match and gamma files
  scan_start_session.py faults NAME=FAULT:WIRE_LOG...
      one scanner per fault (see FAULTS); each start returns the scanner's
      state as its SANE status, and the next start works once the fault is gone
  scan_start_session.py usb MODEL WIRE_LOG [MODEL=FAULT:WIRE_LOG]...
      a USB scanner: the page size the plug-in is told, no busy pre-check;
      then jammed or open scanners, named by their models

VELMO_ROOT is the backend's tree: its proc/meminfo and data files are
rewritten here. The trace file is VELMO_ROOT/tmp/sane_trace.
Failures are printed; the exit status is their count.
"""
import json
import os
import sys
import time

import _sane
import sane

from checks import check, failures
ROOT = os.environ['VELMO_ROOT']
TRACE = os.path.join(ROOT, 'tmp/sane_trace')
DATA = os.path.join(ROOT, 'usr/local/share/sane/orvane')
GAMMA = os.path.join(DATA, 'GAMATABLE-ulmar.txt')
COLOR_MATCH = os.path.join(DATA, 'CMADFCRF-ulmar.bmp')
PLENTY = (8000000, 0)

# What a front end shows for each status.
JAMMED = 'Document feeder jammed'
COVER_OPEN = 'Scanner cover is open'
NO_DOCS = 'Document feeder out of documents'
BUSY = 'Device busy'
UNSUPPORTED = 'Operation not supported'
INVAL = 'Invalid argument'
NO_MEM = 'Out of memory'
GOOD = 'good'

STATUS_REQUEST = '0100000000000000'
JOB_CODES = {3, 4, 12, 13, 30}


def write_meminfo(free_ram, free_swap):
    os.makedirs(os.path.join(ROOT, 'proc'), exist_ok=True)
    with open(os.path.join(ROOT, 'proc/meminfo'), 'w') as f:
        f.write(f"MemTotal:       16000000 kB\nMemFree:        {free_ram} kB\n"
                f"SwapTotal:       2000000 kB\nSwapFree:       {free_swap} kB\n")


def trace_size():
    return os.path.getsize(TRACE)


def trace_since(mark):
    with open(TRACE, errors='replace') as f:
        f.seek(mark)
        return f.read()


class WireLog:
    """The entries a scanner logged after the mark."""

    def __init__(self, path):
        self.path = path
        self.mark = 0

    def entries(self):
        with open(self.path) as f:
            return [json.loads(line) for line in f][self.mark:]

    def commands(self):
        return [e for e in self.entries() if e['kind'] == 'cmd']

    def names(self):
        return [e['name'] for e in self.commands()]

    def skip(self):
        with open(self.path) as f:
            self.mark = sum(1 for _ in f)


def start(dev):
    """The status of sane_start as the front end shows it."""
    try:
        dev.start()
        return GOOD
    except _sane.error as error:
        return str(error)


def end_page(dev):
    """What a front end does after a page or a failed start: sane_cancel, and
    once more after the CANCELLED of a read."""
    dev.cancel()
    dev.cancel()


def open_device(name, mode='Grayscale', source='Flatbed', resolution=100):
    dev = sane.open(name)
    dev.source = source
    dev.mode = mode
    dev.resolution = resolution
    return dev


def check_job_packets(label, log, job):
    for entry in log.commands():
        if entry['code'] in JOB_CODES:
            check(f"{label}: job bytes of {entry['name']}", job, entry['bytes'][8:16])
            check(f"{label}: {entry['name']} taken", False,
                  entry['result'].startswith('ignored'))


def flatbed_letter(name, log):
    """US Letter at 100 dpi colour on the flatbed."""
    log.skip()
    dev = open_device(name, mode='Full Color')
    check("letter: start", GOOD, start(dev))
    end_page(dev)
    dev.close()
    commands = log.commands()
    check("letter: commands", ['Get_Scanner_Status', 'Get_Scanner_Parameter',
                               'Set_Scanner_Parameter', 'Scanner_Start_Scan'],
          log.names()[:4])
    check("letter: the last command", 'Set_Close_job', log.names()[-1])
    check("letter: status request", STATUS_REQUEST, commands[0]['bytes'])
    check("letter: job request", '02000000', commands[1]['bytes'])
    check("letter: block", {'PaperSource': 1, 'DataType': 2, 'XResolution': 300,
                            'YResolution': 300, 'WidthPixels': 2548, 'Lines': 3297,
                            'XPosition': 0, 'YPosition': 0, 'BitsPerPixel': 24},
          {k: commands[2]['params'].get(k) for k in
           ('PaperSource', 'DataType', 'XResolution', 'YResolution', 'WidthPixels', 'Lines',
            'XPosition', 'YPosition', 'BitsPerPixel')})
    check("letter: block accepted", 'accepted', commands[2]['result'])
    check_job_packets("letter", log, commands[2]['bytes'][8:16])


def feeder_batch(name, log):
    """Three pages of a feeder batch in one job: one job request, one busy
    check, one close."""
    log.skip()
    dev = open_device(name, source='ADF', resolution=300)
    for page in range(3):
        check(f"batch: start of page {page}", GOOD, start(dev))
    end_page(dev)
    names = log.names()
    check("batch: job requests", 1, names.count('Get_Scanner_Parameter'))
    check("batch: starts", 3, names.count('Scanner_Start_Scan'))
    check("batch: parameter blocks", 3, names.count('Set_Scanner_Parameter'))
    check("batch: closes", 1, names.count('Set_Close_job'))
    check("batch: the last command", 'Set_Close_job', names[-1])
    connects = [i for i, e in enumerate(log.entries())
                if e['kind'] == 'event' and e['event'] == 'connect']
    udp_after_first = [e for e in log.entries()[connects[0]:] if e['kind'] == 'udp']
    check("batch: busy checks after the first page", [], udp_after_first)
    check_job_packets("batch", log, log.commands()[2]['bytes'][8:16])
    # The job is gone: closing sends nothing more.
    log.skip()
    dev.close()
    check("batch: commands of the close", [], log.names())


def memory(name, log):
    dev = open_device(name)
    for label, meminfo in (("too little free memory", (30000, 30000)),
                           ("no meminfo", None)):
        log.skip()
        if meminfo:
            write_meminfo(*meminfo)
        else:
            os.remove(os.path.join(ROOT, 'proc/meminfo'))
        check(f"memory, {label}: start", NO_MEM, start(dev))
        end_page(dev)
        # The close waits 2 s: the scanner has logged everything before it.
        names = log.names()
        check(f"memory, {label}: commands after the job request",
              ['Set_Scanner_Parameter', 'Set_Close_job'],
              names[names.index('Get_Scanner_Parameter') + 1:])
    write_meminfo(40000, 30000)
    check("memory, 40000 + 30000 KiB: start", GOOD, start(dev))
    end_page(dev)
    dev.close()
    write_meminfo(*PLENTY)


def missing_table(name, log, path, mode, message):
    """A scan whose table file is missing fails before the block goes out and
    keeps failing while it is missing; once it is back the scan works."""
    moved = path + '.away'
    os.rename(path, moved)
    dev = open_device(name, mode=mode)
    for attempt in (1, 2):
        log.skip()
        mark = trace_size()
        check(f"{mode} without {os.path.basename(path)}, try {attempt}", INVAL, start(dev))
        check(f"{mode} without its table, try {attempt}: message", True,
              message in trace_since(mark))
        end_page(dev)
        names = log.names()
        check(f"{mode} without its table, try {attempt}: commands after the job request",
              ['Set_Close_job'], names[names.index('Get_Scanner_Parameter') + 1:])
    os.rename(moved, path)
    check(f"{mode} with its table back", GOOD, start(dev))
    end_page(dev)
    dev.close()


def lifecycle(name, wire_log):
    log = WireLog(wire_log)
    write_meminfo(*PLENTY)
    # The first grey flatbed scan of the process: no gamma table loaded yet.
    missing_table(name, log, GAMMA, 'Grayscale', "Can not load flat bed gamma table\n")
    flatbed_letter(name, log)
    # The colour-match table of that scan was freed when its handle closed.
    missing_table(name, log, COLOR_MATCH, 'Full Color',
                  "Can not load flat bed color match file\n")
    feeder_batch(name, log)
    memory(name, log)


# fault: (source, the statuses of the first and the second start, wire-log check)
def udp_busy_answers(log):
    before_connect = []
    for e in log.entries():
        if e['kind'] == 'event' and e['event'] == 'connect':
            break
        if e['kind'] == 'udp':
            before_connect.append(e['busy'])
    return before_connect


FAULTS = {
    'locked=1': ('Flatbed', UNSUPPORTED, GOOD),
    'jam=now': ('ADF', JAMMED, JAMMED),
    'cover_open=now': ('ADF', COVER_OPEN, COVER_OPEN),
    'empty=now': ('ADF', NO_DOCS, NO_DOCS),
    'job_busy=1': ('Flatbed', BUSY, GOOD),
    'status_busy=1': ('Flatbed', BUSY, GOOD),
    'warmup=1': ('Flatbed', GOOD, GOOD),
    # More than the start asks for: discovery takes some answers too.
    'udp_busy=40': ('Flatbed', GOOD, GOOD),
}


def fault(name, item, wire_log):
    source, first, second = FAULTS[item]
    log = WireLog(wire_log)
    dev = open_device(name, source=source)
    log.skip()
    mark = trace_size()
    began = time.monotonic()
    check(f"{item}: first start", first, start(dev))
    waited = time.monotonic() - began
    first_log = trace_since(mark)
    first_names = log.names()
    end_page(dev)
    check(f"{item}: second start", second, start(dev))
    end_page(dev)
    if item == 'empty=now':
        # The glass needs no paper.
        dev.source = 'Flatbed'
        check(f"{item}: flatbed start", GOOD, start(dev))
        end_page(dev)
    dev.close()
    if item == 'udp_busy=40':
        check(f"{item}: busy answers before the open", [1] * 30, udp_busy_answers(log))
        check(f"{item}: waited 30 x 300 ms", True, waited >= 8.5)
    if item in ('jam=now', 'cover_open=now'):
        # The status port reported it: the device was not even opened.
        check(f"{item}: commands of the first start", [], first_names)
    if item == 'job_busy=1':
        check(f"{item}: commands of the first start",
              ['Get_Scanner_Status', 'Get_Scanner_Parameter'], first_names)
    if item == 'warmup=1':
        check(f"{item}: warming up logged", True, "The scanner is warming up\n" in first_log)


def faults(cases):
    write_meminfo(*PLENTY)
    # Listed once, so that opening does not enumerate again.
    sane.get_devices()
    for case in cases:
        name, rest = case.split('=', 1)
        item, wire_log = rest.split(':', 1)
        fault(name, item, wire_log)


def usb(name, wire_log):
    """The plug-in is told the bytes of the page; USB has no busy pre-check."""
    write_meminfo(*PLENTY)
    log = WireLog(wire_log)
    log.skip()
    mark = trace_size()
    dev = open_device(name, mode='Full Color')
    check("usb: start", GOOD, start(dev))
    end_page(dev)
    dev.close()
    traced = trace_since(mark)
    check("usb: page size", True, f"set usb total size=={2548 * 3 * 3297}\n" in traced)
    check("usb: no busy pre-check", True,
          "Get scanner status h->link_layer_dev->link_type=0\n" in traced)
    check("usb: commands", ['Get_Scanner_Status', 'Get_Scanner_Parameter',
                            'Set_Scanner_Parameter', 'Scanner_Start_Scan'], log.names()[:4])
    check("usb: the last command", 'Set_Close_job', log.names()[-1])


def usb_fault(name, item, wire_log):
    """Without the status port, the status reply reports jams and covers."""
    expected = {'jam=now': JAMMED, 'cover_open=now': COVER_OPEN}[item]
    log = WireLog(wire_log)
    log.skip()
    dev = open_device(name, source='ADF')
    check(f"usb {item}: start", expected, start(dev))
    end_page(dev)
    dev.close()
    check(f"usb {item}: commands", ['Get_Scanner_Status'], log.names())


def main():
    sane.init()
    try:
        command, args = sys.argv[1], sys.argv[2:]
        if command == 'lifecycle':
            lifecycle(*args)
        elif command == 'faults':
            faults(args)
        elif command == 'usb':
            by_model = {d[2]: d[0] for d in sane.get_devices() if '-USB No ' in d[0]}
            usb(by_model[args[0]], args[1])
            for case in args[2:]:
                model, rest = case.split('=', 1)
                item, wire_log = rest.split(':', 1)
                usb_fault(by_model[model], item, wire_log)
    finally:
        sane.exit()
    return failures()


if __name__ == '__main__':
    sys.exit(main())
