#!/usr/bin/env python3
"""Writes raw DEFLATE fixtures made by zlib (wbits -15) for the inflater tests.

For every case NAME it writes NAME.bin (the original bytes) and NAME.deflate (the raw stream),
and a manifest line "NAME first_block_type literal_only" where first_block_type is the type of
the stream's first block and literal_only is 1 when the stream holds no matches."""

import random
import sys
import zlib
from pathlib import Path


def text_like(rng, size):
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(400)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + rng.choice([b" ", b" ", b", ", b".\n"])
    return bytes(out[:size])


def runs(rng, size):
    out = bytearray()
    while len(out) < size:
        out += bytes([rng.randrange(256)]) * rng.randint(1, 300)
    return bytes(out[:size])


def deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY, chunks=1, mem_level=8):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, mem_level, strategy)
    out = bytearray()
    step = max(1, len(data) // chunks)
    for i in range(0, len(data), step):
        out += c.compress(data[i:i + step])
        if chunks > 1:
            out += c.flush(zlib.Z_SYNC_FLUSH)  # an empty stored block after each chunk
    out += c.flush(zlib.Z_FINISH)
    return bytes(out)


def main():
    out_dir = Path(sys.argv[1])
    out_dir.mkdir(parents=True, exist_ok=True)
    rng = random.Random(0x1F1A7E)
    cases = [
        ("stored_level0", rng.randbytes(200000), dict(level=0), 0),
        ("random_level6", rng.randbytes(65536), dict(level=6), None),
        ("fixed_text", text_like(rng, 100000), dict(level=6, strategy=zlib.Z_FIXED), 1),
        ("dynamic_text", text_like(rng, 300000), dict(level=9), 2),
        ("huffman_only", text_like(rng, 50000), dict(level=6, strategy=zlib.Z_HUFFMAN_ONLY), 2),
        ("rle_runs", runs(rng, 120000), dict(level=6, strategy=zlib.Z_RLE), None),
        ("long_runs", bytes(70000) + b"x" * 70000, dict(level=9), None),
        ("sync_flushed", text_like(rng, 80000), dict(level=5, chunks=7), 2),
        ("small_window", text_like(rng, 40000), dict(level=1, mem_level=1), None),
        ("empty", b"", dict(level=6), 1),
        ("one_byte", b"Z", dict(level=6), 1),
    ]
    for i in range(24):
        size = rng.choice([1, 2, 3, 17, 255, 256, 1000, 4096, 33000])
        data = rng.randbytes(size) if i % 3 == 0 else text_like(rng, size)
        strategy = rng.choice([zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED, zlib.Z_RLE, zlib.Z_FILTERED])
        cases.append((f"random_{i:02d}", data, dict(level=rng.randint(0, 9), strategy=strategy),
                      None))

    manifest = []
    for name, data, args, want_type in cases:
        stream = deflate(data, **args)
        assert zlib.decompress(stream, -15) == data
        first_type = (stream[0] >> 1) & 3
        if want_type is not None and first_type != want_type:
            sys.exit(f"{name}: first block type {first_type}, expected {want_type}")
        literal_only = 1 if args.get("strategy") == zlib.Z_HUFFMAN_ONLY else 0
        (out_dir / f"{name}.bin").write_bytes(data)
        (out_dir / f"{name}.deflate").write_bytes(stream)
        manifest.append(f"{name} {first_type} {literal_only}\n")
    tmp = out_dir / "manifest.txt.tmp"
    tmp.write_text("".join(manifest))
    tmp.replace(out_dir / "manifest.txt")


if __name__ == "__main__":
    main()
