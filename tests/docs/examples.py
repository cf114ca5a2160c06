#!/usr/bin/env python3
"""The documents' examples of program output against the programs themselves.

A worked example is marked on the line before its block: in Markdown an HTML comment before
a fenced code block, in a manual page a roff comment before its .EX:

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
    help PROGRAM     the lines stand in PROGRAM's --help, one after another

What varies run to run (times, counts) is compared by key and shape, what a command gives
outright (reply-for, help) exactly. Every line anywhere that looks like program output (a
trace line, a line of hex bytes, the page's frame) must stand in a marked block, so that a
new example cannot go unchecked by being left unmarked.

The real runs are made only when a document needs them, once each, and side by side: the
terminal program in a tmux pane of its own against a simulator on a pseudo-terminal (the page,
then Device 3 and Price chosen, then Ctrl-C: the log with its notes and summary lines), and a
second simulator that gets a request, one with a bad check byte, junk, a scan and a request to
an address without a device (its trace, the scan's first find and a time-out line).

Usage: examples.py --tester PATH --sim PATH [--root DIR] [--write] [--expect-stale] [DOCUMENT...]
  DOCUMENT...     default: README.md, docs/*.md and docs/man/*.1.in under --root
  --write         write what the programs give into the blocks that can be made outright
                  (reply-for, stats-page); the others are put right by hand
  --expect-stale  pass only if every marked block fails (the checker's own test)
"""
import argparse
import glob
import os
import re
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
]
TRACE_LINE = re.compile(r"^(\d+\.\d{6}) ([a-z]+)(?: (.*))?$")
KEY = re.compile(r"([A-Za-z][A-Za-z0-9-]*)=")
NEXT_KEY = re.compile(r" (?=[A-Za-z][A-Za-z0-9-]*=)")
LETTERS = "V T S Z P L R M F Y O".split()
HEX_PER_LINE = 24
PAGE_COLUMNS, PAGE_ROWS = 80, 24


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
                if roff and text[j] == ".EX" or not roff and text[j].startswith("```"):
                    opening = j
                    break
                if not roff or text[j] not in (".RS", ".PP", ".IP"):
                    break
            if opening is None:
                self.failures.append("%s:%d: a marker with no code block after it" % (self.name(path), i + 1))
                continue
            closing = opening + 1
            while closing < len(text) and text[closing] != (".EE" if roff else "```"):
                closing += 1
            lines = text[opening + 1 : closing]
            if roff:
                lines = [l.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "") for l in lines]
            blocks.append(Block(path, i, mark.group(1), mark.group(2), opening + 1, lines))
            inside.update(range(opening + 1, closing))
        for i, line in enumerate(text):
            if i not in inside and any(p.match(line) for p in LOOKS_LIKE_OUTPUT):
                self.unmarked.append("%s:%d: program output in no marked block (docs/development.md, "
                                     "Examples in the documents): %s" % (self.name(path), i + 1, line.strip()[:60]))
        return blocks, text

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
            tester = "cd %s && TERM=xterm-256color %s --com 1=%s --start --log site.log; echo $? >%s; exec sleep 600" % (
                self.work, self.options.tester, os.path.join(self.work, "com1"), os.path.join(self.work, "exit"))
            subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", str(PAGE_COLUMNS),
                            "-y", str(PAGE_ROWS), tester], check=True)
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
            subprocess.run(tmux + ["send-keys", "F2"], check=True)
            page = self.until(lambda: self.page(tmux), "the statistics page")
            # Device 3 and Price from the menu, for their notes in the log; then Ctrl-C ends it.
            subprocess.run(tmux + ["send-keys", "Escape"], check=True)
            for keys in (["F10", "Right", "Right", "Down", "3"], ["F10", "Right", "Right", "Right", "Down", "p"]):
                time.sleep(0.3)
                subprocess.run(tmux + ["send-keys"] + keys, check=True)
            self.until(lambda: self.count(log, "note function=price") > 0, "the note of Price in the log")
            subprocess.run(tmux + ["send-keys", "C-c"], check=True)
            self.until(lambda: os.path.exists(os.path.join(self.work, "exit")), "the tester's end")
            with open(log, encoding="utf-8", errors="replace") as f:
                log_lines = f.read().splitlines()
            with open(os.path.join(self.work, "com2.trace"), encoding="utf-8", errors="replace") as f:
                trace_lines = f.read().splitlines()
            self.runs = {"page": page, "tester-log": log_lines + send.stdout.splitlines(), "sim-trace": trace_lines,
                         "scan": scan_lines}
        except Stuck as stuck:
            screen = subprocess.run(["tmux", "-L", socket, "capture-pane", "-p"], capture_output=True, text=True)
            sys.exit("examples.py: no %s; the tester's terminal:\n%s" % (stuck, screen.stdout))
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
    def page(tmux):
        """The page's lines, frame to frame, once two captures in a row show it whole."""
        taken = []
        for _ in range(2):
            screen = subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, text=True).stdout.split("\n")
            tops = [i for i, l in enumerate(screen) if l.startswith("+- Statistics -")]
            ends = [i for i, l in enumerate(screen) if "Esc or F2 closes" in l]
            if not tops or not ends or ends[0] < tops[0]:
                return None
            taken = [l.rstrip() for l in screen[tops[0] : ends[0] + 1]]
            time.sleep(0.1)
        return taken

    # --- the kinds -------------------------------------------------------------------

    def check(self, block, text):
        kind = getattr(self, "kind_" + block.kind.replace("-", "_"), None)
        if kind is None:
            self.fail(block, None, "no such kind (reply-for, tester-log, sim-trace, scan, stats-page, help)")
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
        self.trace_lines(block, self.real_runs()["tester-log"], "ventra-tester's capture log")

    def kind_sim_trace(self, block, _text):
        self.trace_lines(block, self.real_runs()["sim-trace"], "ventra-sim's trace")

    def trace_lines(self, block, real, whose):
        known = {}
        for line in real:
            parsed = trace_line(line)
            if parsed:
                known.setdefault(parsed[1], []).append(parsed[2])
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
            self.frame_fields(block, offset, event, values)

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
        sorted(glob.glob(os.path.join(options.root, "docs", "man", "*.1.in"))))
    return Checker(options).main(documents)


if __name__ == "__main__":
    sys.exit(main())
