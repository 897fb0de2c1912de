#!/usr/bin/env python3
"""Writes docs/reliability.md (to stdout) from the results that
scripts/reliability-report.sh leaves in its output folder:
fault_matrix.jsonl, soak.jsonl, valgrind.jsonl, fuzz.jsonl.
Usage: report.py RESULTS-DIR"""
import datetime
import json
import os
import sys


def load(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip().startswith("{")]


def verdict(failures):
    return "passed" if not failures else "FAILED: " + "; ".join(failures)


def main():
    folder = sys.argv[1]
    faults = load(folder, "fault_matrix.jsonl")
    soak = load(folder, "soak.jsonl")
    valgrind = load(folder, "valgrind.jsonl")
    fuzz = load(folder, "fuzz.jsonl")
    w = sys.stdout.write
    w("# Reliability\n\n")
    w("How velmo behaves under faults, bad input and load, measured. This file is\n"
      "written by `scripts/reliability-report.sh` (as root); do not edit it by hand.\n"
      f"Last run: {datetime.date.today().isoformat()}.\n\n")
    w("## In every test run\n\n"
      "`scripts/test.sh` (what `.ci/run` runs) builds and runs the unit, USB-bed,\n"
      "network-bed and front-end suites plain and under ASan + UBSan, and every\n"
      "suite but the front-end one under ThreadSanitizer (tests/tsan.supp names\n"
      "the libraries it covers; none is velmo's). The fuzz targets replay their\n"
      "seed corpora with deterministic mutations, and short versions of the\n"
      "fault matrix and the soak run in the network bed (ctest -R reliability).\n"
      "The fuzz preset is built with clang and every target runs for 20 s from\n"
      "its seed corpus (a crash fails the run).\n\n")

    w("## Fault matrix\n\n"
      "Each case in a network bed of its own, with one virtual scanner scripted\n"
      "with the fault (the USB unplug on the USB bed); a front end scans through\n"
      "Debian's dll loader (`tests/reliability/fault_matrix.py`). Each case checks\n"
      "the SANE status the front end gets, the commands sent after the fault and\n"
      "that the next scan from the same scanner gives the chart byte for byte.\n"
      "The scanners of the dropped links keep their job until its close-job\n"
      "reaches them: the driver sends it over a fresh connection, so the next\n"
      "scan works at once. The cancels come at seeded random points of the page,\n"
      "between reads or from a SIGALRM handler while `sane_read` blocks on a\n"
      "slowly streaming scanner; each is followed by the second `sane_cancel`\n"
      "that closes the job.\n\n")
    if faults:
        w("| case | statuses the front end got | after the fault | result |\n|---|---|---|---|\n")
        for f in faults:
            if "statuses" in f:
                after = ", ".join(dict.fromkeys(c for c in f["after_fault"] if c)) or "-"
                w(f"| {f['case']} | {', '.join(f['statuses'])} | {after} | {verdict(f['failures'])} |\n")
            else:
                w(f"| {f['case']} | {f['cancelled']} cancelled, the rest complete | "
                  f"{f['cancel_commands']} cancel, {f['close_commands']} close-job commands | "
                  f"{verdict(f['failures'])} |\n")
        w(f"\n{len(faults)} cases, {sum(1 for f in faults if not f['failures'])} passed.\n\n")
    else:
        w("Not run.\n\n")

    w("## Many scanners and front ends on one host\n"
      "\n"
      "Only one socket on a host can hold UDP port 53550, and every velmo process\n"
      "needs it for a moment: discovery (about a second, every interface at once)\n"
      "and the status request (until the answer, 3 seconds at most). A process\n"
      "that finds the port taken waits for it (up to 3 seconds, one exchange) and\n"
      "logs the wait, and then asks from a port of its own (see the next\n"
      "section). `frontend.many_scanners` lists an office of twelve scanners on one\n"
      "subnet and starts twelve scanimage processes at once, each scanning its own\n"
      "scanner, in two rounds: every page arrives whole. The status request\n"
      "ignores datagrams that are not the asked scanner's answer, so a flood of\n"
      "junk neither hides the scanner nor counts as an answer (network bed,\n"
      "`StatusPort.AFloodOfOtherDatagrams…`).\n"
      "\n")
    w("## A neighbour on the host or on the network\n"
      "\n"
      "velmo runs as root under saned and as every desktop user on shared\n"
      "machines. Each hole below let another user of the host or another machine\n"
      "of the network stop, mislead or read someone else's scan; each rule is a\n"
      "test in every run.\n"
      "\n"
      "**Another user holds UDP port 53550.** Any local user could bind the port\n"
      "first: held on every address, discovery listed nothing after 20 s and\n"
      "`sane_open` failed; held on 127.0.0.1, every `sane_start` failed after 40 s.\n"
      "Rule: the port is waited for at most one exchange's time, 3 s (the longest\n"
      "a status request or discovery holds it); then the request goes out from a\n"
      "port of velmo's own, later requests of the process try the port first but\n"
      "do not wait for it again until it was free once more, and the trace says\n"
      "so once. It protects listing and scanning from a program that holds the\n"
      "port, and two velmo processes of one user never wait on each other for\n"
      "longer than those 3 s. Limit: scanners that answer to the sender's port\n"
      "are heard on velmo's own port; a scanner that answers only to port 53550\n"
      "is not heard while another program holds it, which is why 53550 is always\n"
      "tried first. The virtual scanner answers the sender, so the tests show the\n"
      "fallback works, not how a given real scanner answers.\n"
      "Tests: `frontend.neighbours` (scanimage lists and scans, the page exact,\n"
      "while user nobody holds the port on 0.0.0.0 and on 127.0.0.1, each within\n"
      "a few seconds of its time without; two processes of one user listing and\n"
      "scanning at once), `StatusPort.WaitsBrieflyForAHeldPortThenUsesOneOfItsOwn`,\n"
      "`Discovery.APortHeldForGoodIsGivenUpForOneOfItsOwn`.\n"
      "\n"
      "**A forged status answer.** An answer was matched by its source address\n"
      "and byte 4 only, so a datagram that claimed the scanner's address made\n"
      "velmo report a paper jam or a busy scanner. Rule: a status answer counts\n"
      "only from the scanner's address and port, with 0x20 at byte 4 and the\n"
      "request's tick count echoed at bytes 8 to 11; every other datagram is\n"
      "dropped and counted in the trace, never read as a state. A scanner that\n"
      "does not echo the tick count is named with `no_tick_echo ADDRESS` in\n"
      "velmo.conf and is then checked by address and port only. It protects\n"
      "against blind forgery: a host that does not see the request has to hit the\n"
      "moment and 32 bits of the tick count. Limit: the tick count is the host's\n"
      "millisecond clock and every discovery broadcast shows it, so a host on the\n"
      "same link that sees the requests (or guesses from a broadcast) can still\n"
      "forge an answer; UDP source addresses are not authenticated.\n"
      "Tests: `StatusPort.ForgedAnswersAreDroppedAndCountedNeverBelieved` (a\n"
      "third host of the bed sends jam answers as the scanner's address and port,\n"
      "from another port and as itself), `StatusPort.TheEchoCheckIsOffOnlyForTheScannersNamedSo`,\n"
      "`StatusReply.TakesOnlyTheScannersAnswerToThisRequest`, `frontend.neighbours`\n"
      "(a scanner that does not echo is listed only once velmo.conf names it),\n"
      "and the `net_reply_fuzz` target, which judges every input as a status\n"
      "answer too.\n"
      "\n"
      "**A scanner's place in the list.** The configured and the default address\n"
      "were found in the device names by substring, and a name containing \"USB\"\n"
      "counted as a USB scanner: with 10.77.0.11 configured, a peer at 10.77.0.111\n"
      "(or one whose model text spelled the address or \"USB\") sorted first, and\n"
      "front ends that take the first device scanned to it and wrote it as the\n"
      "default. Rule: both addresses are parsed and compared as IPv4 numbers with\n"
      "the device's own address, and USB is decided by the device's link type\n"
      "(its record looked up by name, since the sort moves the SANE records\n"
      "only). Limit: a machine that takes over the scanner's address on the\n"
      "network itself is not told apart.\n"
      "Test: `DeviceList.ConfiguredAndDefaultScannersFollowTheUsbOnes`.\n"
      "\n"
      "**Peer text in the trace.** Model names and datagram text from the network\n"
      "went into the trace with escape sequences intact, and a terminal that\n"
      "shows the trace ran them. Rule: all text from a peer is made printable\n"
      "before it reaches the trace: printable ASCII kept, a backslash doubled,\n"
      "every other byte written as \\xHH, at most 80 bytes and \"...\" after a text\n"
      "cut there; one helper in transport/common serves the backend and the\n"
      "plug-ins. Limit: the text shown is still what the peer chose (any\n"
      "printable model text); the SANE list keeps showing a model's non-printable\n"
      "bytes as \"_\".\n"
      "Tests: `PeerText.*`, `frontend.neighbours` (a model text with terminal\n"
      "escapes leaves no control byte in the trace).\n"
      "\n")
    w("## What other users, a full disk and a hostile peer can reach\n"
      "\n"
      "Each case is a test in every run.\n"
      "\n"
      "| case | what the driver does | test |\n"
      "|---|---|---|\n"
      "| raw page file on a full disk | the page is lost with an I/O error, never delivered as complete | "
      "`StagedPage.ARawPageThatCouldNotBeWrittenIsLost`, `frontend.feeder` (64 KiB tmpfs) |\n"
      "| two scans of one user staging at once | each scan has page files of its own (process id and "
      "counter), created 0600 with O_EXCL and O_NOFOLLOW, removed once served; files of processes "
      "that no longer run are removed | `StagedPage.AWholePageIsTurnedServedAndLeavesNoFile`, "
      "`PageFileLayer.*`, `frontend.feeder` |\n"
      "| another user's file or a hard link at /tmp/sane_trace | not used; one line on stderr says why | "
      "`TraceFile.OnlyTheUsersOwnFileOfOneLinkIsUsed`, `TraceFile.ARefusedFileIsExplainedOnceOnStderr` |\n"
      "| VELMO_ROOT pointing at a tree others can change | ignored, with one line on stderr | "
      "`SystemPath.OnlyATreeOthersCannotChangeIsUsed`, `SystemPath.AnIgnoredTreeIsNamedOnceOnStderr` |\n"
      "| the USB raw dump | written only while tracing, never through a link | "
      "`OpenClose.RawDumpOnlyWhileTracingAndNeverThroughAHardLink` |\n"
      "| a peer's model text with terminal escapes and a planted address | printable text only; the "
      "default line takes the opened device's address | "
      "`HostileModelText.ListsPrintableNamesAndDefaultsToTheDevicesAddress` |\n"
      "| twelve scanners on one subnet | every one listed and opened (lists grow to 256) | "
      "`DeviceList.EveryScannerFoundIsListedAndOpens`, `frontend.many_scanners` |\n"
      "\n")
    w("## Soak\n\n")
    if soak:
        s = soak[-1]
        w("A duplex feeder batch (\"ARDF(Top to Top)\", every fifth sheet Landscape),\n"
          "grey 300 dpi, 140 x 140 mm, every page compared with the chart; then\n"
          "sane_open/sane_close and sane_init/sane_exit cycles (`tests/reliability/soak.py`).\n\n")
        w("| figure | value |\n|---|---|\n")
        for key, value in s.items():
            if key != "failures":
                w(f"| {key} | {value} |\n")
        w(f"\nResult: {verdict(s['failures'])}.\n\n")
    else:
        w("Not run.\n\n")

    w("## valgrind memcheck\n\n")
    if valgrind:
        w("One scan of each kind through scanimage under memcheck (definite and\n"
          "indirect leaks count as errors; `tests/reliability/valgrind.supp`).\n\n"
          "| scan | exit status | errors | bytes |\n|---|---|---|---|\n")
        for v in valgrind:
            w(f"| {v['scan']} | {v['status']} | {v['errors']} | {v['bytes']} |\n")
        w(f"\n{sum(1 for v in valgrind if v['status'] == 0 and v['errors'] == 0)} of {len(valgrind)} clean.\n\n")
    else:
        w("Not run.\n\n")

    w("## Fuzzing\n\n")
    if fuzz:
        w("libFuzzer (clang preset `fuzz`, ASan + UBSan), each target from its seed corpus.\n\n"
          "| target | seconds | executions | coverage | corpus | crashes |\n|---|---|---|---|---|---|\n")
        for f in fuzz:
            w(f"| {f['target']} | {f['seconds']} | {f['executions']} | {f['coverage']} | "
              f"{f['corpus']} | {f['crashes']} |\n")
        w(f"\n{sum(f['executions'] for f in fuzz)} executions in all, "
          f"{sum(f['crashes'] for f in fuzz)} crashes.\n")
    else:
        w("Not run.\n")


if __name__ == "__main__":
    main()
