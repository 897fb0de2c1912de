"""What the scanner protocol makes a user wait for, found on the virtual
scanner's wire log of the same run. Only these waits count as required:
  - discovery: each interface is heard 900 ms after its request (and after
    every datagram; the bed's scanner answers at once), all interfaces at
    the same time, so 900 ms per discovery round whatever their number;
  - the busy pre-check: 300 ms for every answer that says busy;
  - the stale-input clear after each connect: its last read's 500 ms time-out;
  - the close-job command: 2 s after it;
  - the drain before each close of the connection: its 1 s time-out;
plus the scanner's own time to send each page, its bytes at the bed's
plain TCP copy rate of the same run. Everything else is ours."""

DISCOVERY_MS = 900.0
BUSY_PAUSE_MS = 300.0
CLEAR_DATA_MS = 500.0
CLOSE_JOB_MS = 2000.0
CLOSE_DRAIN_MS = 1000.0


def breakdown(entries, link_MBps, begin_us=None, end_us=None):
    """The required milliseconds of the entries in [begin_us, end_us), per
    wait. The entries are those of one front-end process, which discovers
    once (sane_open or the listing): its first datagram is the discovery
    request, every later one a status request, which costs nothing unless
    the scanner says busy."""
    parts = {"discovery": 0.0, "busy_precheck": 0.0, "clear_data": 0.0, "close_job": 0.0,
             "close_drain": 0.0, "scanner_send": 0.0}
    datagrams = [e for e in entries if e.get("kind") == "udp" and e.get("answered")]
    for e in entries:
        t = e.get("mono_us", 0)
        if (begin_us is not None and t < begin_us) or (end_us is not None and t >= end_us):
            continue
        kind = e.get("kind")
        if kind == "udp" and e.get("answered"):
            if e is datagrams[0]:
                parts["discovery"] += DISCOVERY_MS
            elif e.get("busy") == 1:
                parts["busy_precheck"] += BUSY_PAUSE_MS
        elif kind == "event" and e.get("event") == "connect":
            parts["clear_data"] += CLEAR_DATA_MS
        elif kind == "event" and e.get("event") == "disconnect":
            parts["close_drain"] += CLOSE_DRAIN_MS
        elif kind == "event" and e.get("event") == "page_start" and link_MBps:
            parts["scanner_send"] += e.get("bytes", 0) / (link_MBps * 1e3)
        elif kind == "cmd" and e.get("result") == "job closed":
            parts["close_job"] += CLOSE_JOB_MS
    return parts


def required_ms(entries, link_MBps, begin_us=None, end_us=None):
    return sum(breakdown(entries, link_MBps, begin_us, end_us).values())


def events(entries, name):
    """The monotonic times of the named stream events, in order."""
    return [e["mono_us"] for e in entries if e.get("kind") == "event" and e.get("event") == name]


def commands(entries, result):
    return [e["mono_us"] for e in entries if e.get("kind") == "cmd" and e.get("result") == result]
