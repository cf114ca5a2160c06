#!/usr/bin/env python3
"""The figures of field reports of one session read from several sources, compared.

Usage: report_figures.py NAME=REPORT.html ...

Each report's per-address table is read by its columns' keys (the headings' data-key, the
summary lines' keys). Within each report the "All" row must be the sum of its addresses;
across the reports every count must agree, but for the last exchange, which one source may
have seen end and another not (the tester stops with a request out). Reply times are not
compared: each source measures them at its own end of the line.
"""
import sys
from html.parser import HTMLParser

# What the last exchange may change: one request, reply, time-out, refusal, echo or bad check
# byte, and the bytes around one reply (up to 8 before it and 8 after it, as the faults make).
SLACK = {"discarded": 16}


class StatsTable(HTMLParser):
    def __init__(self):
        super().__init__()
        self.depth = 0  # inside the first table of class "stats"
        self.done = False
        self.keys, self.rows, self.row, self.cell = [], {}, None, None
        self.body = False  # in the table's body: the rows of figures

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if self.done:
            return
        if tag == "table" and "stats" in (a.get("class") or "").split():
            self.depth = 1
            return
        if not self.depth:
            return
        if tag == "table":
            self.depth += 1
        if tag == "th" and a.get("data-key"):
            self.keys.append(a["data-key"])
        if tag == "tbody":
            self.body = True
        if tag == "tr" and self.body:
            self.row = []
        if tag in ("th", "td") and self.row is not None:
            self.cell = ""

    def handle_endtag(self, tag):
        if not self.depth or self.done:
            return
        if tag in ("th", "td") and self.cell is not None and self.row is not None:
            self.row.append(self.cell.strip())
            self.cell = None
        if tag == "tr" and self.row:
            if len(self.row) > 1 and self.row[0]:
                self.rows[self.row[0]] = dict(zip(self.keys, self.row[1:]))
            self.row = None
        if tag == "table":
            self.depth -= 1
            self.done = self.depth == 0

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def figures(path):
    table = StatsTable()
    with open(path, encoding="utf-8") as f:
        table.feed(f.read())
    rows = {}
    for name, cells in table.rows.items():
        rows[name] = {k: int(v.replace(",", "")) for k, v in cells.items() if not k.endswith("-ms") and v != "-"}
    return rows


def main():
    reports = dict(arg.split("=", 1) for arg in sys.argv[1:])
    read = {name: figures(path) for name, path in reports.items()}
    faults = []
    for name, rows in read.items():
        if "All" not in rows or len(rows) < 2:
            faults.append(f"{name}: no per-address table ({sorted(rows)})")
            continue
        for key, total in rows["All"].items():
            summed = sum(r.get(key, 0) for a, r in rows.items() if a != "All")
            if summed != total:
                faults.append(f"{name}: All {key}={total}, its addresses add up to {summed}")
    names = list(read)
    for other in names[1:]:
        first = names[0]
        for address, row in read[first].items():
            there = read[other].get(address)
            if there is None:
                faults.append(f"address {address}: in {first}, not in {other}")
                continue
            for key, value in row.items():
                if key not in there:
                    continue
                if abs(there[key] - value) > SLACK.get(key, 1):
                    faults.append(f"address {address} {key}: {first} {value}, {other} {there[key]}")
    for name, rows in read.items():
        print(name, " ".join(f"{k}={v}" for k, v in sorted(rows.get("All", {}).items())))
    if faults:
        print("\n".join(faults), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
