#!/usr/bin/env python3
"""The statistics page (the terminal's F2 page, the Windows Statistics window) read as an
operator reads it: a figure by its row's name ("03", "All") and its column's heading.

Usage: stats_page.py PAGE ROW COLUMN...   the figures, one a line ("?" for none)
       stats_page.py PAGE --columns       the headings, one a line, in the page's order

PAGE is a file with the page's text, framed ("| ... |", as the terminal draws it) or not.
The heading lines are the one that begins with "Addr" and the one above it: a heading the
page splits stands on both ("Time-" over "outs"), and every column's figures end where its
heading does.
"""
import re
import sys


def unframed(lines):
    """The page's lines without the frame the terminal draws around them."""
    out = []
    for line in lines:
        match = re.match(r"^( *\| )(.*?)( \|)? *$", line)
        out.append(match.group(2) if match else line.rstrip())
    return out


def words(line):
    """Each word of a line with the position of its last character."""
    return [(m.group(0), m.end() - 1) for m in re.finditer(r"\S+", line)]


def columns(lines):
    """Each column's heading and the position where its figures end."""
    for i, line in enumerate(lines):
        if not line.startswith("Addr"):
            continue
        above = dict((end, word) for word, end in words(lines[i - 1])) if i > 0 else {}
        found = []
        for word, end in words(line)[1:]:
            top = above.get(end)
            found.append(((top + ("" if top.endswith("-") else " ") if top else "") + word, end))
        return found
    return []


def figure(lines, row, heading):
    for name, end in columns(lines):
        if name != heading:
            continue
        for line in lines:
            found = words(line)
            if found and found[0][0] == row:
                for word, last in found:
                    if last == end:
                        return word
    return "?"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    lines = unframed(open(sys.argv[1], errors="replace").read().split("\n"))
    if sys.argv[2] == "--columns":
        for name, _ in columns(lines):
            print(name)
        return
    for heading in sys.argv[3:]:
        print(figure(lines, sys.argv[2], heading))


main()
