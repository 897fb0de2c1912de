"""The user-wait figures of bench/run from the records of user_wait.sh:
per operation the median time, the part the protocol requires (found on the
wire log of the same run, required_waits.py) and the rest, ours."""
import statistics

from required_waits import breakdown, commands, events, required_ms

# The scanner logs a close a moment after the host's close call returned.
GRACE_US = 50_000


def _median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def _ms(a, b):
    return None if a is None or b is None else (b - a) / 1000.0


def _link_MBps(e2e):
    copies = [r["bytes"] / r["seconds"] / 1e6 for r in e2e if r["kind"] == "tcp_copy" and r["seconds"] > 0]
    return max(copies, default=None)


def _ok(e2e, kind, **match):
    return [r for r in e2e if r["kind"] == kind and r.get("status", 1) == 0
            and all(r.get(k) == v for k, v in match.items())]


def _put_wait(s, stem, runs):
    """runs: (total ms, required ms) per run; writes <stem>_ms, _required_ms, _ours_ms."""
    runs = [(t, q) for t, q in runs if t is not None]
    total = _median([t for t, _ in runs])
    required = _median([q for _, q in runs])
    s.put(f"{stem}_ms", total, 1)
    s.put(f"{stem}_required_ms", required, 1)
    s.put(f"{stem}_ours_ms", _median([t - q for t, q in runs]), 1)
    return total, required


def summarize_feeder_ppm(s, e2e):
    """Pages per minute of each 20-sheet batch, from its first sane_start to
    its last page's EOF, beside the pages per minute its image bytes alone
    allow at the scanner's rate (the link's, unthrottled)."""
    link = _link_MBps(e2e)
    rows = []
    for r in _ok(e2e, "feeder_ppm"):
        pages = r["client_result"]["pages"]
        if len(pages) < 2:
            continue
        minutes = (pages[-1]["eof_us"] - pages[0]["start_call_us"]) / 60e6
        rate_MBps = r["rate"] / 1e6 if r["rate"] else link
        page_MB = statistics.median(p["bytes"] for p in pages) / 1e6
        ppm = len(pages) / minutes
        data_ppm = None if not rate_MBps else 60 * rate_MBps / page_MB
        paper = "duplex" if r["duplex"] else "simplex"
        speed = f"{r['rate'] // 1_000_000}MBps" if r["rate"] else "unthrottled"
        suffix = f"{paper}_{r['mode']}300_{speed}"
        s.put(f"feeder_ppm_{suffix}", ppm, 1)
        s.put(f"feeder_ppm_data_{suffix}", data_ppm, 1)
        s.put(f"feeder_ppm_vs_data_{suffix}", None if data_ppm is None else ppm / data_ppm)
        if r["rate"]:
            s.target(f"feeder_ppm_vs_data_{suffix}", ">=", 0.9,
                     "a feeder batch's pages per minute against what its bytes alone allow at the scanner's pace")
        rows.append((f"a page of a {paper} {r['mode']} batch, {speed}", 60e3 / ppm,
                     None if data_ppm is None else 60e3 / data_ppm))
    return rows


def summarize_feeder_cleanup(s, e2e):
    """What every clean-up on adds to a duplex feeder batch: per mode the
    median whole batch (first sane_start to the last side's EOF) with the
    clean-up on, against the median of the same batch with it off, from
    the interleaved runs of one bed; and the extra per side."""
    for mode in ("grey", "colour"):
        batch = {}
        for cleanup in (False, True):
            runs = [r for r in _ok(e2e, "feeder_cleanup", mode=mode, cleanup=cleanup)
                    if len(r["client_result"]["pages"]) == r["sides"]]
            batch[cleanup] = _median([_ms(r["client_result"]["pages"][0]["start_call_us"],
                                          r["client_result"]["pages"][-1]["eof_us"]) for r in runs])
            s.put(f"feeder_cleanup_{'on' if cleanup else 'off'}_batch_ms_{mode}300", batch[cleanup], 1)
        off, on = batch[False], batch[True]
        sides = next((r["sides"] for r in _ok(e2e, "feeder_cleanup", mode=mode)), None)
        key = f"feeder_cleanup_on_vs_off_{mode}300"
        s.put(key, None if not off or on is None else on / off)
        s.put(f"feeder_cleanup_extra_ms_per_side_{mode}300",
              None if off is None or on is None else (on - off) / sides, 1)
        s.target(key, "<=", 1.1, "a duplex feeder batch with every clean-up on against the same batch with them off")


