#!/usr/bin/env python3
"""The documents' examples of program output against the programs themselves.

A worked example is marked on the line before its block: in Markdown an HTML comment before
a fenced code block (or a table), in a manual page a roff comment before its .EX:

    <!-- example: KIND ARGS -->          .\\" example: KIND ARGS

KIND says how the block is checked (docs/development.md, "Examples in the documents"):

    reply-for HEX    the reply bytes are exactly what `ventra-sim --frozen --seed 1 --reply-for
                     HEX` prints (wrapped at will); the request's check byte is right; a
                     "Request: `HEX`" line just above and a "Text: `...` EOT, check byte HH"
                     line just below agree with them
    tester-log       capture-log lines of ventra-tester: each line's keys, in order, are those
                     of a line of the same event (and note) in a real run's log; times never go
                     backwards; a whole hex frame has its length and a right check byte; a
                     summary's letters add up to its requests
    sim-trace        the same for the trace of ventra-sim
    scan             `ventra-tester --scan` lines: a found line's keys as a real scan writes
                     them (its noise and refused lines take a setting the device is not at,
                     which a quick run cannot give: those are read for their form only)
    stats-page       the F2 page as ventra-tester draws it at 80 x 24 against `ventra-sim
                     --pumps 6`, polling Current Volume with `--log site.log`: every line the
                     same but the figures, which stand in the same columns and shapes
    screen           the whole screen as ventra-tester draws it at 80 x 24 against `ventra-sim
                     --frozen --seed 1` (values that stand still): every cell the same, but T,
                     R and D- of the status line, compared by shape, and the cursor "_", once,
                     in a blank cell right after a written one (where, is a matter of timing)
    status-line      the status line at full width: the terminal window's title once a request
                     went to device 3, the same but the build date, T and R (by shape); a
                     manual page's @VENTRA_VERSION@ stands for the version
    line-page        the F3 page at 80 columns: its state line and headings by shape; each
                     entry's fields in the columns the headings give, its verdict one that the
                     page's source (field/line_view.cpp, verdict_text) writes, its direction
                     that of a real entry of the same verdict, the bytes as many as 80 columns
                     hold, "+" where the frame goes on, the text the bytes'
    bench-table      a Markdown table of scripts/bench's figures: its headings, and each row's
                     name, goal and unit as scripts/bench prints them, in its order (a figure
                     measured at each rate may join the rates with " / ", a figure each); the
                     figures themselves by shape
    bench-output PROGRAM
                     lines that a benchmark of tests/bench prints: each one that a printf of
                     the source its CMakeLists.txt builds PROGRAM from prints, its words and
                     units as they stand there, each figure of its conversion's form and
                     width (the figures being measured, never made again)
    help PROGRAM     the lines stand in PROGRAM's --help, one after another
    csv              `ventra-tester --csv` rows: the header exactly as the program writes it of
                     the real run's log, each row its cells, each cell of a form that cell's
                     column has in the real CSV (digits, words and hex by shape)
    fault-kinds      a Markdown table whose first column is every fault kind, in the order
                     `ventra-sim --list-faults` prints them
    log-lines        the Markdown table of the capture log's events and fields: its events
                     those of `ventra-tester --list log-lines`, each code span of fields the
                     keys of its line in order (all, or the first and "..."), every note named

A list of a table's entries (the statistics' columns, the settings keys, the Line view's
verdicts: `ventra-tester --list TABLE`) is written from the table: in Markdown inline,
<!-- list: TABLE FIELD [OPTION...] -->items<!-- end list -->, in a manual page the lines
between `.\\" list: TABLE FIELD [OPTION...]` and `.\\" end list` (one .BR item a line). The
options choose and order the entries (page-80 heading: the columns the F2 page at 80 x 24
of the stats-page run leaves out, as it names them): by-keep (the lowest keep first), given-way (those
that are not always kept), always, keyed (those with a FIELD), read-by=PROGRAM; as=words
("a, b and c", the default), as=code (`a`), as=pairs (a=N b=N). A missing, extra or
misordered item fails; --write puts the list right. The Windows read-me's settings keys
(packaging/windows/README.txt, "  key=value" lines) are every key of the settings table,
those the Windows program reads first, each group in the table's order.

What varies run to run (times, counts) is compared by key and shape, what a command gives
outright (reply-for, help, the still screen) exactly. Every line anywhere that looks like
program output (a trace line, a line of hex bytes, the page's frame, the status line, the
screen's menu bar, cells and key bar, the Line page's lines, scripts/bench's table, a line that
a printf of a benchmark prints) must stand in a marked block, so that a new example cannot go
unchecked by being left unmarked.

The real runs are made only when a document needs them, once each, and side by side: the
terminal program in a tmux pane of its own against a simulator on a pseudo-terminal (the F2
page, the F3 page, then Device 3 chosen, the title, Price, then Ctrl-C: the log with its notes
and summary lines); a second terminal program against a frozen simulator (its screen); and a
simulator that gets a request, one with a bad check byte, junk, a scan and a request to an
address without a device (its trace, the scan's first find and a time-out line).

Usage: examples.py --tester PATH --sim PATH [--root DIR] [--write] [--expect-stale] [DOCUMENT...]
  DOCUMENT...     default: README.md, docs/*.md, docs/man/*.1.in and packaging/windows/README.txt
                  under --root
  --write         write what the programs give into the blocks that can be made outright
                  (reply-for, stats-page, screen, status-line) and into the lists; the
                  others are put right by hand
  --expect-stale  pass only if every marked block fails (the checker's own test)
"""
import argparse
import glob
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MARK_MD = re.compile(r"^<!-- example: ([a-z-]+)(?: (.*?))? -->$")
MARK_ROFF = re.compile(r'^\.\\" example: ([a-z-]+)(?: (.*))?$')
# What program output looks like, wherever it stands.
LOOKS_LIKE_OUTPUT = [
    re.compile(r"^\s*\d+\.\d{6} (tx|rx|timeout|note|summary|drop|noise|fault) "),
    re.compile(r"^\s*([0-9A-F]{2} ){2,}[0-9A-F]{2}\s*$"),
    re.compile(r"^\s*\+- Statistics -"),
    re.compile(r"^\s*(found|noise|refused) (addr|baud)="),
    # The status line (in a line of its own or in backquotes, a manual page's version and \- too), the menu bar,
    # the grid's cells and the key bar of the terminal program's screen.
    re.compile(r"^[\s`]*Orvel Ventra tester (\d|@VENTRA_VERSION@)\S* +\(D\\?-"),
    re.compile(r"^\s*File +Serial Setup +Device "),
    re.compile(r"^\s*(P# \d\d |H#\d [A-Z ] +\d)"),
    re.compile(r"^\s*F1 Help +F2 "),
    # The Line page: its state line, its headings, an entry.
    re.compile(r"^\s*Line: (live|PAUSED)"),
    re.compile(r"^\s*Time +Since +D +Event"),
    re.compile(r"^[\s>]*\d\d:\d\d:\d\d\.\d{3} [ \d]*[<> ] [a-z]"),
    # scripts/bench's table of figures: its headings, a row. (What the benchmarks that tests/bench builds print is
    # read from their printf formats.)
    re.compile(r"^\|\s*Figure\s*\|"),
    re.compile(r"^\|\s*(core \+ POSIX layer|terminal program|Windows program|wire efficiency at)[^|]*\|"),
]
# A list written from a table of the tester's (--list TABLE): inline in Markdown, between two lines in a manual
# page; and the Windows read-me's settings keys.
LIST_MD = re.compile(r"<!-- list: ([^>]*?) -->(.*?)<!-- end list -->")
LIST_ROFF = re.compile(r'^\.\\" list: (.*)$')
LIST_ROFF_END = '.\\" end list'
README_KEY = re.compile(r"^  ([a-z][a-z-]*)=")
TRACE_LINE = re.compile(r"^(\d+\.\d{6}) ([a-z]+)(?: (.*))?$")
KEY = re.compile(r"([A-Za-z][A-Za-z0-9-]*)=")
NEXT_KEY = re.compile(r" (?=[A-Za-z][A-Za-z0-9-]*=)")
LETTERS = "V T S Z P L R M F Y O".split()
HEX_PER_LINE = 24
PAGE_COLUMNS, PAGE_ROWS = 80, 24
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
# The benchmark script whose figures a bench-table holds (under
# --root).
BENCH_SCRIPT = "scripts/bench"
BENCH_CMAKE = "tests/bench/CMakeLists.txt"


