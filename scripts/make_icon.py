#!/usr/bin/env python3
"""Draws the program's icon and writes it as a Windows .ico (16, 32 and 48 pixels, 32-bit).

The design: a night over a moor. A rounded square of deep violet fading upwards into indigo,
a pale crescent moon, and two rolling hills in the dark greens of heather, the nearer one
darker. Every pixel is the average of 8 x 8 samples of the shapes, so the edges are smooth
at every size. Usage: make_icon.py OUTPUT.ico
"""
import math
import struct
import sys

SIZES = (16, 32, 48)
SAMPLES = 8


def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def inside_rounded_square(x, y, radius):
    # x, y in 0..1; the square's corners are rounded with `radius`.
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def hill(x, base, height, phase, width):
    return base - height * (0.5 + 0.5 * math.cos((x - phase) * 2 * math.pi / width))


def colour_at(x, y):
    """The design at one point (x, y in 0..1, y downwards): (r, g, b, a) in 0..1."""
    if not inside_rounded_square(x, y, 0.2):
        return (0.0, 0.0, 0.0, 0.0)
    sky = lerp((0.10, 0.08, 0.25), (0.33, 0.20, 0.45), y)
    # A faint glow around the moon.
    mx, my, mr = 0.66, 0.32, 0.17
    d = math.hypot(x - mx, y - my)
    glow = max(0.0, 1.0 - d / 0.42) ** 2 * 0.35
    colour = lerp(sky, (0.95, 0.90, 0.72), glow)
    # The crescent: the moon's disc less a disc shifted towards the upper left.
    if d <= mr and math.hypot(x - (mx - 0.08), y - (my - 0.05)) > mr * 0.92:
        colour = (0.96, 0.92, 0.74)
    # The far hill, then the near one.
    if y >= hill(x, 0.70, 0.12, 0.20, 1.3):
        colour = (0.12, 0.26, 0.20)
    if y >= hill(x, 0.86, 0.14, 0.85, 1.1):
        colour = (0.05, 0.14, 0.10)
    return colour + (1.0,)


def render(size):
    """Rows top-down of (b, g, r, a) bytes."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = colour_at((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha > 0:
                r, g, b = (c / acc[3] for c in acc[:3])
            else:
                r = g = b = 0.0
            row.append(tuple(int(round(c * 255)) for c in (b, g, r, alpha)))
        rows.append(row)
    return rows


def bitmap(size):
    """One icon image: the header, the colour pixels bottom-up and the AND mask."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(c for px in row for c in px) for row in reversed(rows))
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def main():
    images = [bitmap(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
