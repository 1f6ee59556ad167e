#!/usr/bin/env python3
"""Writes PNG files made with Python's zlib and struct, for the PNG reader's tests.

  make_png_cases.py OUTDIR

For every case OUTDIR gets NAME.png, and a line "NAME WIDTH HEIGHT ok" or "NAME 0 0 fail"
in OUTDIR/cases.txt; a file that must decode also gets NAME.rgba, its pixels as R, G, B, A
bytes, rows from the top.
"""
import os
import struct
import sys
import zlib


def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def ihdr(w, h, depth, colour, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, interlace))


SIGNATURE = b"\x89PNG\r\n\x1a\n"


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp, filters):
    """Applies the filter types (one per row, cycled) as an encoder would."""
    out = b""
    prev = bytes(len(rows[0]))
    for y, row in enumerate(rows):
        f = filters[y % len(filters)]
        enc = bytearray()
        for i, v in enumerate(row):
            left = row[i - bpp] if i >= bpp else 0
            up = prev[i]
            corner = prev[i - bpp] if i >= bpp else 0
            pred = [0, left, up, (left + up) // 2, paeth(left, up, corner)][f] if f <= 4 else 0
            enc.append((v - pred) & 255)
        out += bytes([f]) + bytes(enc)
        prev = row
    return out


def compress(raw, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, 15, 9, strategy)
    return c.compress(raw) + c.flush()


def picture(w, h, colour, depth, seed):
    """Rows of sample bytes and the RGBA pixels they mean (palette cases get their tables)."""
    samples = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    rows, pixels = [], []
    palette = [((i * 37 + seed) & 255, (i * 91) & 255, (i * 13 + 7) & 255) for i in range(256)]
    alphas = [(i * 53 + 1) & 255 for i in range(256)]
    plte_entries = min(256, (1 << depth) - 1) if colour == 3 else 0  # the last index has none
    trns_entries = max(0, plte_entries - 1)
    for y in range(h):
        if colour == 3:
            idx = [((x * 7 + y * 3 + seed) % (1 << depth)) for x in range(w)]
            per = 8 // depth
            row = bytearray((w * depth + 7) // 8)
            for x, i in enumerate(idx):
                row[x // per] |= i << (8 - depth * (x % per + 1))
                r, g, b = palette[i] if i < plte_entries else (0, 0, 0)
                a = alphas[i] if i < trns_entries else 255
                pixels.append((r, g, b, a))
            rows.append(bytes(row))
            continue
        row = bytearray()
        for x in range(w):
            v = [((x * 29 + y * 17 + k * 61 + seed) * 7) & 255 for k in range(samples)]
            row += bytes(v)
            if colour == 0:
                pixels.append((v[0], v[0], v[0], 255))
            elif colour == 2:
                pixels.append((v[0], v[1], v[2], 255))
            elif colour == 4:
                pixels.append((v[0], v[0], v[0], v[1]))
            else:
                pixels.append(tuple(v))
        rows.append(bytes(row))
    extra = b""
    if colour == 3:
        extra = chunk(b"PLTE", bytes(c for e in palette[:plte_entries] for c in e))
        extra += chunk(b"tRNS", bytes(alphas[:trns_entries]))
    bpp = max(1, samples * depth // 8)
    return rows, pixels, extra, bpp


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []

    def write(name, data, w=0, h=0, pixels=None):
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(data)
        if pixels is None:
            lines.append(f"{name} 0 0 fail")
            return
        with open(os.path.join(out, name + ".rgba"), "wb") as f:
            f.write(bytes(c for p in pixels for c in p))
        lines.append(f"{name} {w} {h} ok")

    def png(w, h, colour, depth, seed=0, filters=(0,), level=6, strategy=zlib.Z_DEFAULT_STRATEGY,
            split=0, iend=True, bad_crc=False, bad_adler=False, extra_chunks=b""):
        rows, pixels, extra, bpp = picture(w, h, colour, depth, seed)
        z = compress(filter_rows(rows, bpp, filters), level, strategy)
        if bad_adler:
            z = z[:-4] + bytes(b ^ 0x5A for b in z[-4:])
        parts = [z] if not split else [z[i:i + split] for i in range(0, len(z), split)]
        body = ihdr(w, h, depth, colour) + extra + extra_chunks
        for p in parts:
            body += chunk(b"IDAT", p, crc=0x12345678 if bad_crc else None)
        if iend:
            body += chunk(b"IEND", b"")
        return SIGNATURE + body, pixels

    # Every colour type and palette depth, every filter type, odd sizes.
    all_filters = (0, 1, 2, 3, 4)
    for colour, depth in [(0, 8), (2, 8), (4, 8), (6, 8), (3, 1), (3, 2), (3, 4), (3, 8)]:
        for w, h in [(1, 1), (7, 3), (33, 17)]:
            data, px = png(w, h, colour, depth, seed=w + depth, filters=all_filters)
            write(f"c{colour}_d{depth}_{w}x{h}", data, w, h, px)
    # Stored, fixed and dynamic blocks through zlib's levels and strategies.
    for tag, level, strategy in [("stored", 0, zlib.Z_DEFAULT_STRATEGY), ("fast", 1, zlib.Z_DEFAULT_STRATEGY),
                                 ("best", 9, zlib.Z_DEFAULT_STRATEGY), ("fixed", 9, zlib.Z_FIXED),
                                 ("huffman", 6, zlib.Z_HUFFMAN_ONLY), ("rle", 6, zlib.Z_RLE),
                                 ("filtered", 6, zlib.Z_FILTERED)]:
        data, px = png(200, 120, 6, 8, seed=3, filters=all_filters, level=level, strategy=strategy)
        write(f"zlib_{tag}", data, 200, 120, px)
    # Several IDAT chunks, a text chunk, damaged checks and a missing IEND.
    data, px = png(31, 9, 2, 8, split=7, extra_chunks=chunk(b"tEXt", b"Comment\x00anything at all"))
    write("split_idat_text", data, 31, 9, px)
    data, px = png(12, 12, 6, 8, bad_crc=True)
    write("wrong_crc", data, 12, 12, px)
    data, px = png(12, 12, 6, 8, bad_adler=True)
    write("wrong_adler", data, 12, 12, px)
    data, px = png(12, 12, 6, 8, iend=False)
    write("no_iend", data, 12, 12, px)
    # A short IHDR is skipped; a later IHDR wins.
    data, px = png(5, 4, 2, 8)
    short = chunk(b"IHDR", b"\x00\x00\x00\x09")
    write("short_ihdr_first", data[:8] + short + data[8:], 5, 4, px)
    write("later_ihdr_wins", data[:8] + ihdr(99, 99, 8, 6) + data[8:], 5, 4, px)
    # Filter 5 leaves the row as stored.
    rows, px5, _, _ = picture(6, 2, 0, 8, 0)
    raw = b"".join(bytes([5]) + r for r in rows)
    write("filter5", SIGNATURE + ihdr(6, 2, 8, 0) + chunk(b"IDAT", compress(raw)) + chunk(b"IEND", b""), 6, 2, px5)

    # Rejected.
    rows, _, _, _ = picture(4, 4, 0, 8, 0)
    raw16 = b"".join(b"\x00" + r + r for r in rows)
    write("depth16", SIGNATURE + ihdr(4, 4, 16, 0) + chunk(b"IDAT", compress(raw16)) + chunk(b"IEND", b""))
    write("interlaced", SIGNATURE + ihdr(4, 4, 8, 0, 1) + chunk(b"IDAT", compress(raw16)) + chunk(b"IEND", b""))
    write("too_wide", SIGNATURE + ihdr(16385, 1, 8, 0) + chunk(b"IDAT", compress(bytes(16386))) + chunk(b"IEND", b""))
    write("too_tall", SIGNATURE + ihdr(1, 16385, 8, 0) + chunk(b"IDAT", compress(bytes(2 * 16385))) + chunk(b"IEND", b""))
    write("zero_width", SIGNATURE + ihdr(0, 4, 8, 0) + chunk(b"IDAT", compress(raw16)) + chunk(b"IEND", b""))
    write("grey_depth4", SIGNATURE + ihdr(4, 4, 4, 0) + chunk(b"IDAT", compress(raw16)) + chunk(b"IEND", b""))
    write("palette_depth16", SIGNATURE + ihdr(4, 4, 16, 3) + chunk(b"IDAT", compress(raw16)) + chunk(b"IEND", b""))
    write("colour_type_5", SIGNATURE + ihdr(4, 4, 8, 5) + chunk(b"IDAT", compress(raw16)) + chunk(b"IEND", b""))
    data, _ = png(12, 12, 6, 8)
    write("bytes_32", data[:32])
    write("not_png", b"GIF89a" + data[6:])
    cut = data.rfind(b"IDAT")
    write("chunk_past_end", data[:cut + 20])
    write("too_little_data", SIGNATURE + ihdr(40, 40, 8, 6) + chunk(b"IDAT", compress(bytes(100))) + chunk(b"IEND", b""))
    write("truncated_stream", SIGNATURE + ihdr(12, 12, 8, 6) + chunk(b"IDAT", compress(bytes(12 * 49), level=0)[:20]) +
          chunk(b"IEND", b""))

    with open(os.path.join(out, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
