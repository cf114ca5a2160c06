#!/usr/bin/env python3
"""Makes the program's icon (.ico) and About picture (.bmp) from text pixel maps.

The pictures are kept as text so that a change to them can be reviewed like code: one
character per pixel, 0-9 and a-f naming the standard 16-colour palette, '.' a transparent
pixel (icons only). Lines starting with '#' are comments.

    pixmap.py icon   MAP OUT.ico    one 32 x 32 image, 4 bits per pixel, with its mask
    pixmap.py bitmap MAP OUT.bmp    4 bits per pixel, uncompressed, any size
"""
import struct
import sys

# The standard 16-colour palette, in its usual order, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
TRANSPARENT = "."


def read_map(path, allow_transparent):
    rows = []
    with open(path, encoding="ascii") as text:
        for number, line in enumerate(text, 1):
            line = line.rstrip("\n")
            if line.startswith("#"):
                continue
            for character in line:
                if character not in "0123456789abcdef" and not (allow_transparent and character == TRANSPARENT):
                    sys.exit(f"{path}:{number}: '{character}' is not a pixel")
            rows.append(line)
    if not rows or any(len(row) != len(rows[0]) for row in rows):
        sys.exit(f"{path}: every row must have the same number of pixels")
    return rows


def palette_bytes():
    return b"".join(struct.pack("<BBBB", blue, green, red, 0) for red, green, blue in PALETTE)


def colour_rows(rows):
    """4-bit pixel rows, bottom row first, each padded to a multiple of 4 bytes."""
    width = len(rows[0])
    stride = ((width * 4 + 31) // 32) * 4
    out = b""
    for row in reversed(rows):
        indexes = [0 if c == TRANSPARENT else int(c, 16) for c in row]
        if len(indexes) % 2:
            indexes.append(0)
        packed = bytes((indexes[i] << 4) | indexes[i + 1] for i in range(0, len(indexes), 2))
        out += packed.ljust(stride, b"\0")
    return out


def mask_rows(rows):
    """1-bit mask rows, bottom row first: 1 where the pixel is transparent."""
    width = len(rows[0])
    stride = ((width + 31) // 32) * 4
    out = b""
    for row in reversed(rows):
        bits = 0
        for x, character in enumerate(row):
            if character == TRANSPARENT:
                bits |= 1 << (stride * 8 - 1 - x)
        out += bits.to_bytes(stride, "big")
    return out


def info_header(width, height, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 0, 0, 16, 0)


def make_icon(rows):
    if len(rows) != 32 or len(rows[0]) != 32:
        sys.exit("the icon must be 32 x 32 pixels")
    colours, mask = colour_rows(rows), mask_rows(rows)
    # In an icon the header's height counts the colour image and the mask together.
    image = info_header(32, 64, len(colours) + len(mask)) + palette_bytes() + colours + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def make_bitmap(rows):
    colours = colour_rows(rows)
    offset = 14 + 40 + 16 * 4
    body = info_header(len(rows[0]), len(rows), len(colours)) + palette_bytes() + colours
    return struct.pack("<2sIHHI", b"BM", 14 + len(body), 0, 0, offset) + body


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("icon", "bitmap"):
        sys.exit(__doc__)
    kind, source, target = sys.argv[1:]
    rows = read_map(source, allow_transparent=(kind == "icon"))
    data = make_icon(rows) if kind == "icon" else make_bitmap(rows)
    with open(target, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
