#!/usr/bin/env python3
"""The field report and the CSV export of large captures: time and peak memory. Figures only,
never a failure: a slow or busy machine gives other times.

Usage: report_bench.py TESTER [SIZE_MB[:EXCHANGES_PER_RUN] ...]   (default 49:45 200 1024 2048)

Each capture is made here, in a temporary folder, and removed after (one at a time: 2 GB of
disk at most): a tester's capture log of runs appended one after the other (20,000
exchanges each, or as many as the size asks: 49:45 is 1,650 short runs in 49 MB, every run
with its summary),
Current Volume polled at two addresses with a time-out, a bad check byte, an echo and
discarded bytes now and then, and the line going down and up. Each program run is measured
alone: wall time, and the peak resident memory of the process (GNU time, or getrusage of the child).
"""
import os
import resource
import subprocess
import sys
import tempfile
import time


def framed(body, bad=False):
    check = (-sum(body)) & 0x7F
    return body + bytes([(check + (1 if bad else 0)) & 0x7F])


def hexed(data):
    return " ".join("%02X" % b for b in data)


def texted(data):
    return "".join("\\" + chr(b) if b in (0x22, 0x5C) else chr(b) if 0x20 <= b < 0x7F else "\\x%02X" % b for b in data)


def write_capture(path, megabytes, per_run=20000):
    requests, replies = {}, {}
    for address in (3, 13):
        for pump in range(16):
            body = (":%02dV" % address + "".join(" %02d%d" % (pump, h) for h in range(8))).encode() + b"\x04"
            request = framed(body)
            requests[address, pump] = "len=%d hex=%s text=\"%s\"" % (len(request), hexed(request), texted(request))
            reply = framed((":%02dV%02dFI" % (address, pump)).encode() +
                           b"".join(b"I%10.2f " % (pump * 10 + h + 0.25) for h in range(8)) + b"\x04")
            bad = reply[:-1] + bytes([(reply[-1] + 1) & 0x7F])
            replies[address, pump] = ["len=%d hex=%s text=\"%s\"" % (len(r), hexed(r), texted(r)) for r in (reply, bad)]
    target = megabytes * 1024 * 1024
    written, run = 0, 0
    with open(path, "w") as out:
        while written < target:
            run += 1
            lines = ["0.000000 note start program=ventra-tester version=4.00 time=2026-12-15T08:%02d:00+01:00 com=1 "
                     "path=/dev/ttyUSB0 baud=9600 parity=N data-bits=8 stop-bits=1 device=3 function=current-volume "
                     "sequence-numbers=no" % (run % 60)]
            t, counts = 0.5, {"requests": 0, "replies": 0, "timeouts": 0, "check-bad": 0, "echoes": 0}
            size = len(lines[0])
            for i in range(per_run):
                if i % 100 == 0 and written + size > target:
                    break  # the last run is cut to the size asked, with its summary
                address, pump = (3 if i % 32 < 16 else 13), i % 16
                t += 0.17
                size += 220 + len(requests[address, pump]) + len(replies[address, pump][0])
                lines.append("%.6f tx addr=%02d cmd=V seq=- %s" % (t, address, requests[address, pump]))
                counts["requests"] += 1
                if i % 97 == 5:
                    lines.append("%.6f note echo addr=%02d bytes=38" % (t + 0.04, address))
                    counts["echoes"] += 1
                if i % 53 == 7:
                    lines.append("%.6f note discarded bytes=6" % (t + 0.05))
                if i % 41 == 3:
                    t += 1.0
                    lines.append("%.6f timeout addr=%02d cmd=V len=0 hex= text=\"\"" % (t, address))
                    counts["timeouts"] += 1
                    continue
                bad = i % 211 == 9
                lines.append("%.6f rx addr=%02d cmd=V %s check=%s reply-ms=%d" %
                             (t + 0.16, address, replies[address, pump][bad], "bad" if bad else "ok", 150 + i % 40))
                counts["replies"] += 1
                counts["check-bad"] += bad
                if i % 5000 == 4999:
                    lines.append("%.6f note line-down path=/dev/ttyUSB0" % (t + 0.2))
                    t += 12
                    lines.append("%.6f note line-up path=/dev/ttyUSB0" % t)
            lines.append("%.6f summary requests=%d replies=%d timeouts=%d check-bad=%d echoes=%d" %
                         (t + 1, counts["requests"], counts["replies"], counts["timeouts"], counts["check-bad"],
                          counts["echoes"]))
            text = "\n".join(lines) + "\n"
            out.write(text)
            written += len(text)
    return os.path.getsize(path), run


def measured(command):
    """Wall seconds and peak resident MB of one run; each run in a process of its own. GNU time
    where it is: a child's peak taken by getrusage here also counts the pages of the Python that
    forked it, before the program ran."""
    if os.access("/usr/bin/time", os.X_OK):
        result = subprocess.run(["/usr/bin/time", "-f", "%x %e %M", *command], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        status, seconds, kilobytes = result.stderr.strip().splitlines()[-1].split()
        return int(status), float(seconds), int(kilobytes) / 1024
    probe = ("import resource,subprocess,sys,time;s=time.monotonic();"
             "r=subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,stderr=subprocess.PIPE);"
             "e=time.monotonic()-s;m=resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss;"
             "print(r.returncode,e,m)")
    result = subprocess.run([sys.executable, "-c", probe, *command], capture_output=True, text=True)
    status, seconds, kilobytes = result.stdout.split()
    return int(status), float(seconds), int(kilobytes) / 1024


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    tester = sys.argv[1]
    sizes = [tuple(int(n) for n in s.split(":")) for s in sys.argv[2:]] or [(49, 45), (200,), (1024,), (2048,)]
    print("%8s %6s %10s %10s %9s %10s %9s %10s" % ("capture", "runs", "make", "report s", "report MB", "page KB",
                                                  "csv s", "csv MB"))
    with tempfile.TemporaryDirectory(prefix="ventra-report-bench-") as work:
        for size in sizes:
            log = os.path.join(work, "site-%d.log" % size[0])
            started = time.monotonic()
            actual, runs = write_capture(log, *size)
            made = time.monotonic() - started
            page, table = os.path.join(work, "site.html"), os.path.join(work, "site.csv")
            status, report_seconds, report_mb = measured([tester, "--report", log, "-o", page])
            page_kb = os.path.getsize(page) / 1024 if status == 0 else float("nan")
            status_csv, csv_seconds, csv_mb = measured([tester, "--csv", log, "-o", table])
            print("%6.0fMB %6d %9.1fs %9.1fs %9.1f %10.0f %8.1fs %10.1f%s" %
                  (actual / 1048576, runs, made, report_seconds, report_mb, page_kb, csv_seconds, csv_mb,
                   "" if status == status_csv == 0 else "  (exit status %d, %d)" % (status, status_csv)))
            os.remove(log)
    return 0


if __name__ == "__main__":
    sys.exit(main())
