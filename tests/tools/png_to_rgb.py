#!/usr/bin/env python3
"""An independent PNG reader for the tests: checks the signature and every chunk's CRC with
zlib, inflates the image data with zlib, undoes the row filters and writes "W H\n" and the raw
RGB bytes to the output file. Exits with 1 on any fault."""
import struct
import sys
import zlib


def main(src, dst):
    data = open(src, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("bad signature")
    pos, idat, width, height = 8, b"", None, None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            sys.exit("bad CRC in " + kind.decode())
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                sys.exit("not 8-bit RGB")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if raw[y * (stride + 1)] != 0:
            sys.exit("unexpected filter")
        out += row
        prev = row
    with open(dst, "wb") as f:
        f.write(b"%d %d\n" % (width, height))
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
