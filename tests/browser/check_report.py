#!/usr/bin/env python3
"""The field report of real captures, in Chromium's headless shell, and the CSV read back.

Usage: check_report.py --tester T --browser B --work DIR [--artifacts DIR] LOG TRACE APPENDED COMMON

For each report: no console message (a script error, a blocked load, a violation of the
page's Content-Security-Policy), a screenshot that is not blank (desktop and phone widths),
a PDF print, every SVG well-formed XML, no reference to anything outside the page, and the
figures of every session's table equal to its summary lines, read by column name. Where
the pictures are looked at: a copy of the page measures itself in the browser at 1280 and
390 px (no chart's label outside its chart or over another, chart text at least 10 CSS px,
nothing wider than the screen but inside a box that scrolls), every page of the PDF
but the last is at least a quarter full, read from the pages' drawing operators, and the
first holds the session's heading, the facts and the table per address (its marked content).
The common site (COMMON: 6 pumps, hang-ups, the operator at the menu, a hand-made request):
its verdict, per-pump table and events held to the log by key. A log of hostile bytes shows them as text; a log cut
inside a line names it; a log of no exchange says so; what is no capture is refused with
exit status 2. The CSV of the log: one row per request, its outcomes counting what the
summary counts.
"""
import argparse
import csv
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib
from html.parser import HTMLParser

FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


class Browser:
    def __init__(self, path, work):
        self.path = path
        self.work = work

    def run(self, page, *options):
        profile = tempfile.mkdtemp(prefix="profile-", dir=self.work)
        command = [self.path, *FLAGS, "--user-data-dir=" + profile, *options, "file://" + page]
        result = subprocess.run(command, capture_output=True, timeout=180)
        shutil.rmtree(profile, ignore_errors=True)
        console = [line for line in result.stderr.decode(errors="replace").splitlines() if ":CONSOLE" in line]
        for line in console:
            fail("%s: a console message: %s" % (os.path.basename(page), line))
        return result


# ---- The page as a tree -----------------------------------------------------------------------

class Node:
    def __init__(self, tag, attributes, parent):
        self.tag, self.attributes, self.parent, self.children = tag, dict(attributes), parent, []

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def all(self, tag=None, cls=None):
        for c in self.children:
            if isinstance(c, Node):
                if (tag is None or c.tag == tag) and (cls is None or cls in c.attributes.get("class", "").split()):
                    yield c
                yield from c.all(tag, cls)


