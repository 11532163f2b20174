#!/usr/bin/env python3
"""Writes the replacement images of the material-loader tests into the folder given.

wide.png: 4096 x 1024, red = x % 256, green = y % 256, blue = x // 256; dot.png: 1 x 1;
too_wide.png: 8193 x 1, wider than any replacement may be."""

import os
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, pixel):
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixel(x, y))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    images = {
        "wide.png": png(4096, 1024, lambda x, y: (x % 256, y % 256, x // 256, 255)),
        "dot.png": png(1, 1, lambda x, y: (1, 2, 3, 255)),
        "too_wide.png": png(8193, 1, lambda x, y: (9, 9, 9, 255)),
    }
    for name, data in images.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
