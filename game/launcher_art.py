"""Writes the launcher's placeholder art as C++ byte-array include files.

The background is a plain 8-bit RGB picture, the logo and the credit badge 8-bit RGBA, each a
PNG of the size the launcher expects, with a simple drawing so that placement can be seen.
Usage: launcher_art.py <output folder>
"""

import struct
import sys
import zlib
from pathlib import Path


def png(width, height, channels, row_of):
    colour_type = {3: 2, 4: 6}[channels]
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw += row_of(y)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def background(y, width=1672, height=941):
    # A vertical gradient from dark teal to night blue.
    t = y / (height - 1)
    pixel = bytes((int(20 + 10 * t), int(48 - 20 * t), int(60 + 30 * t)))
    return pixel * width


def logo(y, width=1536, height=1024):
    # A light band across the middle third on a transparent ground.
    inside = height // 3 <= y < 2 * height // 3
    pixel = bytes((170, 232, 145, 255)) if inside else bytes((0, 0, 0, 0))
    margin = width // 8
    return bytes(4) * margin + pixel * (width - 2 * margin) + bytes(4) * margin


def badge(y, side=512):
    # A filled disc.
    row = bytearray()
    r = side / 2
    for x in range(side):
        d = ((x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2) ** 0.5
        row += bytes((240, 246, 248, 255)) if d <= r * 0.9 else bytes(4)
    return bytes(row)


def write_include(path, data):
    lines = []
    for at in range(0, len(data), 24):
        lines.append(",".join(str(b) for b in data[at:at + 24]) + ",")
    path.write_text("\n".join(lines) + "\n")


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    write_include(out / "launcher_background.inc", png(1672, 941, 3, background))
    write_include(out / "launcher_logo.inc", png(1536, 1024, 4, logo))
    write_include(out / "launcher_badge.inc", png(512, 512, 4, badge))


if __name__ == "__main__":
    main()
