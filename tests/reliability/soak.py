#!/usr/bin/env python3
"""The soak: a long duplex feeder batch with Landscape sheets mixed in,
every page checked byte for byte against the chart, the front end's
resident memory and open descriptors flat from page 10 on; then sane_open /
sane_close and sane_init / sane_exit cycles without growth.
Runs inside the network bed (soak.sh). Usage: soak.py BUILD PAGES OPENS INITS
Prints one JSON line with the figures; exit status 1 when a check fails."""
import json
import os
import subprocess
import sys

# Growth allowed over the run: the allocator's and the loader's noise, far
# below what one leaked page (2.7 MB) or one leaked line per page would add.
RSS_SLACK_KIB = int(os.environ.get("VELMO_SOAK_RSS_SLACK_KIB", "1024"))
PAGE = ["--set", "mode=Grayscale", "--set", "resolution=300", "--set", "source=ARDF(Top to Top)",
        "--set", "tl-x=0", "--set", "tl-y=0", "--set", "br-x=140", "--set", "br-y=140"]


def client(build, device, args, timeout):
    run = subprocess.run([os.path.join(build, "bin", "velmo-sane-client"), "-d", device] + args,
                         capture_output=True, text=True, timeout=timeout)
    return [json.loads(l) for l in run.stdout.splitlines() if l.startswith("{")], run


def main():
    build, pages, opens, inits = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    device = "velmo:LX_150W-IP-" + os.environ["VELMO_BED_SCANNERS"].split()[0]
    failures = []
    results, run = client(build, device, PAGE + ["--chart", "0", "--landscape-every", "5", "batch", str(pages)],
                          timeout=60 + 3 * pages)
    done = [r for r in results if r["end"] == "End of file reached"]
    exact = sum(1 for r in done if r["exact"] is True)
    if len(results) != pages or len(done) != pages:
        failures.append(f"{len(done)} of {pages} pages complete: {run.stderr[-300:]}")
    if exact != len(done):
        failures.append(f"{len(done) - exact} pages differ from the chart")
    figures = {"pages": len(done), "exact": exact,
               "landscape": sum(1 for r in done if r["angle"] in (90, 270)),
               "backs": sum(1 for r in done if r["page"] % 2 == 0)}
    if len(results) >= 10:
        first, last = results[9], results[-1]
        figures.update(rss_kib_page10=first["rss_kib"], rss_kib_last=last["rss_kib"],
                       peak_rss_kib=max(r["rss_kib"] for r in results),
                       fds_page10=first["fds"], fds_last=last["fds"])
        if last["rss_kib"] - first["rss_kib"] > RSS_SLACK_KIB:
            failures.append(f"resident memory grew {last['rss_kib'] - first['rss_kib']} KiB from page 10")
        if last["fds"] != first["fds"]:
            failures.append(f"descriptors {first['fds']} at page 10, {last['fds']} at the end")

    cycles, run = client(build, device, ["cycles", str(opens), str(inits)], timeout=120 + opens // 5 + inits)
    by_kind = {}
    for c in cycles:
        by_kind.setdefault(c["cycles"], []).append(c)
    for kind, count in (("open", opens), ("init", inits)):
        marks = by_kind.get(kind, [])
        if len(marks) != 2 or marks[-1]["done"] != count:
            failures.append(f"{kind} cycles did not finish: {run.stderr[-300:]}")
            continue
        start, end = marks
        figures.update({f"{kind}_cycles": count, f"{kind}_rss_kib_at_10": start["rss_kib"],
                        f"{kind}_rss_kib_end": end["rss_kib"], f"{kind}_fds_at_10": start["fds"],
                        f"{kind}_fds_end": end["fds"]})
        if end["rss_kib"] - start["rss_kib"] > RSS_SLACK_KIB:
            failures.append(f"{kind} cycles: resident memory grew {end['rss_kib'] - start['rss_kib']} KiB")
        if end["fds"] != start["fds"]:
            failures.append(f"{kind} cycles: descriptors {start['fds']} -> {end['fds']}")
    figures["failures"] = failures
    print(json.dumps(figures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
