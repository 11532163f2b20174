#!/usr/bin/env python3
"""A baseline one-component (grayscale) JPEG of mid-gray, for the picture decoder's tests.

Every 8x8 block has a DC difference of 0 and no AC coefficients, so one Huffman code per table
(category 0 and end-of-block, one bit each) codes the picture: ffmpeg's encoder cannot write a
one-component file.

  make_gray_jpeg.py OUTPUT WIDTH HEIGHT
"""

import struct
import sys


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def main():
    out, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    quant = segment(0xDB, bytes([0]) + bytes([1] * 64))
    # One code of length 1 for symbol 0 in the DC table (class 0) and the AC table (class 1).
    one_code = bytes([1] + [0] * 15 + [0])
    tables = segment(0xC4, bytes([0x00]) + one_code + bytes([0x10]) + one_code)
    frame = segment(0xC0, struct.pack(">BHHB", 8, height, width, 1) + bytes([1, 0x11, 0]))
    scan = segment(0xDA, bytes([1, 1, 0x00, 0, 63, 0]))
    data = bytes((2 * blocks + 7) // 8)  # two zero bits a block
    with open(out, "wb") as f:
        f.write(b"\xff\xd8" + quant + tables + frame + scan + data + b"\xff\xd9")


if __name__ == "__main__":
    main()