class Stuck(Exception):
    """A real run that did not come to what it waits for."""


class Block:
    def __init__(self, doc, marker, kind, args, first, lines):
        self.doc = doc  # the document's path as given
        self.marker = marker  # 0-based line of the marker
        self.kind = kind
        self.args = args or ""
        self.first = first  # 0-based line of the block's first line
        self.lines = lines  # the block's text, roff escapes undone


class Checker:
    def __init__(self, options):
        self.options = options
        self.failures = []
        self.unmarked = []
        self.runs = None
        self.work = None
        self.bench_formats = None
        self.tables = {}

    # --- reporting -------------------------------------------------------------------

    def fail(self, block, offset, message):
        """offset: the block's line (0-based), or None for the marker."""
        line = block.marker if offset is None else block.first + offset
        self.failures.append("%s:%d: %s: %s" % (self.name(block.doc), line + 1, block.kind, message))

    def name(self, path):
        """A document as its path in the source tree."""
        return os.path.relpath(path, self.options.root)

    # --- reading the documents -------------------------------------------------------

    def blocks_of(self, path):
        with open(path, encoding="utf-8") as f:
            text = f.read().split("\n")
        roff = path.endswith(".1.in")
        blocks, inside = [], set()
        for i, line in enumerate(text):
            mark = (MARK_ROFF if roff else MARK_MD).match(line)
            if not mark:
                continue
            opening = None
            for j in range(i + 1, min(i + 4, len(text))):
                if roff and text[j] == ".EX" or not roff and text[j].startswith(("```", "|")):
                    opening = j
                    break
                if not roff or text[j] not in (".RS", ".PP", ".IP"):
                    break
            if opening is None:
                self.failures.append("%s:%d: a marker with no code block or table after it" % (self.name(path), i + 1))
                continue
            if text[opening].startswith("|"):
                # A Markdown table: its rows are the block, the marker's line the "opening".
                closing = opening
                while closing < len(text) and text[closing].startswith("|"):
                    closing += 1
                opening -= 1
            else:
                closing = opening + 1
                while closing < len(text) and text[closing] != (".EE" if roff else "```"):
                    closing += 1
            lines = text[opening + 1 : closing]
            if roff:
                lines = [l.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "") for l in lines]
            blocks.append(Block(path, i, mark.group(1), mark.group(2), opening + 1, lines))
            inside.update(range(opening + 1, closing))
        for i, line in enumerate(text):
            if i in inside:
                continue
            if any(p.match(line) for p in LOOKS_LIKE_OUTPUT) or any(printed(line.rstrip(), f) for f in self.benches()):
                self.unmarked.append("%s:%d: program output in no marked block (docs/development.md, "
                                     "Examples in the documents): %s" % (self.name(path), i + 1, line.strip()[:60]))
        return blocks, text

    def benches(self):
        """Every line format of every benchmark that tests/bench builds: a line any of them prints is output too."""
        if self.bench_formats is None:
            self.bench_formats = []
            try:
                with open(os.path.join(self.options.root, BENCH_CMAKE), encoding="utf-8") as f:
                    programs = re.findall(r"add_executable\(([\w-]+) ", f.read())
            except OSError:
                programs = []
            for program in programs:
                for fmt, args in printf_calls((bench_source(self.options.root, program) or ("", ""))[1]):
                    self.bench_formats += format_lines(fmt, args)
        return self.bench_formats

    # --- the programs ----------------------------------------------------------------

    def run(self, *args):
        return subprocess.run(list(args), capture_output=True, text=True, timeout=60)

    def reply_for(self, request_hex):
        out = self.run(self.options.sim, "--frozen", "--seed", "1", "--reply-for", request_hex)
        return bytes.fromhex(out.stdout.replace("\n", " "))

    def real_runs(self):
        """The page, the tester's log, the simulator's trace and the scan's lines, made once."""
        if self.runs is not None:
            return self.runs
        if shutil.which("tmux") is None:
            sys.exit("examples.py: tmux is needed for the terminal program's examples")
        self.work = tempfile.mkdtemp(prefix="ventra-docs.")
        socket = "ventra-docs-%d" % os.getpid()
        # The tester's settings in a folder of its own: none read from the home of whoever runs this.
        os.environ["XDG_CONFIG_HOME"] = os.path.join(self.work, "config")
        sims = []
        try:
            sims.append(self.start_sim("com1", "--pumps", "6"))
            sims.append(self.start_sim("com2"))
            sims.append(self.start_sim("com3", "--frozen", "--seed", "1"))
            tester = "cd %s && TERM=xterm-256color %s --com 1=%s --start --log site.log; echo $? >%s; exec sleep 600" % (
                self.work, self.options.tester, os.path.join(self.work, "com1"), os.path.join(self.work, "exit"))
            # The screen as scripts/demo shows it, against a device whose values stand still.
            still = "cd %s && TERM=xterm-256color %s --no-settings --com 1=%s --start; exec sleep 600" % (
                self.work, self.options.tester, os.path.join(self.work, "com3"))
            for session, command in (("main", tester), ("still", still)):
                subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-s", session, "-x",
                                str(PAGE_COLUMNS), "-y", str(PAGE_ROWS), command], check=True)
            # Meanwhile the second simulator: a request, a bad check byte, junk, then the tester's scan and
            # a request to an address with no device behind it.
            link2 = os.path.join(self.work, "com2")
            fd = os.open(link2, os.O_RDWR | os.O_NOCTTY)
            for chunk in (bytes.fromhex("3A 30 33 5A 04 05"), bytes.fromhex("3A 30 33 5A 04 04"), b"junk"):
                os.write(fd, chunk)
                time.sleep(0.15)
            os.close(fd)
            scan = subprocess.Popen([self.options.tester, "--scan", "--com", "1=" + link2], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
            scan_lines = [scan.stdout.readline().rstrip("\n")]
            scan.terminate()
            scan.wait(timeout=10)
            send = self.run(self.options.tester, "--send", "25", "Z", "--com", "1=" + link2)
            sims[1].send_signal(signal.SIGTERM)
            sims[1].wait(timeout=10)

            log = os.path.join(self.work, "site.log")
            self.until(lambda: self.count(log, " rx ") >= 12, "the tester's first replies")
            tmux = ["tmux", "-L", socket]
            keys = tmux + ["send-keys", "-t", "main"]
            subprocess.run(keys + ["F2"], check=True)
            page = self.until(lambda: self.page(tmux), "the statistics page")
            subprocess.run(keys + ["Escape"], check=True)
            time.sleep(0.3)
            subprocess.run(keys + ["F3"], check=True)
            line_page = self.until(lambda: self.line_page(tmux), "the Line page")
            subprocess.run(keys + ["Escape"], check=True)
            screen = self.until(lambda: self.screen(tmux, os.path.join(self.work, "com3.trace")),
                                "a screen that stands still")
            # Device 3 and Price from the menu, for their notes in the log (and the title once a request went
            # to device 3); then Ctrl-C ends it.
            time.sleep(0.3)
            subprocess.run(keys + ["F10", "Right", "Right", "Down", "3"], check=True)
            title = self.until(lambda: self.title(tmux, "(D-3) (F-CV)"), "device 3 in the title")
            subprocess.run(keys + ["F10", "Right", "Right", "Right", "Down", "p"], check=True)
            self.until(lambda: self.count(log, "note function=price") > 0, "the note of Price in the log")
            subprocess.run(keys + ["C-c"], check=True)
            self.until(lambda: os.path.exists(os.path.join(self.work, "exit")), "the tester's end")
            with open(log, encoding="utf-8", errors="replace") as f:
                log_lines = f.read().splitlines()
            with open(os.path.join(self.work, "com2.trace"), encoding="utf-8", errors="replace") as f:
                trace_lines = f.read().splitlines()
            self.runs = {"page": page, "tester-log": log_lines + send.stdout.splitlines(), "sim-trace": trace_lines,
                         "scan": scan_lines, "line-page": line_page, "screen": screen, "title": title}
        except Stuck as stuck:
            shown = ["\n".join(self.capture(["tmux", "-L", socket], session)) for session in ("main", "still")]
            sys.exit("examples.py: no %s; the testers' terminals:\n%s" % (stuck, "\n".join(shown)))
        finally:
            subprocess.run(["tmux", "-L", socket, "kill-server"], stderr=subprocess.DEVNULL)
            for sim in sims:
                if sim.poll() is None:
                    sim.kill()
                    sim.wait()
            shutil.rmtree(self.work, ignore_errors=True)
        return self.runs

    def start_sim(self, name, *options):
        link = os.path.join(self.work, name)
        sim = subprocess.Popen([self.options.sim, "--link", link, "--trace", link + ".trace"] + list(options),
                               stdout=subprocess.PIPE, text=True)
        if not sim.stdout.readline().startswith("PTY "):
            sys.exit("examples.py: ventra-sim did not come up")
        return sim

    @staticmethod
    def count(path, text):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read().count(text)
        except FileNotFoundError:
            return 0

    @staticmethod
    def until(probe, what, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = probe()
            if found:
                return found
            time.sleep(0.1)
        raise Stuck("%s after %d s" % (what, seconds))

    @staticmethod
    def capture(tmux, session):
        return subprocess.run(tmux + ["capture-pane", "-p", "-t", session], capture_output=True,
                              text=True).stdout.split("\n")[:PAGE_ROWS]

    @staticmethod
    def page(tmux):
        """The page's lines, frame to frame, once two captures in a row show it whole."""
        taken = []
        for _ in range(2):
            screen = Checker.capture(tmux, "main")
            tops = [i for i, l in enumerate(screen) if l.startswith("+- Statistics -")]
            ends = [i for i, l in enumerate(screen) if "Esc or F2 closes" in l]
            if not tops or not ends or ends[0] < tops[0]:
                return None
            taken = [l.rstrip() for l in screen[tops[0] : ends[0] + 1]]
            time.sleep(0.1)
        return taken

    @staticmethod
    def line_page(tmux):
        """The F3 page's lines, its state line to its last entry (the key bar under it left out), once it holds
        entries and two captures in a row are the same (not one taken in the middle of an update)."""
        taken = []
        for _ in range(2):
            screen = Checker.capture(tmux, "main")
            tops = [i for i, l in enumerate(screen) if l.startswith(" Line: ")]
            if not tops or len(screen) < tops[0] + 4:
                return None
            taken.append([l.rstrip() for l in screen[tops[0] : len(screen) - 1]])
            time.sleep(0.02)
        return taken[0] if taken[0] == taken[1] else None

    @staticmethod
    def screen(tmux, trace):
        """The still device's screen, once a whole bank has been polled and two captures in a row are the same
        but for the status line's indicators and the cursor: (lines without the cursor, the cursor's (row,
        column))."""
        if Checker.count(trace, " tx ") < 10:
            return None
        taken = []
        for _ in range(2):
            lines = [l.rstrip() for l in Checker.capture(tmux, "still")]
            cursor = None
            for row in range(2, len(lines) - 1):
                column = lines[row].find("_")
                if column >= 0:
                    cursor = (row, column)
                    lines[row] = (lines[row][:column] + " " + lines[row][column + 1 :]).rstrip()
                    break
            taken.append((lines, cursor))
            time.sleep(0.2)
        (first, _), (last, cursor) = taken
        return (last, cursor) if cursor and first[1:] == last[1:] else None

    @staticmethod
    def title(tmux, holding):
        """The terminal window's title, once it holds the text asked for."""
        title = subprocess.run(tmux + ["display-message", "-p", "-t", "main", "#{pane_title}"], capture_output=True,
                               text=True).stdout.rstrip("\n")
        return title if holding in title else None

    # --- the kinds -------------------------------------------------------------------

    def check(self, block, text):
        kind = getattr(self, "kind_" + block.kind.replace("-", "_"), None)
        if kind is None:
            self.fail(block, None, "no such kind (reply-for, tester-log, sim-trace, scan, stats-page, screen, "
                      "status-line, line-page, bench-table, bench-output, help, csv, fault-kinds, log-lines)")
            return None
        return kind(block, text)

    def kind_reply_for(self, block, text):
        try:
            request = bytes.fromhex(block.args)
        except ValueError:
            self.fail(block, None, "the request is not hex: %s" % block.args)
            return None
        if len(request) < 2 or request[-1] != check_byte(request[:-1]):
            self.fail(block, None, "the request's check byte is not (-sum) AND 7F (%02X)" % check_byte(request[:-1]))
        above = [l for l in text[max(0, block.marker - 3) : block.marker] if l.startswith("Request: `")]
        if above and normal_hex(above[-1][len("Request: `") :].split("`")[0]) != normal_hex(block.args):
            self.fail(block, None, "the Request line above is not the frame the marker asks with")
        reply = self.reply_for(block.args)
        shown = []
        for offset, line in enumerate(block.lines):
            try:
                shown += [(offset, b) for b in bytes.fromhex(line)]
            except ValueError:
                self.fail(block, offset, "not hex: %s" % line)
                return None
        for i in range(max(len(shown), len(reply))):
            if i >= len(shown) or i >= len(reply) or shown[i][1] != reply[i]:
                offset = shown[min(i, len(shown) - 1)][0] if shown else 0
                self.fail(block, offset, "byte %d is %s, ventra-sim --reply-for prints %s (the whole reply: %s)" % (
                    i, "%02X" % shown[i][1] if i < len(shown) else "missing",
                    "%02X" % reply[i] if i < len(reply) else "nothing", reply.hex(" ").upper()))
                break
        below = block.first + len(block.lines) + 1
        if below < len(text):
            said = re.match(r"^Text: `(.*)` EOT, check byte ([0-9A-F]{2})$", text[below])
            if said and reply.endswith(bytes([4, reply[-1]])):
                if said.group(1) != reply[:-2].decode("latin-1") or int(said.group(2), 16) != reply[-1]:
                    self.failures.append("%s:%d: reply-for: the Text line is not the reply's (%s EOT, check byte %02X)"
                                         % (self.name(block.doc), below + 1, reply[:-2].decode("latin-1"), reply[-1]))
        return wrapped(reply)

    def kind_tester_log(self, block, _text):
        return self.trace_lines(block, self.real_runs()["tester-log"], "ventra-tester's capture log")

    def kind_sim_trace(self, block, _text):
        return self.trace_lines(block, self.real_runs()["sim-trace"], "ventra-sim's trace")

    def trace_lines(self, block, real, whose):
        """Returns the block with its summary lines' keys as the real run writes them (what --write puts
        right: a column added or taken away), the values of the keys the line had kept."""
        known, whole = {}, {}
        for line in real:
            parsed = trace_line(line)
            if parsed:
                known.setdefault(parsed[1], []).append(parsed[2])
                whole.setdefault(parsed[1], parsed[3])
        made = list(block.lines)
        last = -1.0
        for offset, line in enumerate(block.lines):
            if line.strip() in ("", "..."):
                continue
            parsed = trace_line(line)
            if not parsed:
                self.fail(block, offset, "not a trace line: %s" % line[:60])
                continue
            stamp, event, keys, values = parsed
            if stamp < last:
                self.fail(block, offset, "its time goes backwards")
            last = stamp
            if event not in known:
                self.fail(block, offset, "a real run of %s writes no %s line to compare it with" % (whose, event))
            elif keys not in known[event]:
                self.fail(block, offset, "keys %s; %s writes %s" % (" ".join(keys), whose,
                                                                   " | ".join(" ".join(k) for k in known[event])))
                if event[0] == "summary":
                    theirs = known[event][0]
                    made[offset] = line.split(" summary ")[0] + " summary " + " ".join(
                        "%s=%s" % (k, values.get(k, whole[event].get(k, ""))) for k in theirs)
            self.frame_fields(block, offset, event, values)
        return made

    def frame_fields(self, block, offset, event, values):
        """A summary's letters add up to its requests; a frame given whole (no "...") has its length,
        and the check byte its verdict says."""
        if event[0] == "summary" and "requests" in values and all(l in values for l in LETTERS):
            try:
                letters = sum(int(values[l]) for l in LETTERS)
                if letters != int(values["requests"]):
                    self.fail(block, offset, "its letters add up to %d, not requests=%s" % (letters, values["requests"]))
            except ValueError:
                self.fail(block, offset, "a count that is no number")
        hexes = values.get("hex")
        if hexes is None or "..." in hexes:
            return
        try:
            frame = bytes.fromhex(hexes)
        except ValueError:
            self.fail(block, offset, "hex= is not hex: %s" % hexes)
            return
        if "len" in values and values["len"] != str(len(frame)):
            self.fail(block, offset, "len=%s, but hex= holds %d bytes" % (values["len"], len(frame)))
        # A verdict given (check=) must be the frame's; the tester's requests are always right.
        judged = "check" in values or block.kind == "tester-log" and event[0] == "tx"
        right = len(frame) >= 2 and frame[-1] == check_byte(frame[:-1])
        if judged and frame[-2:-1] == b"\x04" and right != (values.get("check") != "bad"):
            self.fail(block, offset, "the frame's check byte %02X, (-sum) AND 7F gives %02X" % (
                frame[-1], check_byte(frame[:-1])))

    def kind_scan(self, block, _text):
        known = {}
        for line in self.real_runs()["scan"]:
            words = line.split(" ")
            known[words[0]] = [w.split("=")[0] for w in words[1:]]
        for offset, line in enumerate(block.lines):
            words = line.split(" ")
            keys = [w.split("=")[0] for w in words[1:]]
            if not all("=" in w for w in words[1:]):
                self.fail(block, offset, "not key=value after its first word: %s" % line)
            elif words[0] in known and keys != known[words[0]]:
                self.fail(block, offset, "keys %s; ventra-tester --scan writes %s" % (
                    " ".join(keys), " ".join(known[words[0]])))
            elif words[0] not in ("found", "noise", "refused"):
                self.fail(block, offset, "ventra-tester --scan writes found, noise and refused lines, not %s" % words[0])

    def kind_stats_page(self, block, _text):
        real = self.real_runs()["page"]
        shown = [l.rstrip() for l in block.lines]
        if len(shown) != len(real):
            self.fail(block, 0, "%d lines; the program draws %d:\n%s" % (len(shown), len(real), "\n".join(real)))
            return real
        for offset, (mine, theirs) in enumerate(zip(shown, real)):
            row, real_row = page_row(mine), page_row(theirs)
            if real_row is None and mine != theirs or real_row is not None and row != real_row:
                self.fail(block, offset, "is\n    %s\nthe program draws%s\n    %s" % (
                    mine, " (figures of the same shapes in the same columns)" if real_row else "", theirs))
        return real

    def kind_screen(self, block, _text):
        lines, cursor = self.real_runs()["screen"]
        shown = [l.rstrip() for l in block.lines]
        if len(shown) != len(lines):
            self.fail(block, 0, "%d lines; the program draws %d:\n%s" % (len(shown), len(lines), "\n".join(lines)))
            return with_cursor(lines, cursor)
        # The cursor: the grid's "_" in the cell after the one written last, wherever the capture caught it.
        marks = [(r, l.find("_")) for r, l in enumerate(shown) if "_" in l]
        mine = None
        if len(marks) != 1 or "_" in shown[marks[0][0]][marks[0][1] + 1 :]:
            self.fail(block, marks[1][0] if len(marks) > 1 else 0, "a capture shows the cursor, one \"_\" after "
                      "the cell written last; here %d" % sum(l.count("_") for l in shown))
        else:
            r, c = marks[0]
            shown[r] = (shown[r][:c] + " " + shown[r][c + 1 :]).rstrip()
            after_a_cell = 0 < c and shown[r][c - 1 : c] not in ("", " ")
            if 2 <= r < len(lines) - 1 and after_a_cell and lines[r][c : c + 1] in ("", " "):
                mine = (r, c)
            else:
                self.fail(block, r, "the cursor \"_\" stands in no blank cell right after a cell of the grid")
        made = list(lines)
        for offset, (line, real) in enumerate(zip(shown, lines)):
            if offset == 0 and status_shape(line) == status_shape(real):
                made[0] = line
            elif line != real:
                self.fail(block, offset, "is\n    %s\nthe program draws%s\n    %s" % (
                    line, " (T, R and D- by shape)" if offset == 0 else "", real))
        return with_cursor(made, mine or cursor)

    def kind_status_line(self, block, _text):
        title = self.real_runs()["title"]
        shown = [l for l in block.lines if l.strip()]
        roff = block.doc.endswith(".1.in")
        version = re.search(r"\) (\S+), built ", self.run(self.options.tester, "--version").stdout)
        if len(shown) != 1 or version is None:
            self.fail(block, 0, "one line, the status line: the program's title reads\n    %s" % title)
            return None
        line = shown[0].replace("@VENTRA_VERSION@", version.group(1)) if roff else shown[0]
        date = re.search(r"\((\w+ [ \d]\d \d{4})\)", line)
        if date and date.group(1)[:3] not in MONTHS:
            self.fail(block, 0, "(%s) is no build date as __DATE__ writes it (Jun 29 2017, Jun  9 2017)" %
                      date.group(1))
        if status_shape(line) == status_shape(title):
            return None
        self.fail(block, 0, "is\n    %s\nthe terminal's title, the whole status line, reads (T, R and the date by "
                  "shape)\n    %s" % (line, title))
        # Written: the title, with the date and the indicators the example had where they are of their shape.
        made = title
        for shape in (r"\(\w{3} [ \d]\d \d{4}\)", r"\bT:[*0]", r"\bR:[*0]"):
            had = re.search(shape, line)
            if had and re.search(shape, made):
                made = re.sub(shape, lambda _: had.group(0), made, count=1)
        return [made.replace(version.group(1), "@VENTRA_VERSION@", 1).replace("-", "\\-") if roff else made]

    def kind_line_page(self, block, _text):
        real = self.real_runs()["line-page"]
        verdicts = self.verdicts()
        if verdicts is None:
            self.fail(block, None, "no verdicts read from %s (verdict_text): examples.py must learn where the Line "
                      "page's verdicts are written" % VERDICTS_SOURCE)
            return
        columns = line_columns(real[1])
        if columns is None:
            self.fail(block, 1, "the program's headings are not those examples.py reads:\n    %s" % real[1])
            return
        # Each row the program drew must read by its headings, or the rules below read the example wrongly.
        directions, fit = {}, 0
        for row in real[2:]:
            entry, problem = line_entry(row, columns, verdicts, None)
            if problem:
                self.fail(block, None, "the program's own row does not read by its headings (%s), examples.py must "
                          "learn its layout:\n    %s" % (problem, row))
                return
            directions[entry["verdict"]] = entry["direction"]
            fit = max(fit, len(entry["bytes"]))
        shown = [l.rstrip() for l in block.lines]
        for offset, (what, line, theirs) in enumerate(zip(("state line is", "headings are"), shown, real)):
            if re.sub(r"\d+", "9", line) != re.sub(r"\d+", "9", theirs):
                self.fail(block, offset, "the %s\n    %s\nthe program draws (figures by shape)\n    %s" % (
                    what, line, theirs))
        if len(shown) < 3:
            self.fail(block, 0, "no entry under the state line and the headings")
        for offset, line in enumerate(shown[2:], 2):
            entry, problem = line_entry(line, columns, verdicts, fit)
            if problem:
                self.fail(block, offset, "%s (the program draws, for example:\n    %s\n    %s)" % (
                    problem, real[1], real[-1]))
            elif directions.get(entry["verdict"], entry["direction"]) != entry["direction"]:
                self.fail(block, offset, "%s goes %r; the program draws %r" % (
                    entry["verdict"], entry["direction"], directions[entry["verdict"]]))

    def verdicts(self):
        """The verdicts the Line page can write, as patterns, from the program's table (--list verdicts)."""
        rows = self.table("verdicts")
        if not rows:
            return None
        return [re.compile(re.escape(r["verdict"]).replace("NN", r"\d\d") + "$") for r in rows]

    def table(self, name):
        """A table the tester prints (--list NAME) as rows of fields by name; [] when it prints none."""
        if name not in self.tables:
            done = self.run(self.options.tester, "--list", name)
            lines = [l for l in done.stdout.split("\n") if l] if done.returncode == 0 else []
            names = lines[0].split("\t") if lines else []
            self.tables[name] = [dict(zip(names, l.split("\t"))) for l in lines[1:]]
        return self.tables[name]

    # --- lists written from the programs' tables ----------------------------------------

    def list_items(self, args):
        """The items of a list marker's arguments (docs/development.md, "Lists in the documents"), or a
        message why there are none."""
        words = args.split()
        if len(words) < 2:
            return None, "a list names a table and a field"
        name, field, options = words[0], words[1], words[2:]
        if name == "page-80":
            # What the F2 page at 80 x 24 left out, as its line under the rows names it.
            narrow = next((l for l in self.real_runs()["page"] if "Too narrow for " in l), None)
            if narrow is None:
                return [], None
            return re.search(r"Too narrow for (.*?): ", narrow).group(1).split(", "), None
        rows = self.table(name)
        if not rows:
            return None, "ventra-tester --list %s printed no table" % name
        if field not in rows[0]:
            return None, "the table %s has no field %s (it has %s)" % (name, field, ", ".join(rows[0]))
        for option in options:
            if option == "by-keep":
                rows = sorted(rows, key=lambda r: 1000 if r["keep"] == "always" else int(r["keep"]))
            elif option == "given-way":
                rows = [r for r in rows if r["keep"] != "always"]
            elif option == "always":
                rows = [r for r in rows if r["keep"] == "always"]
            elif option.startswith("read-by="):
                rows = [r for r in rows if option[8:] in r["read-by"].split(",")]
            elif option == "keyed":
                rows = [r for r in rows if r[field] != "-"]
            elif not option.startswith("as="):
                return None, "no such option %s" % option
        return [r[field] for r in rows], None

    @staticmethod
    def list_form(args):
        return next((w[3:] for w in args.split() if w.startswith("as=")), "words")

    @staticmethod
    def render_inline(items, form):
        """A list inside a sentence: words ("a, b and c"), code (`a`, `b`), pairs (a=N b=N)."""
        if not items:
            return ""
        if form == "pairs":
            return " ".join("%s=N" % i for i in items)
        shown = ["`%s`" % i for i in items] if form == "code" else list(items)
        return shown[0] if len(shown) == 1 else ", ".join(shown[:-1]) + " and " + shown[-1]

    @staticmethod
    def render_roff(items, form="words"):
        """A list in a manual page: one .BR item a line, a comma after each but the last (a full stop);
        as=pairs: one .BI key= N a line."""
        if form == "pairs":
            return [".BI %s= N" % i.replace("-", "\\-") for i in items]
        def word(item):
            item = item.replace("-", "\\-")
            return '"%s"' % item if " " in item else item
        return [".BR %s %s" % (word(i), "," if n + 1 < len(items) else ".") for n, i in enumerate(items)]

    def lists(self, path, text):
        """Every list marked in a document: its text as the table gives it. Returns the text, put right
        where --write is given."""
        out, failures = list(text), []
        roff = path.endswith(".1.in")
        i = 0
        while i < len(out):
            line = out[i]
            if roff:
                mark = LIST_ROFF.match(line)
                if mark:
                    end = next((j for j in range(i + 1, len(out)) if out[j] == LIST_ROFF_END), None)
                    if end is None:
                        failures.append((i, "a list with no %r after it" % LIST_ROFF_END))
                        break
                    items, why = self.list_items(mark.group(1))
                    if why:
                        failures.append((i, why))
                    else:
                        made = self.render_roff(items, self.list_form(mark.group(1)))
                        if out[i + 1 : end] != made:
                            if self.options.write:
                                out[i + 1 : end] = made
                                end = i + 1 + len(made)
                            else:
                                failures.append((i, "the list is not the table's: %s" % " ".join(items)))
                    i = end
            else:
                def put_right(match):
                    items, why = self.list_items(match.group(1))
                    if why:
                        failures.append((i, why))
                        return match.group(0)
                    made = self.render_inline(items, self.list_form(match.group(1)))
                    if made != match.group(2) and not self.options.write:
                        failures.append((i, "the list %r is not the table's: %r" % (match.group(2), made)))
                        return match.group(0)
                    return "<!-- list: %s -->%s<!-- end list -->" % (match.group(1), made)
                out[i] = LIST_MD.sub(put_right, line)
            i += 1
        for at, message in failures:
            self.failures.append("%s:%d: list: %s" % (self.name(path), at + 1, message))
        return out

    def readme_keys(self, path, text):
        """The Windows read-me's settings keys ("  key=value  what it means", one a line): every key of the
        table, those the Windows program reads first, then the others, each group in the table's order."""
        rows = self.table("settings")
        if not rows:
            self.failures.append("%s: ventra-tester --list settings printed no table" % self.name(path))
            return
        want = [r["key"] for r in rows if "windows" in r["read-by"].split(",")] + \
            [r["key"] for r in rows if "windows" not in r["read-by"].split(",")]
        got = [m.group(1) for m in (README_KEY.match(l) for l in text) if m]
        if got != want:
            missing, extra = [k for k in want if k not in got], [k for k in got if k not in want]
            self.failures.append("%s: the settings keys %s; the table's: %s%s%s" % (
                self.name(path), " ".join(got), " ".join(want), "; missing " + " ".join(missing) if missing else "",
                "; not in the table " + " ".join(extra) if extra else ""))

    def kind_bench_table(self, block, _text):
        bench = bench_table(os.path.join(self.options.root, BENCH_SCRIPT))
        if bench is None:
            self.fail(block, None, "no figures read from %s (its headings and row calls): examples.py must learn how "
                      "it prints them" % BENCH_SCRIPT)
            return
        first, last, rows = bench
        cells = [[c.strip() for c in l.strip().strip("|").split("|")] for l in block.lines]
        if len(cells) < 3 or len(cells[0]) < 3 or cells[0][0] != first or cells[0][-1] != last:
            self.fail(block, 0, "the headings are %s; %s prints %s, a column a tree, %s" % (
                " | ".join(cells[0]) if cells else "none", BENCH_SCRIPT, first, last))
            return
        at, rates = 0, 1
        for offset, row in enumerate(cells[2:], 2):
            label = row[0]
            matching = [i for i in range(at, len(rows)) if rows[i]["label"].fullmatch(label)]
            if not matching:
                earlier = any(r["label"].fullmatch(label) for r in rows[:at])
                self.fail(block, offset, "%s prints no figure %r%s" % (
                    BENCH_SCRIPT, label, " after the one above" if earlier else ""))
                continue
            at = matching[0] + 1
            figure = rows[at - 1]
            named = figure["label"].fullmatch(label).groupdict().get("rates")
            if named:
                rates = len(named.split(" / "))
                if any(r not in figure["rates"] for r in named.split(" / ")):
                    self.fail(block, offset, "%s measures at %s baud" % (BENCH_SCRIPT, ", ".join(figure["rates"])))
            wanted = rates if figure["rates"] else 1
            if len(row) != len(cells[0]):
                self.fail(block, offset, "%d cells under %d headings" % (len(row), len(cells[0])))
            if row[-1] != figure["goal"]:
                self.fail(block, offset, "the goal %r; %s prints %r" % (row[-1], BENCH_SCRIPT, figure["goal"]))
            shape = r"\d+\.\d k" if figure["kilo"] else r"\d+(\.\d+)?"
            for value in row[1:-1]:
                figures = value.split(" / ")
                if value != "n/a" and (len(figures) != wanted or not all(re.fullmatch(shape, f) for f in figures)):
                    unit = "a figure in thousands (77.4 k)" if figure["kilo"] else "a bare figure (38.7)"
                    joined = ", %d of them joined by \" / \" (one a rate)" % wanted if wanted > 1 else ""
                    self.fail(block, offset, "%r: %s prints %s%s, or n/a" % (value, BENCH_SCRIPT, unit, joined))

    def kind_bench_output(self, block, _text):
        source = bench_source(self.options.root, block.args)
        if source is None:
            self.fail(block, None, "%s builds no benchmark %r" % (BENCH_CMAKE, block.args))
            return
        formats = []
        for fmt, args in printf_calls(source[1]):
            formats += format_lines(fmt, args)
        if not formats:
            self.fail(block, None, "no printf read from %s" % source[0])
            return
        for offset, line in enumerate(block.lines):
            line = line.rstrip()
            if line and not any(printed(line, f) for f in formats):
                self.fail(block, offset, "no printf of %s prints this line (its words, units and the widths of its "
                          "figures): %s" % (source[0], line))

    def kind_csv(self, block, _text):
        log = tempfile.NamedTemporaryFile("w", suffix=".log", delete=False)
        try:
            log.write("\n".join(self.real_runs()["tester-log"]) + "\n")
            log.close()
            made = self.run(self.options.tester, "--csv", log.name, "-o", "-").stdout.splitlines()
        finally:
            os.unlink(log.name)
        if not made or block.lines[0] != made[0]:
            self.fail(block, 0, "the header is not the one ventra-tester --csv writes:\n    %s" % (made[:1] or [""])[0])
            return
        columns = made[0].split(",")
        seen = [set() for _ in columns]
        for row in made[1:]:
            for i, cell in enumerate(row.split(",")[: len(columns)]):
                seen[i].add(csv_shape(cell))
        for offset, line in enumerate(block.lines[1:], 1):
            cells = line.split(",")
            if len(cells) != len(columns):
                self.fail(block, offset, "%d cells, the header has %d" % (len(cells), len(columns)))
                continue
            for i, cell in enumerate(cells):
                if csv_shape(cell) not in seen[i]:
                    self.fail(block, offset, "%s %r is of no form the real CSV's %s has" % (columns[i], cell, columns[i]))

    def kind_fault_kinds(self, block, _text):
        """A Markdown table whose first column (under its heading) is every fault kind, in the order
        ventra-sim --list-faults prints them."""
        done = self.run(self.options.sim, "--list-faults")
        want = [l.split(" ", 1)[0] for l in done.stdout.split("\n") if l]
        rows = [l for l in block.lines if l.startswith("|")][2:]
        got = [l.strip("|").split("|")[0].strip().strip("`") for l in rows]
        if not want or got != want:
            self.fail(block, 0, "the kinds %s; ventra-sim --list-faults: %s" % (" ".join(got), " ".join(want)))

    def kind_log_lines(self, block, _text):
        """The table of the capture log's lines in protocol.md: its events are those of --list log-lines;
        each code span that begins with a line's fields (a note's with its kind) names that line's keys in
        the table's order, all of them or the first ones and "..."; every note of the table is named."""
        rows = self.table("log-lines")
        if not rows:
            self.fail(block, 0, "ventra-tester --list log-lines printed no table")
            return
        cells = [[c.strip() for c in l.strip().strip("|").split("|", 1)] for l in block.lines[2:] if l.startswith("|")]
        events = [c[0] for c in cells]
        want_events = list(dict.fromkeys(r["event"] for r in rows))
        if sorted(events) != sorted(want_events):
            self.fail(block, 0, "the events %s; the log writes %s" % (" ".join(events), " ".join(want_events)))
        named = set()
        for offset, (event, text) in enumerate(cells, 2):
            if len(cells[offset - 2]) < 2:
                continue
            for span in re.findall(r"`([^`]*)`", text.replace("\\|", "|")):
                words = span.split(" ")
                kind = words[0].split("=")[0] if event == "note" else ""
                if event != "note" and not re.match(r"[a-z-]+=", span):
                    continue
                entry = next((r for r in rows if r["event"] == event and r["kind"] in (kind or "-", "-" if not kind else kind)), None)
                if entry is None or event == "summary":
                    continue
                full = [k.strip("[]") for k in entry["keys"].split()]
                bare = [k for k in entry["keys"].split() if not k.startswith("[")]
                head, _, tail = span.partition("...")
                keys, after = [k for k, _ in fields(head) if k], [k for k, _ in fields(tail) if k]
                if not keys or event != "note" and keys[0] != full[0]:
                    continue  # a mention, or a key of the line named alone
                named.add(entry["kind"])
                fits = lambda whole: whole[: len(keys)] == keys and (not after or whole[-len(after):] == after)
                if "..." in span and not (fits(full) or fits(bare)) or "..." not in span and keys not in (full, bare):
                    self.fail(block, offset, "`%s`: the keys %s; the log writes %s" % (
                        span[:40], " ".join(keys + (["..."] + after if "..." in span else [])), entry["keys"]))
        missing = [r["kind"] for r in rows if r["event"] == "note" and r["kind"] not in named]
        if missing:
            self.fail(block, 0, "no fields given for the notes %s" % " ".join(missing))

    def kind_help(self, block, _text):
        program = {"ventra-tester": self.options.tester, "ventra-sim": self.options.sim}.get(block.args)
        if program is None:
            self.fail(block, None, "help names ventra-tester or ventra-sim, not %s" % block.args)
            return
        lines = self.run(program, "--help").stdout.split("\n")
        want = [l.rstrip() for l in block.lines]
        for start in range(len(lines)):
            if lines[start].rstrip() == want[0] and [l.rstrip() for l in lines[start : start + len(want)]] == want:
                return
        self.fail(block, 0, "these lines are not, one after another, in %s --help" % block.args)

    # --- the whole ---------------------------------------------------------------------

    def main(self, documents):
        counts, written = {}, 0
        for path in documents:
            blocks, text = self.blocks_of(path)
            replaced = list(text)
            for block in reversed(blocks):
                before = len(self.failures)
                made = self.check(block, text)
                counts[block.kind] = counts.get(block.kind, 0) + 1
                if self.options.expect_stale:
                    if len(self.failures) == before:
                        self.failures.append("%s:%d: %s: the stale example passed" % (self.name(path), block.marker + 1,
                                                                                     block.kind))
                    else:
                        print("rejected, as it should be: " + "; ".join(self.failures[before:]))
                        del self.failures[before:]
                    continue
                if self.options.write and made is not None and made != block.lines:
                    replaced[block.first : block.first + len(block.lines)] = made
                    del self.failures[before:]
                    written += 1
            if path.endswith("README.txt"):
                self.readme_keys(path, text)
                counts["readme-keys"] = counts.get("readme-keys", 0) + 1
                continue
            marked = sum(len(LIST_MD.findall(l)) + bool(LIST_ROFF.match(l)) for l in replaced)
            if marked:
                counts["list"] = counts.get("list", 0) + marked
            before = len(self.failures)
            listed = self.lists(path, replaced)
            if self.options.expect_stale and marked:
                if len(self.failures) - before < marked:
                    self.failures[before:] = ["%s: %d lists, %d rejected: a stale list passed" % (
                        self.name(path), marked, len(self.failures) - before)]
                else:
                    print("rejected, as it should be: " + "; ".join(self.failures[before:]))
                    del self.failures[before:]
            elif not self.options.expect_stale and listed != replaced:
                replaced, written = listed, written + 1
            if written and replaced != text:
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(replaced))
        if not self.options.expect_stale:
            self.failures += self.unmarked
        for failure in self.failures:
            print("FAIL " + failure, file=sys.stderr)
        summary = ", ".join("%s %d" % (k, counts[k]) for k in sorted(counts))
        if not counts:
            print("FAIL no marked example in %s" % " ".join(documents), file=sys.stderr)
            return 1
        print("%d examples in %d documents (%s)%s: %s" % (
            sum(counts.values()), len(documents), summary, ", %d written" % written if written else "",
            "every one stale, as it should be" if self.options.expect_stale and not self.failures else
            "%d failures" % len(self.failures) if self.failures else "as the programs give them"))
        return 1 if self.failures else 0


def check_byte(data):
    return -sum(data) & 0x7F


def normal_hex(text):
    return bytes.fromhex(text).hex()


def wrapped(data):
    hexes = ["%02X" % b for b in data]
    return [" ".join(hexes[i : i + HEX_PER_LINE]) for i in range(0, len(hexes), HEX_PER_LINE)]


def fields(rest):
    """[(key, value)] of a trace line after its event; a bare word has the key None."""
    out, i = [], 0
    while i < len(rest):
        key = KEY.match(rest, i)
        if key and rest.startswith('"', key.end()):
            j = key.end() + 1
            while j < len(rest) and rest[j] != '"':
                j += 2 if rest[j] == "\\" else 1
            out.append((key.group(1), rest[key.end() : j + 1]))
            i = j + 1
        elif key:
            following = NEXT_KEY.search(rest, key.end())
            end = following.start() if following else len(rest)
            out.append((key.group(1), rest[key.end() : end]))
            i = end
        else:
            end = rest.find(" ", i)
            end = len(rest) if end < 0 else end
            out.append((None, rest[i:end]))
            i = end
        while i < len(rest) and rest[i] == " ":
            i += 1
    return out


def csv_shape(cell):
    """A CSV cell's form: hex bytes as such, else its digits and words by shape."""
    if re.fullmatch(r"[0-9A-F]{2}( [0-9A-F]{2})*", cell):
        return "hex"
    return re.sub(r"[A-Za-z]+", "w", re.sub(r"\d+", "9", cell))


def trace_line(line):
    """(time, (event, kind), keys, values): a note's kind is its first word or key, a summary's
    whether it is an address's; None for what is no trace line."""
    match = TRACE_LINE.match(line.strip())
    if not match:
        return None
    pairs = fields(match.group(3) or "")
    event = match.group(2)
    kind = ""
    if event == "note" and pairs:
        kind = pairs[0][0] or pairs[0][1]
        if pairs[0][0] is None:
            pairs = pairs[1:]
    if event == "summary":
        kind = "per address" if any(k == "addr" for k, _ in pairs) else "overall"
    keys = [k if k is not None else "(%s)" % v for k, v in pairs]
    return float(match.group(1)), (event, kind), keys, dict((k, v) for k, v in pairs if k)


def status_shape(line):
    """The status line with what flips or moves (T, R, the address of the latest request, the build date) as
    its shape."""
    line = re.sub(r"\b([TR]):[*0]", r"\1:?", line)
    line = re.sub(r"\(D-\d+\)", "(D-9)", line)
    return re.sub(r"\(\w{3} [ \d]\d \d{4}\)", "(Mmm dd yyyy)", line)


def with_cursor(lines, cursor):
    """The screen's lines with the cursor's "_" put back at (row, column)."""
    out = list(lines)
    if cursor:
        row, column = cursor
        out[row] = out[row][:column].ljust(column) + "_" + out[row][column + 1 :]
    return out


def line_columns(headings):
    """Where the F3 page's fields stand, from its headings: the time starts under Time, the figures since the
    request and the length end under Since and Len, the direction stands under D, the verdict, the address and
    the bytes start under Event, Addr and Bytes. None when a heading is missing."""
    found = {}
    for name in ("Time", "Since", "D", "Event", "Addr", "Len", "Bytes"):
        at = re.search(r"(?<= )%s(?= |$)" % name, headings)
        if at is None:
            return None
        found[name] = at
    return {"time": found["Time"].start(), "since": found["Since"].end(), "direction": found["D"].start(),
            "verdict": found["Event"].start(), "address": found["Addr"].start(), "length": found["Len"].end(),
            "bytes": found["Bytes"].start()}


def line_entry(line, at, verdicts, fit):
    """An entry row of the F3 page read by its columns: (fields, None), or (None, what is wrong). fit: how many
    bytes an entry shows at most (None: not known yet)."""
    if len(line) > PAGE_COLUMNS:
        return None, "%d columns, wider than the page's %d" % (len(line), PAGE_COLUMNS)
    line = line.ljust(at["bytes"])
    if line[: at["time"]].strip(" >"):
        return None, "before the time, only the selection mark \">\""
    clock = re.fullmatch(r"(\d\d:\d\d:\d\d\.\d{3})( +\d+| *)", line[at["time"] : at["since"]])
    if clock is None:
        return None, "no time (hh:mm:ss.mmm) under Time with the milliseconds since the request ending under Since"
    direction = line[at["direction"]]
    if line[at["since"] : at["direction"]].strip() or line[at["direction"] + 1 : at["verdict"]].strip() or \
            direction not in "<> ":
        return None, "the direction under D is \">\", \"<\" or blank, alone"
    verdict = line[at["verdict"] : at["address"]].rstrip()
    if not any(v.match(verdict) for v in verdicts):
        return None, "%r is no verdict the program writes under Event" % verdict
    request = re.fullmatch(r"(\d\d [!-~]| {4}) +(\d+)", line[at["address"] : at["length"]])
    rest = line[at["length"] :]
    if request is None:
        if line[at["address"] :].strip():
            return None, "the address and letter under Addr (NN X) and the length ending under Len"
        return {"verdict": verdict, "direction": direction, "bytes": b""}, None
    count = int(request.group(2))
    if rest[:1] not in ("", " "):
        return None, "the length ends under Len"
    if not rest.strip():
        return {"verdict": verdict, "direction": direction, "bytes": b""}, None
    shown = re.fullmatch(r"((?:[0-9A-F]{2} )*[0-9A-F]{2})([+ ]) (.*)", rest[at["bytes"] - at["length"] :])
    if rest[: at["bytes"] - at["length"]].strip() or shown is None:
        return None, "the bytes under Bytes: hex, \"+\" where the frame goes on (else a blank), a blank, the text"
    data = bytes.fromhex(shown.group(1))
    text = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in data)
    if shown.group(3).ljust(len(data)) != text:
        return None, "the text %r is not the bytes' (%r; a byte that is not printable ASCII shows as \".\")" % (
            shown.group(3), text)
    if (shown.group(2) == "+") != (len(data) < count):
        return None, "%d of %d bytes shown: \"+\" stands where the frame goes on, and only there" % (len(data), count)
    if fit is not None and len(data) != min(count, fit):
        return None, "%d of %d bytes shown; at %d columns the program shows %d" % (
            len(data), count, PAGE_COLUMNS, min(count, fit))
    return {"verdict": verdict, "direction": direction, "bytes": data}, None


