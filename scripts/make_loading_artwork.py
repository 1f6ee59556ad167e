#!/usr/bin/env python3
"""Draws the loading screen's artwork and synthesises its thunder, all from nothing but code.

Writes into the given folder (runtime/gpu/loading_artwork/ in the tree):
  background.png  1280 x 672 RGB   a night over the moor: sky, moon glow, rolling hills
  title.png       1100 x 840 RGBA  the logo, the heading and the first-start note
  labels.png      1920 x 180 RGBA  the five stages as pending, current and done
  font.png         374 x 48  RGBA  the digits, %, (, ), space, o and f of the glyph table
  glyphs.txt                       the glyph table: code, x, width, advance per line
  mist.png         600 x 560 RGBA  a bank of mist, its shape in the alpha channel
  thunder1.wav, thunder2.wav       16-bit mono PCM at 22,050 Hz, 3.2 s and 3.6 s

Text is drawn from a 5 x 7 pixel font defined below, every pixel the coverage of 4 x 4
samples, so the letters have smooth edges. Usage: make_loading_artwork.py OUTPUT_FOLDER
"""
import math
import os
import random
import struct
import sys
import zlib

FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    "%": ["11001", "11001", "00010", "00100", "01000", "10011", "10011"],
    "(": ["00010", "00100", "01000", "01000", "01000", "00100", "00010"],
    ")": ["01000", "00100", "00010", "00010", "00010", "00100", "01000"],
    "o": ["00000", "00000", "01110", "10001", "10001", "10001", "01110"],
    "f": ["00110", "01001", "01000", "11100", "01000", "01000", "01000"],
    " ": ["00000"] * 7,
    "-": ["00000", "00000", "00000", "01110", "00000", "00000", "00000"],
}

# The glyph table as the program ships it: code, x, width, advance.
GLYPHS = [(48, 0, 26, 18), (49, 26, 18, 10), (50, 44, 25, 17), (51, 69, 23, 15), (52, 92, 25, 17),
          (53, 117, 23, 15), (54, 140, 25, 17), (55, 165, 23, 15), (56, 188, 25, 17), (57, 213, 25, 17),
          (37, 238, 29, 21), (40, 267, 18, 10), (41, 285, 18, 10), (32, 303, 16, 8), (111, 319, 31, 23),
          (102, 350, 24, 16)]

STAGES = ["INITIALISING THE RENDERER", "PREPARING THE GRAPHICS SHADERS", "PREPARING THE DISPLAY SHADERS",
          "CREATING THE GPU RESOURCES", "FINALISING"]


class Canvas:
    def __init__(self, w, h, channels, fill):
        self.w, self.h, self.c = w, h, channels
        self.px = bytearray(bytes(fill) * (w * h))

    def blend(self, x, y, colour, a):
        """Source-over of an RGB colour with coverage a (0..1)."""
        if a <= 0 or x < 0 or y < 0 or x >= self.w or y >= self.h:
            return
        i = (y * self.w + x) * self.c
        p = self.px
        if self.c == 3:
            for k in range(3):
                p[i + k] = int(p[i + k] + (colour[k] - p[i + k]) * a + 0.5)
            return
        da = p[i + 3] / 255.0
        oa = a + da * (1 - a)
        for k in range(3):
            v = (colour[k] * a + p[i + k] * da * (1 - a)) / oa if oa > 0 else 0
            p[i + k] = min(255, int(v + 0.5))
        p[i + 3] = min(255, int(oa * 255 + 0.5))

    def png(self, path):
        rows = bytearray()
        stride = self.w * self.c
        for y in range(self.h):
            rows.append(0)
            rows += self.px[y * stride:(y + 1) * stride]
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        ihdr = struct.pack(">IIBBBBB", self.w, self.h, 8, 6 if self.c == 4 else 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
                    chunk(b"IEND", b""))


def text_width(text, cell):
    return len(text) * 6 * cell - cell


