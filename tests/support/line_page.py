#!/usr/bin/env python3
"""The Line page held against the capture log, for the terminal program's F3 page and the
Windows program's Line window, which show the same text.

Usage: line_page.py LOG CAPTURES TOTAL KEPT VERDICTS
  LOG       the capture log of the run
  CAPTURES  a folder of the page's text, one file a capture, each named by the number of
            the event (counted from 0 since the start) its selected entry (">") stands for
  TOTAL     the events the page counted when it paused; KEPT those it keeps
  VERDICTS  the Line view's verdicts as `ventra-tester --list verdicts` prints them: each
            verdict with the log's event it stands for ("NN" in a verdict: an address)

Every entry of every capture must be the log's event of that number: its verdict, address,
length and the bytes it shows; every kept event must be on some capture. Exit 0 when so.
"""
import csv, os, re, sys
log, captures, total, kept = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

# The verdicts by the log's event they stand for ("tx", "note echo"), each a pattern.
verdicts = {}
with open(sys.argv[5], newline="") as table:
    for row in csv.DictReader(table, delimiter="\t"):
        pattern = re.escape(row["verdict"]).replace("NN", r"\d\d")
        verdicts.setdefault(row["event"], []).append(pattern)
if not verdicts:
    sys.exit("no verdicts in %s" % sys.argv[5])

# The log's events of the line, in order, as the Line view numbers them: the lines of an
# event the verdicts name.
events = []
last_tx = None
for line in open(log, errors="replace"):
    body = line.split(" ", 1)[1].rstrip("\n") if " " in line else ""
    kind = next((k for k in verdicts if body.startswith(k + " ")), None)
    if kind is None:
        continue
    field = lambda key: (re.search(r" %s=(\S*)" % key, body) or [None, None])[1]
    hexes = re.search(r" hex=(.*?) text=", body)
    e = {"kind": kind, "addr": field("addr"), "check": field("check"), "line": body,
         "len": field("bytes") if kind in ("note echo", "note discarded") else field("len"),
         "hex": hexes.group(1).split() if hexes else None}
    if kind == "tx":
        last_tx = e["hex"]
    if kind == "note echo":
        e["hex"] = last_tx
    events.append(e)
if len(events) < total:
    sys.exit("the log has %d events, the page %d" % (len(events), total))

def shown_bytes(rest):
    out, i = [], 0
    while re.match(r"[0-9A-F]{2}$", rest[3 * i:3 * i + 2] or "x"):
        out.append(rest[3 * i:3 * i + 2])
        after = rest[3 * i + 2:3 * i + 4]
        if after[:1] == "+" or after in ("  ", " ", ""):
            break
        i += 1
    return out

seen, failures = set(), 0
for name in sorted(os.listdir(captures), key=int):
    lines = open(os.path.join(captures, name)).read().split("\n")
    entries = [(row, l) for row, l in enumerate(lines) if re.match(r"^[ >]\d\d:\d\d:\d\d\.\d{3} ", l)]
    chosen = [row for row, l in entries if l.startswith(">")]
    if len(chosen) != 1:
        sys.exit("capture %s: %d selected entries" % (name, len(chosen)))
    for row, l in entries:
        n = int(name) + row - chosen[0]
        e = events[n]
        verdict = l[22:33].strip()
        ok = any(re.fullmatch(p, verdict) for p in verdicts[e["kind"]])
        if e["kind"] == "rx":
            ok = ok and verdict.endswith("BAD") == (e["check"] != "ok")
        if e["addr"] is not None:
            ok = ok and l[34:36] == e["addr"]
        if e["len"] is not None:
            ok = ok and l[39:43].strip() == e["len"]
        got = shown_bytes(l[44:])
        if e["hex"] is not None:
            ok = ok and got == e["hex"][:len(got)] and (len(got) > 0 or len(e["hex"]) == 0)
        if not ok:
            failures += 1
            print("event %d: %s\n  page: %s" % (n, e["line"][:150], l))
        seen.add(n)
missing = sorted(set(range(total - kept, total)) - seen)
if missing:
    sys.exit("events never on the page: %s" % missing[:10])
print("%d events compared, %s" % (len(seen), "all equal" if not failures else "%d differ" % failures))
sys.exit(1 if failures else 0)