def bench_table(path):
    """The headings and the figures that the benchmark script prints: (first heading, last heading, [{label
    (a pattern), goal, kilo (a figure in thousands), rates (the rates it is measured at, one a figure, or
    [])}]); None where it cannot be read."""
    try:
        with open(path, encoding="utf-8") as f:
            source = f.read()
    except OSError:
        return None
    headings = re.search(r"""printf '%-\d+s' "([^"]+)"\n.*\n\s*printf '  %s\\n' "([^"]+)"\n""", source)
    if headings is None:
        return None
    rows, rates = [], []
    for line in source.split("\n"):
        line = line.strip()
        loop = re.match(r"for rate in ([\d ]+); do$", line)
        if loop:
            rates = loop.group(1).split()
        elif line == "done":
            rates = []
        elif line.startswith('row "'):
            words = shlex.split(line)
            label = re.escape(words[1].strip()).replace(re.escape("$rate"), r"(?P<rates>\d+(?: / \d+)*)")
            rows.append({"label": re.compile(label), "goal": words[2], "kilo": words[-1] == "kilo", "rates": rates})
    return (headings.group(1), headings.group(2), rows) if rows else None


def bench_source(root, program):
    """(path, text) of the source that the benchmark's build makes PROGRAM from; None for no such benchmark."""
    try:
        with open(os.path.join(root, BENCH_CMAKE), encoding="utf-8") as f:
            made = re.search(r"add_executable\(%s ([^)\s]+)\)" % re.escape(program), f.read())
        if made is None:
            return None
        path = os.path.join(os.path.dirname(BENCH_CMAKE), made.group(1))
        with open(os.path.join(root, path), encoding="utf-8") as f:
            return path, f.read()
    except OSError:
        return None


