#!/usr/bin/env python3
"""Turns the raw results of one bench/run into summary.json, summary.md and
throughput.svg. Every figure is a ratio against a baseline of the same run;
a figure whose benchmark did not run is listed under "missing", and every
target says whether it was met and, if not, by how much it falls short.
Usage: summarize.py RAW-DIR RESULTS-DIR"""
import json
import math
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from user_wait_summary import summarize_waits  # noqa: E402

GIGABIT_MBPS = 118.0  # payload of a gigabit link, MB/s
MODES = ("bw", "grey", "colour")
RESOLUTIONS = (100, 150, 200, 300, 400, 500, 600)


def device_dpi(dpi):
    """The native resolution the scanner scans a request at."""
    return 300 if dpi < 450 else 600


def device_line_bytes(mode, dpi):
    """Bytes of one device line of a Letter-wide page (black/white is scanned grey)."""
    width = 2550 if device_dpi(dpi) == 300 else 5100
    return width * (3 if mode == "colour" else 1)


class Benchmarks:
    """Every Google Benchmark entry of the run, by executable."""

    def __init__(self, raw):
        self.raw = raw
        self.entries = []
        for name in sorted(os.listdir(raw)):
            if not name.endswith(".json"):
                continue
            with open(os.path.join(raw, name)) as f:
                try:
                    data = json.load(f)
                except json.JSONDecodeError:
                    continue
            exe = name[: -len(".json")]
            runs = data.get("benchmarks", [])
            # With repetitions, a benchmark's median stands for it.
            medians = {b["run_name"]: dict(b, name=b["run_name"]) for b in runs
                       if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"}
            seen = set()
            for b in runs:
                if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
                    continue
                key = b.get("run_name", b["name"])
                if key in seen:
                    continue
                seen.add(key)
                self.entries.append((exe, medians.get(key, b)))

    def find(self, exe_pattern, name_pattern):
        """The first entry whose executable and name match (case-insensitive)."""
        for exe, b in self.entries:
            if re.search(exe_pattern, exe, re.I) and re.search(name_pattern, b["name"], re.I):
                return b
        return None

    def rate(self, exe_pattern, name_pattern, counter="bytes_per_second"):
        """MB/s (or M items/s) of the first match, None when absent."""
        b = self.find(exe_pattern, name_pattern)
        if b is None:
            return None
        value = b.get(counter)
        if value is None:
            value = b.get("items_per_second")
        return None if value is None else value / 1e6


def read_e2e(raw):
    path = os.path.join(raw, "e2e.jsonl")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def best_rate(records, streaming=False):
    """The best MB/s of the records: of the whole run, or of the image's
    streaming (first output byte to last)."""
    ok = [r for r in records if r.get("status", 0) == 0 and r["seconds"] > 0 and r["bytes"] > 0]
    if streaming:
        return max((r["stream_bytes"] / r["stream_seconds"] / 1e6 for r in ok if r.get("stream_seconds")),
                   default=None)
    return max((r["bytes"] / r["seconds"] / 1e6 for r in ok), default=None)


class Summary:
    def __init__(self):
        self.figures = {}
        self.targets = []
        self.missing = []
        self.wait_rows = []
        self.wait_breakdown = {}

    def put(self, key, value, digits=3):
        if value is None:
            self.missing.append(key)
        else:
            self.figures[key] = round(value, digits)

    def target(self, key, op, bound, why):
        value = self.figures.get(key)
        entry = {"key": key, "target": f"{op} {bound}", "why": why}
        if value is None:
            entry["status"] = "not measured"
        else:
            met = value >= bound if op == ">=" else value <= bound
            entry["status"] = "met" if met else "missed"
            entry["value"] = value
            if not met:
                # How far the figure must move, as a factor of itself.
                entry["short_by"] = round(bound / value if op == ">=" else value / bound, 3)
        self.targets.append(entry)


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def read_cleanup_quality(raw):
    """The clean-up's figures on its test set (velmo-cleanup-quality), or {}."""
    path = os.path.join(raw, "cleanup_quality.json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        try:
            return json.load(f)
        except json.JSONDecodeError:
            return {}


def milliseconds(entry):
    """The real time of a benchmark entry in ms, None when absent."""
    if entry is None:
        return None
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry.get("time_unit", "ns")]
    return entry["real_time"] * scale


def summarize_cleanup(s, bench, quality):
    """The document clean-up: its results on the fixed test set, against the
    goals the unit tests hold, and the time per Letter side at 300 dpi with
    every step on, beside the time to copy that side in the same run."""
    goals = (("cleanup_deskew_residual_p95_deg", 0.1, 4, "remaining skew, 95th percentile"),
             ("cleanup_deskew_false_rotations", 0, 0, "straight or unmeasurable pages turned > 0.5 deg"),
             ("cleanup_crop_edge_error_max_mm_black", 1.0, 3, "paper edge found on black backing"),
             ("cleanup_crop_edge_error_max_mm_white", 2.0, 3, "paper edge found on white backing"),
             ("cleanup_crop_content_cut", 0, 0, "pages whose print the crop cut"),
             ("cleanup_skip_false", 0, 0, "sides with content skipped at the office value"),
             ("cleanup_skip_missed", 0, 0, "blank sides kept at the office value"),
             ("cleanup_upright_wrong", 0, 0, "pages turned to a wrong orientation"))
    for key, bound, digits, why in goals:
        s.put(key, quality.get(key), digits)
        s.target(key, "<=", bound, why)
    exe = r"^velmo-bench-cleanup$"
    for channels, mode in ((1, "grey"), (3, "colour")):
        s.put(f"cleanup_ms_per_side_{mode}300",
              milliseconds(bench.find(exe, rf"^cleanup/all_on_letter300/{channels}$")), 1)
        s.put(f"cleanup_copy_ms_per_side_{mode}300",
              milliseconds(bench.find(exe, rf"^cleanup/copy_letter300/{channels}$")), 2)
    s.target("cleanup_ms_per_side_colour300", "<=", 300, "every clean-up on, Letter colour side at 300 dpi")


def summarize(bench, e2e):
    s = Summary()
    memcpy = lambda line: bench.rate("limits", rf"memcpy_lines/{line}$")
    lookup = lambda line: bench.rate("limits", rf"lookup_lines/{line}$")
    s.put("memcpy_MBps", memcpy(15300), 1)
    s.put("lookup_MBps", lookup(15300), 1)
    s.put("lookup_vs_memcpy", ratio(lookup(15300), memcpy(15300)))

    # The per-line stages, from their own benchmark with its own baselines
    # on the same bytes.
    kernel = {
        "grey": bench.rate("kernels", r"^Gamma_apply$"),
        "bw": bench.rate("kernels", r"^GrayToBW_pack$"),
        "colour": bench.rate("kernels", r"^ColorMatch_dispatch$"),
    }
    lcms2 = bench.rate("kernels", r"^Baseline_lcms2$")
    kernel_memcpy = bench.rate("kernels", r"^Baseline_memcpy$")
    kernel_lookup = bench.rate("kernels", r"^Baseline_lookup$")
    s.put("colormatch_vs_lcms2", ratio(kernel["colour"], lcms2))
    s.target("colormatch_vs_lcms2", ">=", 5.0, "integer trilinear kernel against lcms2's 8-bit CLUT")
    # What brightness and contrast cost a colour page: the tone table fused
    # into the colour match, against the match alone.
    s.put("colormatch_tone_vs_plain",
          ratio(bench.rate("kernels", r"^ColorMatch_dispatch_tone$"), kernel["colour"]))
    for exe, b in bench.entries:
        if "kernels" in exe and not b["name"].startswith("Baseline") and b.get("bytes_per_second"):
            name = re.sub(r"[^A-Za-z0-9]+", "_", b["name"]).strip("_")
            s.put(f"kernel_{name}_vs_memcpy", ratio(b["bytes_per_second"] / 1e6, kernel_memcpy))
            s.put(f"kernel_{name}_vs_lookup", ratio(b["bytes_per_second"] / 1e6, kernel_lookup))

    # The pipeline's processing thread on device data in memory, from its
    # own benchmark: figures per mode index (0 black/white, 1 grey, 2
    # colour) and resolution, for a single page (cold rings: pipeline_cold) and the pages
    # of a 10-page job, beside the driver's fastest kernel for the same
    # device bytes (the dispatched ColorMatch for colour, the dispatched byte
    # lookup otherwise) and memcpy; the same page again with transparent
    # huge pages on the driver's heap (pipeline_thp); and the job's pages
    # against the same stages on one thread (producer). The unscaled stages
    # run inline with no threads show what the ring's and the delivery's two
    # copies cost by themselves.
    pipe = r"^velmo-bench-pipeline$"
    s.put("thread_start_join_us", None if bench.find(pipe, r"^thread/start_join") is None
          else bench.find(pipe, r"^thread/start_join")["real_time"] / 1e3, 1)
    for index, mode in enumerate(MODES[1:], start=1):
        for device in (300, 600):
            bare = (bench.rate(pipe, rf"^baseline/ColorMatch/{device}(/|$)") if mode == "colour"
                    else bench.rate(pipe, rf"^baseline/lookup/{index}/{device}(/|$)"))
            inline = bench.rate(pipe, rf"^stages_inline/{index}/{device}(/|$)")
            s.put(f"pipeline_stages_inline_vs_kernel_{mode}_{device}", ratio(inline, bare))
    for index, mode in enumerate(MODES):
        for dpi in RESOLUTIONS:
            device = device_dpi(dpi)
            copy = bench.rate(pipe, rf"^baseline/memcpy/{index}/{device}(/|$)")
            bare = (bench.rate(pipe, rf"^baseline/ColorMatch/{device}(/|$)") if mode == "colour"
                    else bench.rate(pipe, rf"^baseline/lookup/{index}/{device}(/|$)"))
            line = device_line_bytes(mode, dpi)
            rate = bench.rate(r"^pipeline_cold$", rf"^processing/{index}/{dpi}(/|$)")
            job = bench.rate(pipe, rf"^job/{index}/{dpi}(/|$)")
            alone = bench.rate(pipe, rf"^producer/{index}/{dpi}(/|$)")
            thp = bench.rate(r"^pipeline_thp$", rf"^processing/{index}/{dpi}(/|$)")
            suffix = f"{mode}_{dpi}"
            s.put(f"pipeline_device_MBps_{suffix}", rate, 1)
            s.put(f"pipeline_job_device_MBps_{suffix}", job, 1)
            s.put(f"pipeline_vs_memcpy_{suffix}", ratio(rate, copy or memcpy(line)))
            s.put(f"pipeline_page_vs_kernel_{suffix}", ratio(rate, bare))
            s.put(f"pipeline_job_vs_kernel_{suffix}", ratio(job, bare))
            # The same stages on one thread with no hand-offs: what the
            # pipeline's threads cost by themselves.
            s.put(f"pipeline_job_vs_producer_{suffix}", ratio(job, alone))
            # The ceiling of a job's figure against the bare kernel: what the
            # stages cost with no threads at all.
            s.put(f"pipeline_producer_vs_kernel_{suffix}", ratio(alone, bare))
            s.target(f"pipeline_job_vs_producer_{suffix}", ">=", 0.9,
                     "a job's pages against the same stages on one thread")
            s.put(f"pipeline_page_thp_vs_kernel_{suffix}", ratio(thp, bare))
            s.put(f"pipeline_vs_gigabit_{suffix}", ratio(rate, GIGABIT_MBPS))
            # What a page that starts with cold memory pays over a job's page.
            page_MB = device_line_bytes(mode, dpi) * (3300 if device == 300 else 6600) / 1e6
            s.put(f"pipeline_first_touch_ms_{suffix}",
                  None if not rate or not job else (page_MB / rate - page_MB / job) * 1e3, 1)
            if mode == "colour":
                s.target(f"pipeline_job_vs_kernel_{suffix}", ">=", 0.75,
                         "a job's pages against the bare dispatched ColorMatch")
            else:
                s.target(f"pipeline_job_vs_kernel_{suffix}", ">=", 0.9,
                         "a job's pages against the driver's bare byte lookup")

    for bits in (1, 8, 24):
        # As the staged page goes: black/white through the rotated page file,
        # grey and colour from the raw page file into the front end's buffer.
        staged = "BM_RotateTmpFile" if bits == 1 else "BM_ServeTurned"
        rotate = bench.rate("rotation", rf"^{staged}/{bits}(/|$)")
        peer = bench.rate("rotation", rf"^BM_Transpose/{bits}(/|$)")
        s.put(f"rotate_vs_blocked_transpose_{bits}", ratio(rotate, peer))
        s.target(f"rotate_vs_blocked_transpose_{bits}", ">=", 0.5 if bits == 1 else 0.8,
                 "page rotation against an in-memory transpose of the same page")

    tcp = best_rate([r for r in e2e if r["kind"] == "tcp_copy"])
    s.put("tcp_copy_MBps", tcp, 1)
    s.put("tcp_copy_vs_memcpy", ratio(tcp, memcpy(15300)))
    for mode in MODES:
        # The image's streaming through scanimage; whole runs also hold
        # velmo's discovery, busy check and the job's close (a fixed 2 s wait).
        runs = {b: [r for r in e2e if r["kind"] == "same_bytes" and r["backend"] == b and r["mode"] == mode]
                for b in ("velmo", "test")}
        velmo, test = best_rate(runs["velmo"], True), best_rate(runs["test"], True)
        s.put(f"e2e_vs_test_backend_{mode}", ratio(velmo, test))
        s.put(f"e2e_whole_run_vs_test_backend_{mode}", ratio(best_rate(runs["velmo"]), best_rate(runs["test"])))
        s.target(f"e2e_vs_test_backend_{mode}", ">=", 1.0, "scanimage reading velmo against the SANE test backend")
        for dpi in RESOLUTIONS:
            rate = best_rate([r for r in e2e if r["kind"] == "scan" and r["mode"] == mode and r["dpi"] == dpi], True)
            if rate is not None:
                s.put(f"e2e_MBps_{mode}_{dpi}", rate, 1)
                s.put(f"e2e_vs_tcp_copy_{mode}_{dpi}", ratio(rate, tcp))

    worst = None
    for r in e2e:
        if r["kind"] != "peak_rss" or r.get("status") != 0:
            continue
        budget = r["memlimit"] + r["page_bytes"]
        over = r["peak_rss_kib"] * 1024 / budget
        s.put(f"peak_rss_MiB_{r['orientation'].lower()}", r["peak_rss_kib"] / 1024, 1)
        worst = over if worst is None else max(worst, over)
        allowance = 8 << 20
        bound = round((budget + allowance) / budget, 3)
    s.put("peak_rss_over_budget", worst)
    if worst is not None:
        s.target("peak_rss_over_budget", "<=", bound, "peak RSS against memlimit + one page (+ 8 MiB)")
    else:
        s.target("peak_rss_over_budget", "<=", 1.0, "peak RSS against memlimit + one page (+ 8 MiB)")

    summarize_waits(s, e2e)
    summarize_cleanup(s, bench, read_cleanup_quality(bench.raw))

    # A SIGINT ends scanimage with status 2 on purpose.
    failed = [r for r in e2e if not _ended_as_meant(r)]
    others = {}
    for exe, b in bench.entries:
        if b.get("bytes_per_second"):
            others[f"{exe}:{b['name']}"] = {
                "MBps": round(b["bytes_per_second"] / 1e6, 1),
                "vs_memcpy": round(b["bytes_per_second"] / 1e6 / memcpy(15300), 3) if memcpy(15300) else None,
            }
    return s, failed, others


def write_table(path, s, failed):
    with open(path, "w") as f:
        f.write("# Benchmark summary\n\nRatios against baselines of the same run.\n\n")
        f.write("| figure | value |\n|---|---|\n")
        for key, value in s.figures.items():
            f.write(f"| {key} | {value} |\n")
        f.write("\n## Targets\n\n| figure | target | value | status | short by |\n|---|---|---|---|---|\n")
        for t in s.targets:
            f.write(f"| {t['key']} | {t['target']} | {t.get('value', '')} | {t['status']} | "
                    f"{('x' + str(t['short_by'])) if 'short_by' in t else ''} |\n")
        write_wait_table(f, s)
        if s.missing:
            f.write("\nNot measured in this run: " + ", ".join(s.missing) + "\n")
        for r in failed:
            f.write(f"\nFailed: {json.dumps({k: v for k, v in r.items() if k != 'stderr'})}: "
                    f"{r.get('stderr', '').strip()[-200:]}\n")


def _ended_as_meant(record):
    """A cancel by SIGINT ends by its signal, a jammed batch with
    SANE_STATUS_JAMMED (6); everything else with 0."""
    if record["kind"] == "wait_cancel_sigint":
        return True
    return record.get("status", 0) == (6 if record["kind"] == "wait_jam" else 0)


def write_wait_table(f, s):
    f.write("\n## What a user waits for\n\nMedian milliseconds; required: the protocol's own waits "
            "found on the wire log of the same run plus the scanner's send time.\n\n"
            "| operation | whole | required | ours |\n|---|---|---|---|\n")
    for name, whole, required in s.wait_rows:
        cells = [f"{v:.0f}" if v is not None else "" for v in (whole, required)]
        ours = f"{whole - required:.0f}" if whole is not None and required is not None else ""
        f.write(f"| {name} | {cells[0]} | {cells[1]} | {ours} |\n")
    if s.wait_breakdown:
        f.write("\nRequired part of the colour page: " +
                ", ".join(f"{k} {v:g} ms" for k, v in s.wait_breakdown.items()) + "\n")


def write_wait_plot(path, s):
    """Per operation a bar of its whole time: the required part, then ours."""
    rows = [r for r in s.wait_rows if r[1] is not None and r[2] is not None]
    if not rows:
        return
    w, row_h, left, right = 900, 22, 330, 120
    h = 40 + row_h * len(rows) + 30
    top = max(max(whole, required) for _, whole, required in rows)
    scale = (w - left - right) / top
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" font-family="sans-serif" font-size="11">',
           '<text x="10" y="16" font-size="12">What a user waits for (ms, median): required by the protocol, '
           'and ours</text>']
    for i, (name, whole, required) in enumerate(rows):
        y = 30 + i * row_h
        req = min(required, whole)
        out.append(f'<text x="{left - 6}" y="{y + 14}" text-anchor="end">{name}</text>')
        out.append(f'<rect x="{left}" y="{y + 3}" width="{req * scale:.1f}" height="{row_h - 6}" fill="#9ecae1"/>')
        out.append(f'<rect x="{left + req * scale:.1f}" y="{y + 3}" width="{max(whole - req, 0) * scale:.1f}" '
                   f'height="{row_h - 6}" fill="#e6550d"/>')
        out.append(f'<text x="{left + whole * scale + 4:.1f}" y="{y + 14}">{whole:.0f} '
                   f'(ours {whole - required:.0f})</text>')
    y = h - 14
    out.append(f'<rect x="{left}" y="{y - 9}" width="10" height="10" fill="#9ecae1"/>'
               f'<text x="{left + 14}" y="{y}">required (protocol waits + scanner send time)</text>')
    out.append(f'<rect x="{left + 300}" y="{y - 9}" width="10" height="10" fill="#e6550d"/>'
               f'<text x="{left + 314}" y="{y}">ours</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def write_plot(path, s):
    """Throughput per mode and resolution (pipeline and end to end) against link rates, log scale."""
    groups = [(m, d) for m in MODES for d in RESOLUTIONS]
    series = [("pipeline_device_MBps", "#1f77b4", "pipeline (device data)"),
              ("e2e_MBps", "#ff7f0e", "scanimage end to end")]
    links = [("gigabit", GIGABIT_MBPS, "#2ca02c")]
    if "tcp_copy_MBps" in s.figures:
        links.append(("veth TCP copy", s.figures["tcp_copy_MBps"], "#d62728"))
    links.append(("100 Mbit", GIGABIT_MBPS / 10, "#9467bd"))
    values = [s.figures.get(f"{k}_{m}_{d}") for k, _, _ in series for m, d in groups]
    values = [v for v in values if v] + [v for _, v, _ in links]
    top = 10 ** math.ceil(math.log10(max(values)))
    bottom = 10 ** math.floor(math.log10(min(values)))
    w, h, left, base, plot_h = 900, 360, 60, 300, 260
    step = (w - left - 20) / len(groups)

    def y(v):
        return base - plot_h * (math.log10(v) - math.log10(bottom)) / (math.log10(top) - math.log10(bottom))

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" font-family="sans-serif" font-size="10">',
           f'<text x="{left}" y="14" font-size="12">MB/s per mode and resolution (log scale) against link rates</text>']
    decade = bottom
    while decade <= top:
        out.append(f'<line x1="{left}" x2="{w - 20}" y1="{y(decade):.1f}" y2="{y(decade):.1f}" stroke="#ddd"/>')
        out.append(f'<text x="{left - 4}" y="{y(decade) + 3:.1f}" text-anchor="end">{decade:g}</text>')
        decade *= 10
    bar = step / (len(series) + 1)
    for i, (m, d) in enumerate(groups):
        x0 = left + i * step
        for j, (key, colour, _) in enumerate(series):
            v = s.figures.get(f"{key}_{m}_{d}")
            if v:
                out.append(f'<rect x="{x0 + j * bar:.1f}" y="{y(v):.1f}" width="{bar:.1f}" '
                           f'height="{base - y(v):.1f}" fill="{colour}"/>')
        out.append(f'<text x="{x0 + step / 2:.1f}" y="{base + 12}" text-anchor="middle">{d}</text>')
        if d == RESOLUTIONS[0]:
            out.append(f'<text x="{x0 + step * len(RESOLUTIONS) / 2:.1f}" y="{base + 26}" text-anchor="middle">{m}</text>')
    for name, v, colour in links:
        out.append(f'<line x1="{left}" x2="{w - 20}" y1="{y(v):.1f}" y2="{y(v):.1f}" stroke="{colour}" stroke-dasharray="4 3"/>')
        out.append(f'<text x="{w - 22}" y="{y(v) - 3:.1f}" text-anchor="end" fill="{colour}">{name} {v:g}</text>')
    for j, (_, colour, label) in enumerate(series):
        out.append(f'<rect x="{left + j * 200}" y="{h - 14}" width="10" height="10" fill="{colour}"/>')
        out.append(f'<text x="{left + j * 200 + 14}" y="{h - 5}">{label}</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    raw, results = sys.argv[1], sys.argv[2]
    s, failed, others = summarize(Benchmarks(raw), read_e2e(raw))
    summary = dict(s.figures)
    summary["user_wait_ms"] = [{"operation": n, "whole": w, "required": q} for n, w, q in s.wait_rows]
    summary["targets"] = s.targets
    summary["missing"] = s.missing
    summary["benchmarks"] = others
    summary["gigabit_MBps"] = GIGABIT_MBPS
    with open(os.path.join(results, "summary.json"), "w") as f:
        json.dump(summary, f, indent=1)
    write_table(os.path.join(results, "summary.md"), s, failed)
    write_plot(os.path.join(results, "throughput.svg"), s)
    write_wait_plot(os.path.join(results, "user_wait.svg"), s)
    met = sum(t["status"] == "met" for t in s.targets)
    print(f"{len(s.figures)} figures, targets met {met} of {len(s.targets)}, "
          f"{len(s.missing)} not measured; see {results}/summary.md")


if __name__ == "__main__":
    main()
