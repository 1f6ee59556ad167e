#!/usr/bin/env python3
"""Decodes a PNG with Python's zlib and writes its raw RGBA rows (filter bytes dropped).

usage: check_png.py <in.png> <out.raw>   exit 0 when every CRC-32 and the zlib stream check out.
"""
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, "crc of " + kind.decode()
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 6, "RGBA8"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)  # checks the Adler-32 too
    stride = width * 4 + 1
    assert len(raw) == stride * height, "size"
    rows = b"".join(raw[y * stride + 1:(y + 1) * stride] for y in range(height) if raw[y * stride] == 0)
    assert len(rows) == width * 4 * height, "filter"
    open(sys.argv[2], "wb").write(rows)


if __name__ == "__main__":
    main()