def draw_text(canvas, text, x0, y0, cell, colour, alpha=1.0, shadow=None):
    """Draws text of 5 x 7 cells of `cell` pixels; (x0, y0) is the top left corner."""
    if shadow:
        draw_text(canvas, text, x0 + max(1, cell // 3), y0 + max(1, cell // 3), cell, shadow, alpha * 0.8)
    width, height = text_width(text, cell), 7 * cell
    ss = 4
    for py in range(int(y0), int(math.ceil(y0 + height)) + 1):
        for px in range(int(x0), int(math.ceil(x0 + width)) + 1):
            hits = 0
            for sy in range(ss):
                gy = (py + (sy + 0.5) / ss - y0) / cell
                if gy < 0 or gy >= 7:
                    continue
                for sx in range(ss):
                    gx = (px + (sx + 0.5) / ss - x0) / cell
                    if gx < 0:
                        continue
                    ch, col = divmod(int(gx), 6)
                    if ch >= len(text) or col >= 5:
                        continue
                    if FONT[text[ch]][int(gy)][col] == "1":
                        hits += 1
            if hits:
                canvas.blend(px, py, colour, alpha * hits / (ss * ss))


def disc(canvas, cx, cy, r, colour, alpha=1.0, ring=None):
    """A filled disc (or a ring of the given thickness), edges by 4 x 4 samples."""
    for py in range(int(cy - r) - 1, int(cy + r) + 2):
        for px in range(int(cx - r) - 1, int(cx + r) + 2):
            hits = 0
            for s in range(16):
                dx = px + (s % 4 + 0.5) / 4 - cx
                dy = py + (s // 4 + 0.5) / 4 - cy
                d = math.hypot(dx, dy)
                if d <= r and (ring is None or d >= r - ring):
                    hits += 1
            if hits:
                canvas.blend(px, py, colour, alpha * hits / 16)


def thick_line(canvas, points, width, colour):
    """A polyline of round-capped segments."""
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    for py in range(int(min(ys) - width) - 1, int(max(ys) + width) + 2):
        for px in range(int(min(xs) - width) - 1, int(max(xs) + width) + 2):
            hits = 0
            for s in range(16):
                x = px + (s % 4 + 0.5) / 4
                y = py + (s // 4 + 0.5) / 4
                for (ax, ay), (bx, by) in zip(points, points[1:]):
                    vx, vy = bx - ax, by - ay
                    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
                    if math.hypot(x - ax - t * vx, y - ay - t * vy) <= width / 2:
                        hits += 1
                        break
            if hits:
                canvas.blend(px, py, colour, hits / 16)


def background():
    w, h = 1280, 672
    c = Canvas(w, h, 3, (0, 0, 0))
    rnd = random.Random(201)
    stars = [(rnd.randrange(w), rnd.randrange(h // 2), rnd.random()) for _ in range(260)]
    moon_x, moon_y = 1130, 96

    def hill(x, base, height, phase, width):
        return base - height * (0.5 + 0.5 * math.cos((x - phase) * 2 * math.pi / width))

    for y in range(h):
        t = y / (h - 1)
        sky = (int(14 + 30 * t), int(8 + 12 * t), int(34 + 26 * t))
        for x in range(w):
            d = math.hypot(x - moon_x, y - moon_y)
            glow = 70 * math.exp(-d / 160.0)
            r, g, b = sky[0] + glow * 0.8, sky[1] + glow * 0.75, sky[2] + glow
            if d < 46:
                r, g, b = 222, 218, 196
            far = hill(x, 470, 90, 300, 900) + 14 * math.sin(x / 37.0)
            near = hill(x, 560, 110, 900, 1300) + 9 * math.sin(x / 23.0 + 1.3)
            if y > near:
                k = min(1.0, (y - near) / 120)
                r, g, b = 16 - 8 * k, 26 - 10 * k, 20 - 8 * k
            elif y > far:
                r, g, b = 30, 42, 38
            i = (y * w + x) * 3
            c.px[i:i + 3] = bytes((max(0, min(255, int(r))), max(0, min(255, int(g))), max(0, min(255, int(b)))))
    for x, y, s in stars:
        far = hill(x, 470, 90, 300, 900) + 14 * math.sin(x / 37.0)
        if y < far - 4 and math.hypot(x - moon_x, y - moon_y) > 80:
            c.blend(x, y, (230, 230, 255), 0.3 + 0.6 * s)
    return c


def title():
    c = Canvas(1100, 840, 4, (0, 0, 0, 0))
    logo = "GRAVENMOOR 3"
    cell = 14
    x = (1100 - text_width(logo, cell)) // 2
    # A dark red glow behind the logo, then the letters with a black drop shadow.
    for py in range(70, 250):
        for px in range(60, 1040):
            d = math.hypot((px - 550) / 480.0, (py - 160) / 90.0)
            if d < 1:
                c.blend(px, py, (120, 8, 16), 0.35 * (1 - d) ** 2)
    draw_text(c, logo, x, 112, cell, (214, 32, 40), shadow=(0, 0, 0))
    thick_line(c, [(x, 232), (x + text_width(logo, cell), 232)], 4, (180, 26, 32))
    heading = "PREPARING THE GRAPHICS SHADERS"
    draw_text(c, heading, (1100 - text_width(heading, 5)) // 2, 330, 5, (236, 228, 226), shadow=(0, 0, 0))
    note = "THIS HAPPENS ON THE FIRST START ONLY"
    draw_text(c, note, (1100 - text_width(note, 3)) // 2, 400, 3, (170, 160, 168), shadow=(0, 0, 0))
    return c


def labels():
    c = Canvas(1920, 180, 4, (0, 0, 0, 0))
    for row, name in enumerate(STAGES):
        y0 = 36 * row
        for col in range(3):
            x0 = 640 * col
            cx, cy = x0 + 18, y0 + 18
            if col == 0:  # pending: an open circle, grey text
                disc(c, cx, cy, 9, (120, 112, 120), ring=2.5)
                draw_text(c, name, x0 + 40, y0 + 8, 3, (130, 122, 130))
            elif col == 1:  # current: an arrow on a red glow, white text
                for py in range(y0, y0 + 36):
                    for px in range(x0, x0 + 36):
                        d = math.hypot(px + 0.5 - cx, py + 0.5 - cy) / 17
                        if d < 1:
                            c.blend(px, py, (200, 20, 30), 0.8 * (1 - d))
                thick_line(c, [(cx - 7, cy), (cx + 6, cy)], 3, (255, 240, 240))
                thick_line(c, [(cx + 1, cy - 6), (cx + 7, cy), (cx + 1, cy + 6)], 3, (255, 240, 240))
                draw_text(c, name, x0 + 40, y0 + 8, 3, (255, 250, 250), shadow=(60, 0, 0))
            else:  # done: a check mark
                thick_line(c, [(cx - 8, cy), (cx - 2, cy + 6), (cx + 9, cy - 7)], 3.5, (120, 210, 130))
                draw_text(c, name, x0 + 40, y0 + 8, 3, (196, 204, 196))
    return c


def font():
    c = Canvas(374, 48, 4, (0, 0, 0, 0))
    for code, x, width, _advance in GLYPHS:
        ch = chr(code)
        ink = width - 8  # 4 pixels of margin on each side
        cell_w = ink / 5.0
        cell_h = 30 / 7.0
        top = (48 - 30) / 2.0
        ss = 4
        rows = FONT[ch]
        for py in range(48):
            for px in range(x, x + width):
                hits = 0
                for s in range(ss * ss):
                    gx = (px + (s % ss + 0.5) / ss - (x + 4)) / cell_w
                    gy = (py + (s // ss + 0.5) / ss - top) / cell_h
                    if 0 <= gx < 5 and 0 <= gy < 7 and rows[int(gy)][int(gx)] == "1":
                        hits += 1
                if hits:
                    c.blend(px, py, (246, 238, 236), hits / (ss * ss))
    return c


def mist():
    w, h = 600, 560
    c = Canvas(w, h, 4, (0, 0, 0, 0))
    rnd = random.Random(206)
    blobs = [(rnd.uniform(0, w), rnd.uniform(h * 0.3, h), rnd.uniform(60, 180), rnd.uniform(0.3, 0.8))
             for _ in range(40)]
    for y in range(h):
        for x in range(w):
            v = 0.0
            for bx, by, r, s in blobs:
                # Wrap horizontally so that the layer tiles as it slides.
                dx = min(abs(x - bx), w - abs(x - bx))
                d2 = (dx * dx + (y - by) ** 2) / (r * r)
                if d2 < 4:
                    v += s * math.exp(-d2)
            v *= min(1.0, y / (h * 0.4))
            a = max(0, min(255, int(255 * (1 - math.exp(-v)))))
            i = (y * w + x) * 4
            c.px[i:i + 4] = bytes((206, 200, 214, a))
    return c


def thunder(path, seconds, seed):
    rate = 22050
    n = int(rate * seconds)
    rnd = random.Random(seed)
    samples = []
    low = 0.0
    lower = 0.0
    claps = sorted(rnd.uniform(0.0, seconds * 0.45) for _ in range(4))
    for i in range(n):
        t = i / rate
        white = rnd.uniform(-1, 1)
        low += (white - low) * 0.08
        lower += (low - lower) * 0.02
        env = 0.0
        for k, c in enumerate(claps):
            if t >= c:
                env += (0.9 if k == 0 else 0.5) * math.exp(-(t - c) / (0.35 + 0.25 * k))
        env = min(env, 1.0) * min(1.0, t / 0.02) * min(1.0, (seconds - t) / 0.3)
        v = (lower * 3.2 + low * 0.6) * env
        samples.append(max(-32767, min(32767, int(v * 26000))))
    data = struct.pack("<%dh" % n, *samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data))
    assert len(header) == 44
    with open(path, "wb") as f:
        f.write(header + data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    background().png(os.path.join(out, "background.png"))
    title().png(os.path.join(out, "title.png"))
    labels().png(os.path.join(out, "labels.png"))
    font().png(os.path.join(out, "font.png"))
    with open(os.path.join(out, "glyphs.txt"), "w", newline="\n") as f:
        for g in GLYPHS:
            f.write("%d %d %d %d\n" % g)
    mist().png(os.path.join(out, "mist.png"))
    thunder(os.path.join(out, "thunder1.wav"), 3.2, 207)
    thunder(os.path.join(out, "thunder2.wav"), 3.6, 208)


if __name__ == "__main__":
    main()
