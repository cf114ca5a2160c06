#!/usr/bin/env python3
"""Checks a screenshot of the main window after a full bank of Current Volume replies.

The views put pump index i (0..7) in the cell at row 1 (i < 4) or 12, column 1, 18, 35 or
52, as a header line and eight hose lines of at most 15 characters. Every one of the eight
cells must show ink on its header line, and no character cell of the 80 x 30 grid outside
the eight cells may hold any (the cursor's "_" rests inside the last cell written). The
750 x 500 window shows only the rows and columns that fit; those beyond are not looked at.

Usage: check_grid.py IMAGE CLIENT_X CLIENT_Y CHAR_WIDTH CHAR_HEIGHT
"""
import subprocess
import sys

image, left, top, width, height = sys.argv[1], *map(int, sys.argv[2:])
ppm = subprocess.run(["convert", image, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
# Binary PPM: "P6" width height 255, then RGB bytes.
fields = ppm.split(maxsplit=4)
image_width, image_height, pixels = int(fields[1]), int(fields[2]), fields[4]


def inked(row, column):
    """1 when any pixel of the character cell is not white."""
    for y in range(top + row * height, top + (row + 1) * height):
        for x in range(left + column * width, left + (column + 1) * width):
            if x >= image_width or y >= image_height:
                return 0  # the window shows fewer rows or columns than the grid holds
            offset = 3 * (y * image_width + x)
            if pixels[offset:offset + 3] != b"\xff\xff\xff":
                return 1
    return 0


cells = [(1 if i < 4 else 12, (1, 18, 35, 52)[i % 4]) for i in range(8)]
inside = {(r, c) for (r0, c0) in cells for r in range(r0, r0 + 9) for c in range(c0, c0 + 17)}
faults = []
for index, (row, column) in enumerate(cells):
    if not any(inked(row, c) for c in range(column, column + 10)):
        faults.append(f"pump index {index}: nothing painted in its header at row {row}, column {column}")
for row in range(30):
    for column in range(80):
        if (row, column) not in inside and inked(row, column):
            faults.append(f"ink outside the pump cells at row {row}, column {column}")
for fault in faults[:10]:
    print(fault)
sys.exit(1 if faults else 0)
