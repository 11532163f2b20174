#!/usr/bin/env python3
"""texkey against an independent xxHash: the key digits of textures in a guest-RAM dump.

usage: texkey_oracle.py TEXKEY
"""
import os
import random
import subprocess
import sys
import tempfile

import xxhash

RAM = 0x08000000
TEXEL_SEED = 0xBACD7814
PALETTE_SEED = 0xC0108888


def texel_hash(data, xxh32=False):
    if xxh32:
        return xxhash.xxh32_intdigest(data, seed=TEXEL_SEED)
    return xxhash.xxh64_intdigest(data, seed=TEXEL_SEED) & 0xFFFFFFFF


def log2(v):
    return (v & -v).bit_length() - 1


def contiguous(dump, address, count, xxh32=False):
    off = address - RAM
    return texel_hash(dump[off:off + count], xxh32)


def row_wise(dump, address, stride, row, rows, xxh32=False):
    h = 0
    for y in range(rows):
        off = address - RAM + y * stride
        h = ((h * 11) ^ texel_hash(dump[off:off + row], xxh32)) & 0xFFFFFFFF
    return h


def word(address, width, height):
    return (address & 0x0FFFFFF0) << 32 | log2(width) | log2(height) << 8


def main():
    texkey = sys.argv[1]
    rng = random.Random(20261218)
    dump = bytearray(rng.randbytes(0x300000))
    failures = 0
    passed = 0
    with tempfile.TemporaryDirectory() as tmp:
        small = os.path.join(tmp, "ram.bin")
        with open(small, "wb") as f:
            f.write(dump)
        large = os.path.join(tmp, "ram64.bin")
        high = rng.randbytes(0x4000)
        with open(large, "wb") as f:
            f.seek(0x2000000)
            f.write(high)
        high_dump = bytes(0x2000000) + high

        clut = 0x08200000
        palette = dump[clut - RAM:clut - RAM + 1088]
        pal_hash = xxhash.xxh32_intdigest(palette, seed=PALETTE_SEED)
        cases = [
            ("8888 256x256 in one run", small,
             ["--address", "0x08100000", "--width", "256", "--height", "256", "--format", "3"],
             word(0x08100000, 256, 256), contiguous(dump, 0x08100000, 256 * 256 * 4), "256x256"),
            ("XXH32 texel hash", small,
             ["--address", "0x08100000", "--width", "256", "--height", "256", "--format", "3", "--xxh32"],
             word(0x08100000, 256, 256), contiguous(dump, 0x08100000, 256 * 256 * 4, True), "256x256"),
            ("row by row in a wider buffer", small,
             ["--address", "0x08100000", "--width", "64", "--height", "32", "--buffer-width", "512",
              "--format", "1"],
             word(0x08100000, 64, 32), row_wise(dump, 0x08100000, 1024, 128, 32), "64x32"),
            ("rows limit of a 512-row texture", small,
             ["--address", "0x08000000", "--width", "256", "--height", "512", "--format", "3",
              "--max-rows", "300"],
             word(0x08000000, 256, 512), contiguous(dump, 0x08000000, 300 * 256 * 4), "256x512"),
            ("CLUT8 from palette start 1", small,
             ["--address", "0x08100010", "--width", "64", "--height", "64", "--format", "5",
              "--clut-address", hex(clut), "--clut-format", "3", "--clut-mode", "0xC5010000",
              "--clut-loaded", "1024", "--clut-max", "2048"],
             word(0x08100010, 64, 64) ^ (pal_hash ^ 0xC5010000), contiguous(dump, 0x08100010, 4096),
             "64x64"),
            ("ignored address", small,
             ["--address", "0x08100000", "--width", "16", "--height", "16", "--format", "3",
              "--ignore-address"],
             word(0, 16, 16), contiguous(dump, 0x08100000, 1024), "16x16"),
            ("a dump beyond 32 MiB is 64 MiB of RAM", large,
             ["--address", "0x0A000000", "--width", "64", "--height", "64", "--format", "3"],
             word(0x0A000000, 64, 64), contiguous(high_dump, 0x0A000000, 16384), "64x64"),
        ]
        for name, path, args, want_word, want_hash, want_size in cases:
            result = subprocess.run([texkey, path] + args, capture_output=True, text=True)
            want = "%016x%08x %s" % (want_word, want_hash, want_size)
            got = result.stdout.strip()
            if result.returncode != 0 or got != want:
                failures += 1
                print("FAIL %s: got %r (exit %d, %s), want %r"
                      % (name, got, result.returncode, result.stderr.strip(), want))
            else:
                passed += 1

        for name, args, code in [
            ("no key past the end of RAM",
             [small, "--address", "0x09FFF000", "--width", "64", "--height", "64", "--format", "3"], 1),
            ("no key for format 11",
             [small, "--address", "0x08100000", "--width", "64", "--height", "64", "--format", "11"], 1),
            ("usage error", [small, "--width", "64"], 2),
        ]:
            result = subprocess.run([texkey] + args, capture_output=True, text=True)
            if result.returncode != code or result.stdout:
                failures += 1
                print("FAIL %s: exit %d, stdout %r" % (name, result.returncode, result.stdout))
            else:
                passed += 1
    print("texkey: %d passed, %d failed" % (passed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