def summarize_waits(s, e2e):
    link = _link_MBps(e2e)
    rows = []  # (operation, whole ms, required ms) for the table and the plot
    for mode, dpi in (("colour", 300), ("grey", 600), ("bw", 300)):
        suffix = f"{mode}_{dpi}"
        pages = _ok(e2e, "wait_page", mode=mode, dpi=dpi)
        whole = [(_ms(r["begin_us"], r["end_us"]), required_ms(r["wire"], link)) for r in pages]
        total, required = _median([t for t, _ in whole]), _median([q for _, q in whole])
        ours = _median([t - q for t, q in whole])
        s.put(f"e2e_whole_ms_{suffix}", total, 1)
        s.put(f"e2e_required_ms_{suffix}", required, 1)
        s.put(f"e2e_ours_ms_{suffix}", ours, 1)
        test = _median([_ms(r["begin_us"], r["end_us"]) for r in _ok(e2e, "wait_test_backend", mode=mode, dpi=dpi)])
        s.put(f"e2e_test_backend_ms_{suffix}", test, 1)
        s.put(f"e2e_ours_vs_test_backend_{suffix}", None if not ours or test is None else test / ours)
        s.target(f"e2e_ours_vs_test_backend_{suffix}", ">=", 0.8,
                 "the test backend's whole page against the part of ours the protocol does not require")
        rows.append((f"{mode} {dpi} dpi Letter page", total, required))
        first = []
        for r in pages:
            starts = events(r["wire"], "page_start")
            if "first_output_us" in r and starts:
                first.append((_ms(r["begin_us"], r["first_output_us"]),
                              required_ms(r["wire"], link, end_us=starts[0])))
        _put_wait(s, f"first_byte_{suffix}", first)
        if mode == "colour":
            rows.append(("first byte, colour 300 dpi", *_put_wait(s, "first_byte", first)))

    # The job's close: from the page's EOF to sane_cancel's return (the close
    # command, its wait, the device close); sane_close after it.
    close, last_byte, start_cmd = [], [], []
    for r in _ok(e2e, "wait_client_page"):
        c = r["client_result"]
        page = c["pages"][0]
        close.append((_ms(page["eof_us"], c["close_return_us"]),
                      required_ms(r["wire"], link, page["eof_us"], c["close_return_us"] + GRACE_US)))
        sent = events(r["wire"], "page_sent")
        start = commands(r["wire"], "start")
        if sent:
            last_byte.append(_ms(sent[0], page["eof_us"]))
        if start:
            start_cmd.append((_ms(page["start_call_us"], start[0]),
                              required_ms(r["wire"], link, page["start_call_us"], start[0])))
    rows.append(("close of the job", *_put_wait(s, "job_close", close)))
    s.put("last_byte_to_eof_ms", _median(last_byte), 1)
    _put_wait(s, "start_to_start_command", start_cmd)

    # Pages of a feeder batch: the period from one page's EOF to the next's.
    periods = []
    for r in _ok(e2e, "wait_batch"):
        pages = r["client_result"]["pages"]
        for a, b in zip(pages, pages[1:]):
            periods.append((_ms(a["eof_us"], b["eof_us"]), required_ms(r["wire"], link, a["eof_us"], b["eof_us"])))
    total, required = _put_wait(s, "batch_page", periods)
    rows.append(("next page of a feeder batch", total, required))

    # A cancel: until the read reports it (front end's thread), and until
    # the front end is done (its thread: sane_close returned; SIGINT:
    # scanimage exited).
    thread, thread_done = [], []
    for r in _ok(e2e, "wait_cancel_thread"):
        c = r["client_result"]
        thread.append((_ms(c["cancel_call_us"], c["cancelled_us"]),
                       required_ms(r["wire"], link, c["cancel_call_us"], c["cancelled_us"])))
        thread_done.append((_ms(c["cancel_call_us"], c["close_return_us"]),
                            required_ms(r["wire"], link, c["cancel_call_us"], c["close_return_us"] + GRACE_US)))
    _put_wait(s, "cancel_thread", thread)
    rows.append(("cancel from the front end's thread, to sane_close's return",
                 *_put_wait(s, "cancel_thread_to_close", thread_done)))
    sigint = [(_ms(r["sigint_us"], r["end_us"]), required_ms(r["wire"], link, r["sigint_us"], r["end_us"] + GRACE_US))
              for r in e2e if r["kind"] == "wait_cancel_sigint" and "sigint_us" in r]
    rows.append(("cancel by SIGINT, to scanimage's exit", *_put_wait(s, "cancel_sigint", sigint)))

    # A jam between two feeder sheets: what the jammed sheet adds to a batch
    # of the sheet before it, until scanimage reports it.
    jam = _median([_ms(r["begin_us"], r["end_us"]) for r in e2e if r["kind"] == "wait_jam"])
    reference = _median([_ms(r["begin_us"], r["end_us"]) for r in _ok(e2e, "wait_jam_reference")])
    s.put("first_line_jam_ms", None if jam is None or reference is None else jam - reference, 1)
    s.target("first_line_jam_ms", "<=", 8000,
             "a jam between sheets reported within one read time-out (5 s) and one status ask (3 s)")
    if s.figures.get("first_line_jam_ms") is not None:
        # One read time-out is the wait nobody can spare: until then silence
        # may be a slow scanner.
        rows.append(("a jam between feeder sheets, until reported", s.figures["first_line_jam_ms"], 5000.0))

    for n in (1, 3, 8):
        lists = [(_ms(r["begin_us"], r["end_us"]), required_ms(r["wire"], link))
                 for r in _ok(e2e, "wait_list", interfaces=n)]
        total = _median([t for t, _ in lists])
        s.put(f"list_ms_{n}if", total, 1)
        s.put(f"list_required_ms_{n}if", _median([q for _, q in lists]), 1)
        rows.append((f"scanimage -L, {n} interface{'s' if n > 1 else ''}", total, _median([q for _, q in lists])))
    one, eight = s.figures.get("list_ms_1if"), s.figures.get("list_ms_8if")
    s.put("list_8if_vs_1if", None if not one or eight is None else eight / one)
    s.target("list_8if_vs_1if", "<=", 1.2, "scanimage -L with eight interfaces against one")
    # Two stalls of ours that show on the wire: the parameter block after the
    # job reply, the close-job command after the finish command.
    stalls = {"param_block_after_job_reply": ("job granted", "accepted"),
              "close_job_after_finish": ("finished", "job closed")}
    for name, (before, after) in stalls.items():
        gaps = []
        for r in _ok(e2e, "wait_page"):
            a, b = commands(r["wire"], before), commands(r["wire"], after)
            if a and b:
                gaps.append(_ms(a[0], b[0]))
        s.put(f"wire_{name}_ms", _median(gaps), 1)
    rows += summarize_feeder_ppm(s, e2e)
    summarize_feeder_cleanup(s, e2e)
    s.wait_rows = rows
    details = {}
    for r in _ok(e2e, "wait_page", mode="colour", dpi=300)[:1]:
        details = {k: round(v, 1) for k, v in breakdown(r["wire"], link).items()}
    s.wait_breakdown = details