class TreeBuilder(HTMLParser):
    VOID = {"meta", "br", "link", "img", "input", "hr"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", [], None)
        self.at = self.root

    def handle_starttag(self, tag, attributes):
        node = Node(tag, attributes, self.at)
        self.at.children.append(node)
        if tag not in self.VOID:
            self.at = node

    def handle_startendtag(self, tag, attributes):
        self.at.children.append(Node(tag, attributes, self.at))

    def handle_endtag(self, tag):
        node = self.at
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.at = node.parent

    def handle_data(self, data):
        self.at.children.append(data)


def tree_of(text):
    builder = TreeBuilder()
    builder.feed(text)
    builder.close()
    return builder.root


def table_columns(table):
    """The names of a table's columns: a heading that spans columns gives way to the row below it."""
    return [name for name, _ in table_headings(table)]


def table_headings(table):
    """Each column's name and its key in the summary lines (its heading's data-key), in order."""
    rows = [r for r in table.all("tr") if r.parent.tag == "thead"]
    headings, below = [], list(rows[1].all("th")) if len(rows) > 1 else []
    for cell in rows[0].all("th"):
        span = int(cell.attributes.get("colspan", "1"))
        if span > 1:
            headings += [(c.text().strip(), c.attributes.get("data-key")) for c in below[:span]]
            below = below[span:]
        else:
            headings.append((cell.text().strip(), cell.attributes.get("data-key")))
    return headings


def table_rows(table):
    names = table_columns(table)
    rows = {}
    for row in table.all("tr"):
        if row.parent.tag != "tbody":
            continue
        cells = [c.text().strip() for c in row.children if isinstance(c, Node) and c.tag in ("th", "td")]
        rows[cells[0]] = dict(zip(names, cells))
    return rows


# ---- The captures ------------------------------------------------------------------------------

def fields_of(line):
    return dict(part.split("=", 1) for part in line.split()[2:] if "=" in part)


def sessions_of(path):
    """Each run of a log: its summary lines, overall ("All") and per address."""
    sessions = []
    with open(path, "rb") as f:
        for raw in f:
            line = raw.decode("latin-1").rstrip("\n")
            words = line.split()
            if len(words) > 2 and words[1] == "note" and words[2] == "start":
                sessions.append({})
            elif len(words) > 1 and words[1] == "summary" and sessions:
                fields = fields_of(line)
                sessions[-1][fields.get("addr", "All")] = fields
    return sessions


def check_tables(name, dom, log):
    """Every session's table against its summary lines, newest session first on the page."""
    summaries = sessions_of(log)
    sections = list(dom.all("section", "session"))
    if len(sections) != len(summaries):
        fail("%s: %d sections for %d runs of the log" % (name, len(sections), len(summaries)))
        return
    checked = 0
    for section, summary in zip(sections, reversed(summaries)):
        tables = list(section.all("table", "stats"))
        if len(tables) != 1:
            fail("%s: %s has %d statistics tables" % (name, section.attributes.get("id"), len(tables)))
            continue
        rows = table_rows(tables[0])
        # The columns by their keys in the summary lines, as the table's headings give them.
        columns = [(heading, key) for heading, key in table_headings(tables[0]) if key]
        if len(columns) < 9:
            fail("%s: the statistics table names the summary's keys of %d columns" % (name, len(columns)))
        for address, fields in summary.items():
            head = address if address == "All" else "%02d" % int(address)
            if head not in rows:
                fail("%s: no row %s in %s" % (name, head, section.attributes.get("id")))
                continue
            for column, key in columns:
                if key not in fields:
                    continue
                shown = rows[head].get(column, "?").replace(",", "")
                if shown != fields[key]:
                    fail("%s: %s row %s column %s shows %s, the summary %s" %
                         (name, section.attributes.get("id"), head, column, shown, fields[key]))
                checked += 1
    return checked


# ---- The common site --------------------------------------------------------------------------

# The operator's actions the common site's run made (the notes its log holds for them).
COMMON_ACTIONS = ("start", "start-serial-port", "function", "bank-increment")


def log_counts(path):
    """What the log says, by key: per address its requests (tx), good replies, refusals,
    time-outs and bad check bytes, and the notes by their first word."""
    counts, notes, hand, last_hand = {}, {}, {"requests": 0, "check-bad": 0}, False
    with open(path, "rb") as f:
        for raw in f:
            words = raw.decode("latin-1").split()
            if len(words) < 3:
                continue
            if words[1] == "note":
                word = words[2].split("=")[0]
                notes[word] = notes.get(word, 0) + 1
                continue
            fields = fields_of(" ".join(words))
            if words[1] not in ("tx", "rx", "timeout") or "addr" not in fields:
                continue
            a = counts.setdefault(fields["addr"], {k: 0 for k in ("tx", "requests", "good", "refused", "timeouts",
                                                                   "check-bad")})
            if words[1] == "tx":
                a["tx"] += 1
                last_hand = notes.get("hand-made", 0) > hand["requests"]
                hand["requests"] += last_hand
                continue
            a["requests"] += 1
            if words[1] == "timeout":
                a["timeouts"] += 1
            elif fields.get("check") == "bad":
                a["check-bad"] += 1
                hand["check-bad"] += last_hand
            elif fields.get("refused") == "1":
                a["refused"] += 1
            else:
                a["good"] += 1
    return counts, notes, hand


def check_common(dom, log, pumps):
    """The common site's verdict, per-pump table and events against its log, by key."""
    counts, notes, hand = log_counts(log)
    section = next(dom.all("section", "session"))
    verdict = " ".join(next(section.all("div", "verdict")).text().split())
    summary = {address: fields for address, fields in sessions_of(log)[-1].items() if address != "All"}
    for address, fields in summary.items():
        good = counts[address]["good"]
        want = "%s gave a good reply to %.1f %% of %s requests (%d)" % (
            address, 100.0 * good / int(fields["requests"]), "{:,}".format(int(fields["requests"])), good)
        if want not in verdict:
            fail("common: the verdict does not say %r: %s" % (want, verdict))
    refused = "P# %02d-16 at 00 refused every request" % (pumps + 1)
    downs = notes.get("line-down", 0)
    for want in (refused, "%d line-down" % downs):
        if want not in verdict:
            fail("common: the verdict does not say %r: %s" % (want, verdict))
    # The per-pump table: its columns' sums are the log's, pumps beyond the device's never good.
    table = next(section.all("table", "pumps"))
    keys = [c.attributes.get("data-key") for c in table.all("th") if c.attributes.get("data-key")]
    totals = {k: 0 for k in keys}
    for row in table.all("tr"):
        if row.parent.tag != "tbody":
            continue
        heads = [c.text() for c in row.children if isinstance(c, Node) and c.tag == "th"]
        cells = dict(zip(keys, (int(c.text().replace(",", "")) for c in row.all("td"))))
        for k in keys:
            totals[k] += cells[k]
        number = int(heads[1][3:]) if heads[1].startswith("P# ") else 0
        if number > pumps and cells["good"]:
            fail("common: %s at %s has %d good replies, the device has %d pumps" % (heads[1], heads[0],
                                                                                   cells["good"], pumps))
    want = {k: sum(a[k] for a in counts.values()) for k in keys}
    if totals != want:
        fail("common: the per-pump table sums to %s, the log %s" % (totals, want))
    # The events: every line-down, bad check byte, hand-made request and operator's action.
    kinds = {}
    for row in section.all("tr"):
        kind = row.attributes.get("data-kind")
        if kind:
            kinds[kind] = kinds.get(kind, 0) + 1
    want = {"line-down": downs, "check-bad": want["check-bad"] - hand["check-bad"],
            "hand-made": notes.get("hand-made", 0), "operator": sum(notes.get(w, 0) for w in COMMON_ACTIONS)}
    got = {k: kinds.get(k, 0) for k in want}
    if got != want or not want["hand-made"] or not want["line-down"]:
        fail("common: events by kind %s, the log %s" % (got, want))
    print("common: verdict, per-pump table (%s) and events (%s) as the log says" % (totals, got))


# ---- A screenshot ------------------------------------------------------------------------------

def png_pixels(path):
    """Width, height and the rows of an 8-bit RGB or RGBA PNG, unfiltered."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = header[:4]
    if depth != 8 or colour not in (2, 6):
        raise ValueError("PNG of depth %d colour type %d" % (depth, colour))
    channels = 3 if colour == 2 else 4
    raw, stride, rows, previous = zlib.decompress(idat), width * channels, [], bytearray(width * channels)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def check_not_blank(name, path):
    width, height, channels, rows = png_pixels(path)
    inked, shades = 0, set()
    for row in rows[::4]:
        for x in range(0, width * channels, channels * 4):
            r, g, b = row[x], row[x + 1], row[x + 2]
            shades.add((r + g + b) // 48)
            if r + g + b < 600:
                inked += 1
    share = inked / max(1, (height // 4) * (width // 4))
    if share < 0.01 or len(shades) < 4:
        fail("%s: the screenshot is blank (%.2f %% inked, %d shades)" % (name, share * 100, len(shades)))
    return share


# ---- The page measured in the browser --------------------------------------------------------

# Run in a copy of the page (the page itself allows no script): every problem as a line of
# a <pre id="measured">.
MEASURE = """<script>(function () {
  var out = [], vw = document.documentElement.clientWidth;
  function inside(b, box) { return b.left >= box.left - 1 && b.right <= box.right + 1 &&
                                   b.top >= box.top - 1 && b.bottom <= box.bottom + 1; }
  document.querySelectorAll('svg.chart').forEach(function (svg) {
    var box = svg.getBoundingClientRect(), scale = box.width / svg.viewBox.baseVal.width;
    var texts = Array.prototype.map.call(svg.querySelectorAll('text'), function (t) {
      return [t, t.getBoundingClientRect()]; });
    texts.forEach(function (a, i) {
      var size = parseFloat(getComputedStyle(a[0]).fontSize) * scale;
      if (!inside(a[1], box)) out.push(svg.id + ': the label "' + a[0].textContent + '" is outside its chart');
      if (size < 9.95) out.push(svg.id + ': the label "' + a[0].textContent + '" is ' + size.toFixed(1) + ' px');
      texts.slice(i + 1).forEach(function (b) {
        var w = Math.min(a[1].right, b[1].right) - Math.max(a[1].left, b[1].left);
        var h = Math.min(a[1].bottom, b[1].bottom) - Math.max(a[1].top, b[1].top);
        if (w > 1 && h > 2) out.push(svg.id + ': "' + a[0].textContent + '" overlaps "' + b[0].textContent + '"');
      });
    });
  });
  if (document.documentElement.scrollWidth > vw + 1) out.push('the page is wider than the screen');
  document.querySelectorAll('table, svg.timeline').forEach(function (t) {
    if (t.getBoundingClientRect().width <= vw + 1) return;
    var box = t.parentElement, style = getComputedStyle(box);
    if (style.overflowX !== 'auto' || box.getBoundingClientRect().width > vw + 1)
      out.push('a ' + t.tagName + ' wider than the screen outside a box that scrolls');
  });
  var pre = document.createElement('pre'); pre.id = 'measured'; pre.textContent = out.join('\\n');
  document.body.appendChild(pre);
})();</script>"""


def measure(browser, page, width):
    with open(page, encoding="ascii") as f:
        source = f.read()
    copy = os.path.join(browser.work, "measured-%d.html" % width)
    with open(copy, "w", encoding="ascii") as f:
        f.write(re.sub(r'<meta http-equiv="Content-Security-Policy"[^>]*>', "", source).replace(
            "</body>", MEASURE + "</body>"))
    dom = tree_of(browser.run(copy, "--window-size=%d,900" % width, "--dump-dom").stdout.decode(errors="replace"))
    found = [n for n in dom.all("pre") if n.attributes.get("id") == "measured"]
    if not found:
        return ["the measuring script did not run"]
    return [line for line in found[0].text().split("\n") if line]


# ---- How full each page of a PDF is ------------------------------------------------------------

def pdf_fullness(path):
    """Per page, the share of its height from the top down to the lowest thing drawn (text,
    a filled or stroked shape that is not white), read from its content stream, and the
    tags of what it holds (the print's marked content: H2, Table, ...) with their counts."""
    with open(path, "rb") as f:
        data = f.read()
    objects = {int(m.group(1)): m.group(2) for m in re.finditer(rb"(\d+) 0 obj(.*?)endobj", data, re.S)}
    shares = []
    for number in sorted(objects):
        page = objects[number]
        if not re.search(rb"/Type\s*/Page(?![s\w])", page):
            continue
        height = float(re.search(rb"/MediaBox\s*\[\s*\S+\s+\S+\s+\S+\s+([0-9.]+)", page).group(1))
        lowest, tags = height, {}
        for ref in re.findall(rb"(\d+) 0 R", re.search(rb"/Contents\s*(\[[^\]]*\]|\d+ 0 R)", page).group(1)):
            body = objects[int(ref)]
            stream = body[body.index(b"stream") + 6:body.rindex(b"endstream")].strip(b"\r\n")
            content = zlib.decompress(stream)
            lowest = min(lowest, lowest_drawn(content, height))
            for tag in re.findall(rb"/(\w+) <</MCID", content):
                tags[tag.decode()] = tags.get(tag.decode(), 0) + 1
        margin = 12 / 25.4 * 72
        shares.append((max(0.0, (height - margin - lowest) / (height - 2 * margin)), tags))
    return shares


def lowest_drawn(stream, height):
    """The lowest y (PDF units, from the bottom) of anything drawn: text positions, and the
    points of shapes that are painted in a colour other than white."""
    def times(a, b):
        return [a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
                a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]]

    def y_of(m, x, y):
        return m[1] * x + m[3] * y + m[5]

    ctm, stack, text, operands, path, white, lowest = [1, 0, 0, 1, 0, 0], [], [1, 0, 0, 1, 0, 0], [], [], False, height
    line_start = [1, 0, 0, 1, 0, 0]
    for token in re.findall(rb"<<|>>|<[0-9A-Fa-f\s]*>|\((?:\\.|[^\\)])*\)|\[|\]|/[^\s/\[\]()<>]+|[^\s/\[\]()<>]+", stream):
        try:
            operands.append(float(token))
            continue
        except ValueError:
            pass
        op = token.decode("latin-1")
        n = operands
        if op == "q":
            stack.append(ctm)
        elif op == "Q" and stack:
            ctm = stack.pop()
        elif op == "cm" and len(n) >= 6:
            ctm = times(n[-6:], ctm)
        elif op == "rg" and len(n) >= 3:
            white = min(n[-3:]) > 0.97
        elif op == "re" and len(n) >= 4:
            x, y, w, h = n[-4:]
            path += [(x, y), (x + w, y + h)]
        elif op in ("m", "l") and len(n) >= 2:
            path.append((n[-2], n[-1]))
        elif op == "c" and len(n) >= 6:
            path.append((n[-2], n[-1]))
        elif op in ("f", "f*", "F", "B", "B*", "b", "b*", "S", "s"):
            if not (white and op[0] in "fF"):
                for x, y in path:
                    lowest = min(lowest, y_of(ctm, x, y))
            path = []
        elif op == "n":
            path = []
        elif op == "BT":
            text = line_start = [1, 0, 0, 1, 0, 0]
        elif op == "Tm" and len(n) >= 6:
            text = line_start = n[-6:]
        elif op in ("Td", "TD") and len(n) >= 2:
            text = line_start = times([1, 0, 0, 1, n[-2], n[-1]], line_start)
        elif op in ("Tj", "TJ", "'", '"'):
            lowest = min(lowest, y_of(times(text, ctm), 0, 0))
        if op not in ("[", "]") and not op.startswith("/") and not op.startswith("<") and not op.startswith("("):
            operands = []
    return lowest


# ---- One report --------------------------------------------------------------------------------

def check_page(browser, name, page, log=None, artifacts=None, pictures=True):
    with open(page, "r", encoding="ascii") as f:
        source = f.read()
    for pattern in (r"\bsrc\s*=", r"https?:", r"url\((?!#)", r"href=\"(?!#)", r"@import", r"<link\b", r"<script\b"):
        if re.search(pattern, source, re.I):
            fail("%s: a reference outside the page or a script: /%s/" % (name, pattern))
    svgs = re.findall(r"<svg\b.*?</svg>", source, re.S)
    for svg in svgs:
        try:
            ET.fromstring(svg)
        except ET.ParseError as error:
            fail("%s: an SVG that is not well-formed XML: %s" % (name, error))
    style = re.search(r"<style>(.*?)</style>", source, re.S).group(1)
    printing = re.search(r"@media print\{(.*)\}$", style)
    if "@page{size:A4" not in style or not printing or \
            "figure,svg,pre,tr" not in printing.group(1) or "break-inside:avoid" not in printing.group(1) or \
            "thead{display:table-header-group}" not in printing.group(1):
        fail("%s: the print rules that keep tables and charts whole are missing" % name)
    dom = tree_of(browser.run(page, "--dump-dom").stdout.decode("utf-8", errors="replace"))
    if any(True for _ in dom.all("script")):
        fail("%s: a script element in the page" % name)
    checked = check_tables(name, dom, log) if log else 0
    pages = 0
    if pictures:
        shot = os.path.join(browser.work, name + ".png")
        browser.run(page, "--window-size=1280,1400", "--screenshot=" + shot)
        check_not_blank(name, shot)
        phone = os.path.join(browser.work, name + "-phone.png")
        browser.run(page, "--window-size=390,844", "--screenshot=" + phone)
        check_not_blank(name + " on a phone", phone)
        pdf = os.path.join(browser.work, name + ".pdf")
        browser.run(page, "--no-pdf-header-footer", "--print-to-pdf=" + pdf)
        fullness = pdf_fullness(pdf)
        pages = len(fullness)
        if pages < 1:
            fail("%s: the PDF has no page" % name)
        for number, (full, _) in enumerate(fullness[:-1], 1):
            if full < 0.25:
                fail("%s: page %d of %d of the PDF is %.0f %% full" % (name, number, pages, full * 100))
        # The first page: the session's heading, its verdict, the facts and the table per
        # address (a table is never cut, so a second one begun there is whole there).
        if pages and (fullness[0][1].get("H2", 0) < 1 or fullness[0][1].get("Table", 0) < 2):
            fail("%s: the PDF's first page holds %s, not the session's heading, facts and table" %
                 (name, fullness[0][1]))
        for width in (1280, 390):
            for problem in measure(browser, page, width):
                fail("%s at %d px: %s" % (name, width, problem))
        if artifacts:
            os.makedirs(artifacts, exist_ok=True)
            for made in (page, shot, phone, pdf):
                shutil.copy(made, artifacts)
    print("%s: %d SVGs well formed, %d figures equal to the summary, %d PDF pages%s" %
          (name, len(svgs), checked, pages, ", every label inside its chart" if pictures else ""))
    return dom, source


def report(tester, capture, output, *more):
    return subprocess.run([tester, "--report", capture, "-o", output, *more], capture_output=True, timeout=120)


def check_csv(tester, log, work, runs):
    out = os.path.join(work, "site.csv")
    made = subprocess.run([tester, "--csv", log, "-o", out], capture_output=True, timeout=120)
    if made.returncode != 0:
        fail("--csv: exit status %d: %s" % (made.returncode, made.stderr.decode(errors="replace")))
        return
    with open(out, newline="") as f:
        rows = list(csv.DictReader(f))
    summary = [s["All"] for s in sessions_of(log)]
    want = {key: sum(int(s[key]) for s in summary) for key in ("requests", "replies", "timeouts", "check-bad")}
    got = {"requests": len(rows),
           "replies": sum(r["outcome"] in ("reply", "refusal") for r in rows),
           "timeouts": sum(r["outcome"] == "timeout" for r in rows),
           "check-bad": sum(r["check"] == "bad" for r in rows)}
    if got != want:
        fail("--csv of %s counts %s, the summary %s" % (os.path.basename(log), got, want))
    if len({r["session"] for r in rows}) != runs:
        fail("--csv: rows of %d sessions for %d runs" % (len({r["session"] for r in rows}), runs))
    print("CSV of %s: %d rows, %s" % (os.path.basename(log), len(rows), got))


# ---- Hostile and broken captures -----------------------------------------------------------------

def framed(body, bad=False):
    check = (-sum(body)) & 0x7F
    return body + bytes([(check + (1 if bad else 0)) & 0x7F])


def trace_line(seconds, event, fields, data):
    text = "".join("\\" + chr(b) if b in (0x22, 0x5C) else chr(b) if 0x20 <= b < 0x7F else "\\x%02X" % b for b in data)
    return ("%.6f %s %s len=%d hex=%s text=\"%s\"" %
            (seconds, event, fields, len(data), " ".join("%02X" % b for b in data), text)).encode("latin-1")


def hostile_log(path):
    request = framed(b":03V 000 001 002 003 004 005 006 007\x04")
    reply = framed(b":03V00FI</svg><script>alert(1)</script>&amp;\"'\x1b[2J\x00\x9b\x04", bad=True)
    lines = [b"0.000000 note start program=ventra-tester version=4.00 time=2026-12-15T08:00:00+01:00 com=1 "
             b"path=/tmp/<svg>&\"x\xc3\xa9\xe2\x80\xae\xff baud=9600 parity=N data-bits=8 stop-bits=1 device=3 "
             b"function=current-volume sequence-numbers=no",
             trace_line(0.1, "tx", "addr=03 cmd=V seq=-", request),
             trace_line(0.25, "rx", "addr=03 cmd=V", reply) + b" check=bad reply-ms=150",
             b"0.300000 note echo addr=03 bytes=38", b"0.300000 note discarded bytes=5",
             trace_line(0.4, "tx", "addr=03 cmd=Y seq=-", framed(b":03Y 00\x04")),
             trace_line(0.45, "rx", "addr=03 cmd=Y", framed(b":03?Y\x04")) + b" check=ok reply-ms=50",
             b"0.500000 note line-down path=/tmp/<b>", b"1.700000 note line-up path=/tmp/<b>"]
    for i in range(3):
        lines.append(trace_line(2 + i, "tx", "addr=13 cmd=V seq=-", request))
        lines.append(trace_line(2.99 + i, "timeout", "addr=13 cmd=V", b"</svg>"))
    with open(path, "wb") as f:
        f.write(b"\n".join(lines) + b"\n" + trace_line(6, "tx", "addr=03 cmd=V seq=-", request)[:40])


def check_refused(tester, work):
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    junk = os.path.join(work, "junk.log")
    with open(junk, "wb") as f:
        f.write(b"\x7fELF\x02\x01\x01\x00\n\x89PNG\r\n")
    for capture, reason in ((work, "a directory"), (fifo, "a FIFO"), ("/dev/null", "a character device"),
                            (junk, "no trace line")):
        out = os.path.join(work, "refused.html")
        made = report(tester, capture, out)
        message = made.stderr.decode(errors="replace")
        if made.returncode != 2 or reason not in message or os.path.exists(out):
            fail("--report of %s: exit status %d, message %r" % (capture, made.returncode, message))
    print("no capture refused with exit status 2: a directory, a FIFO, a device, binary junk")


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--tester", required=True)
    arguments.add_argument("--browser", required=True)
    arguments.add_argument("--work", required=True)
    arguments.add_argument("--artifacts")
    arguments.add_argument("captures", nargs=4)
    a = arguments.parse_args()
    browser = Browser(a.browser, a.work)
    log, trace, appended, common = a.captures

    # The sites: the name, the capture, whether its pictures are looked at.
    for name, capture, pictures in (("site", log, True), ("trace", trace, False), ("appended", appended, False),
                                    ("common", common, True)):
        page = os.path.join(a.work, name + ".html")
        made = report(a.tester, capture, page)
        if made.returncode != 0:
            fail("--report %s: exit status %d: %s" % (name, made.returncode, made.stderr.decode(errors="replace")))
            continue
        if os.path.getsize(page) > 2 * 1024 * 1024:
            fail("%s: the page is %d bytes" % (name, os.path.getsize(page)))
        dom, _ = check_page(browser, name, page, capture if name != "trace" else None, a.artifacts, pictures)
        if name == "common":
            check_common(dom, common, 6)
        if name == "trace":
            # The simulator's summary counts the requests it heard.
            sim = [line for line in open(trace, encoding="latin-1") if " summary requests=" in line][-1]
            shown = table_rows(next(dom.all("table", "stats")))["All"]["Requests"].replace(",", "")
            if shown != fields_of(sim)["requests"]:
                fail("trace: %s requests in the table, the simulator's summary %s" % (shown, fields_of(sim)["requests"]))

    hostile = os.path.join(a.work, "hostile.log")
    hostile_log(hostile)
    page = os.path.join(a.work, "hostile.html")
    made = report(a.tester, hostile, page)
    if made.returncode != 0 or b"line 16 is cut short" not in made.stderr:
        fail("--report of the hostile log: %d %r" % (made.returncode, made.stderr))
    dom, source = check_page(browser, "hostile", page, hostile, a.artifacts)
    text = dom.text()
    for shown in ("</svg><script>alert(1)</script>&amp;\"'<ESC>[2J<NUL>", "/tmp/<svg>&\"x\u00e9",
                  "Line 16 is cut short"):
        if shown not in text:
            fail("hostile: %r is not shown as text" % shown)
    if "\u202e" in text:
        fail("hostile: a direction override reached the page")

    none = os.path.join(a.work, "none.log")
    with open(none, "w") as f:
        f.write("0.000000 note start program=ventra-tester version=4.00 com=1 path=/dev/ttyS0 baud=9600\n"
                "0.500000 summary requests=0 V=0 replies=0 timeouts=0 check-bad=0\n")
    page = os.path.join(a.work, "none.html")
    made = report(a.tester, none, page)
    with open(page) as f:
        if made.returncode != 0 or "The capture holds no exchange" not in f.read():
            fail("a log of no exchange: %d %r" % (made.returncode, made.stderr))
    check_refused(a.tester, a.work)
    check_csv(a.tester, log, a.work, 1)
    check_csv(a.tester, appended, a.work, 2)
    check_csv(a.tester, common, a.work, 1)
    if failures:
        print("%d failures" % len(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
