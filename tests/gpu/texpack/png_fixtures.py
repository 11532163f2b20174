#!/usr/bin/env python3
"""Writes the PNG fixtures of the texture-pack tests into the folder given as the argument.

Each file is built chunk by chunk with zlib and struct, so the decoder is tested against PNGs
that our own encoder did not make: 16-bit colour, palettes, grey with alpha, and headers that
declare sizes the decoder must refuse before taking memory."""

import os
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, colour, rows, extra=b""):
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)

    # 2x2 RGB with 16-bit channels: high bytes 0x12, 0x34, 0x56 (+ x, + y); no alpha.
    rows = []
    for y in range(2):
        row = b""
        for x in range(2):
            row += struct.pack(">HHH", (0x12 + x) << 8 | 0xFF, (0x34 + y) << 8, 0x5600 | 0x80)
        rows.append(row)
    write(folder, "rgb16.png", png(2, 2, 16, 2, rows))

    # 3x1 palette image with a transparency chunk for the first two entries.
    palette = chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255]))
    trns = chunk(b"tRNS", bytes([0, 128]))
    write(folder, "palette.png", png(3, 1, 8, 3, [bytes([0, 1, 2])], palette + trns))

    # 2x1 grey with alpha.
    write(folder, "grey_alpha.png", png(2, 1, 8, 4, [bytes([10, 20, 200, 255])]))

    # 9000x16 RGBA, wider than any replacement may be.
    write(folder, "big.png", png(9000, 16, 8, 6, [bytes(9000 * 4)] * 16))

    # A header that declares 100000x100000 with a tiny body: must fail on the header alone.
    write(folder, "huge_header.png", png(100000, 100000, 8, 6, [b""]))

    # A JPEG start under a PNG name.
    write(folder, "photo.png", bytes([0xFF, 0xD8, 0xFF, 0xE0, 0, 16]) + b"JFIF\0" + bytes(64))

    # 960x544 RGBA: opaque red with a green texel at (959, 543) and a blue one at (0, 0).
    row = bytes([255, 0, 0, 255]) * 960
    rows = [bytes([0, 0, 255, 255]) + row[4:]] + [row] * 542 + [row[:-4] + bytes([0, 255, 0, 255])]
    write(folder, "wide.png", png(960, 544, 8, 6, rows))


if __name__ == "__main__":
    main()