def printf_calls(source):
    """[(format, [argument, ...])] of every printf to stdout in C++ source; an argument that is a string literal
    is its text, any other None."""
    calls = []
    for call in re.finditer(r'\bprintf\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)', source):
        fmt = "".join(c_string(l) for l in re.findall(r'"((?:[^"\\]|\\.)*)"', call.group(1)))
        args, depth, quoted, at, start = [], 0, False, call.end(), call.end()
        while at < len(source):
            c = source[at]
            if quoted:
                at += 1 if c == "\\" else 0
                quoted = c != '"'
            elif c == '"':
                quoted = True
            elif c in "([{":
                depth += 1
            elif c in ")]}" and depth > 0:
                depth -= 1
            elif c in ",)" and depth == 0:
                if at > start:
                    arg = source[start:at].strip()
                    literal = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', arg)
                    args.append(c_string(literal.group(1)) if literal else None)
                start = at + 1
                if c == ")":
                    break
            at += 1
        calls.append((fmt, args))
    return calls


def c_string(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


CONVERSION = re.compile(r"%(-?)(\d*)(?:\.(\d+))?(?:l{0,2})([dfs%])")


def format_lines(fmt, args):
    """The lines a printf format prints, each as (pattern, [(width, left-justified)] of its groups); a string
    literal argument stands as its padded text."""
    parts, at, taken = [""], 0, iter(args)
    fields = [[]]
    for conversion in CONVERSION.finditer(fmt):
        parts[-1] += re.escape(fmt[at : conversion.start()])
        at = conversion.end()
        left, width, decimals, kind = conversion.groups()
        if kind == "%":
            parts[-1] += "%"
            continue
        arg = next(taken, None)
        if kind == "s" and arg is not None:
            parts[-1] += re.escape(("%" + left + width + "s") % arg)
            continue
        figure = {"d": r"-?\d+", "f": r"-?\d+\.\d{%s}" % (decimals or "6"), "s": r".+?"}[kind]
        parts[-1] += "(%s)" % (".{%s,}?" % width if left else r" *" + figure) if width else "(%s)" % figure
        fields[-1].append((int(width) if width else 0, left == "-"))
    parts[-1] += re.escape(fmt[at:])
    # One pattern a line: a "\n" in the text ends one; the groups stay with their line.
    lines = []
    for part, groups in zip(parts, fields):
        pieces = part.split(re.escape("\n"))
        for i, piece in enumerate(pieces):
            count = len(re.findall(r"(?<!\\)\((?!\?)", piece))
            lines.append((re.compile(piece), groups[:count]))
            groups = groups[count:]
    return [(p, g) for p, g in lines if p.pattern]


def printed(line, line_format):
    """Whether line is one that the format prints: its pattern, and each field as wide as its width, or wider
    with no padding."""
    pattern, widths = line_format
    match = pattern.fullmatch(line)
    if match is None:
        return False
    for text, (width, left) in zip(match.groups(), widths):
        if len(text) < width or len(text) > width and text[-1 if left else 0] == " ":
            return False
    return True


def page_row(line):
    """A row of the page ("|   03  12  0 ... |") as its name and each figure's shape and last column;
    None for any other line."""
    inner = re.match(r"^\| +(\d\d|All) ", line)
    if not inner:
        return None
    return [(re.sub(r"\d+", "9", m.group(0)), m.end()) for m in re.finditer(r"[^ |]+", line)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tester", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--write", action="store_true")
    parser.add_argument("--expect-stale", action="store_true")
    parser.add_argument("documents", nargs="*")
    options = parser.parse_args()
    options.tester, options.sim = os.path.abspath(options.tester), os.path.abspath(options.sim)
    options.root = os.path.normpath(options.root)
    documents = options.documents or (
        [os.path.join(options.root, "README.md")] + sorted(glob.glob(os.path.join(options.root, "docs", "*.md"))) +
        sorted(glob.glob(os.path.join(options.root, "docs", "man", "*.1.in"))) +
        [os.path.join(options.root, "packaging", "windows", "README.txt")])
    return Checker(options).main(documents)


if __name__ == "__main__":
    sys.exit(main())
