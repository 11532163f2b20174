#!/usr/bin/env python3
"""Writes the ATRAC test files: RIFF/WAVE files of hand-built frames.

  make_atrac.py <out_dir> [ffmpeg]

No ATRAC encoder exists on this machine, so the frames are built bit by bit:
- "real_mono.wav" and "real_stereo.wav": ATRAC3 frames the codec library decodes (one sound unit
  per channel, spectral lines coded with fixed-length codes); with ffmpeg given, the same files
  decoded by the ffmpeg command to s16le go beside them as ".s16".
- "index_at3.wav", "index_at3p.wav" and their variants: frames whose bytes are the frame index
  (u32, repeated), for the stub decoder of the service tests.
- header faults for the error table;
- seeds of the service fuzzer in "seeds".
"""

import os
import struct
import subprocess
import sys

AT3_TAG = 0x0270
AT3P_TAG = 0xFFFE


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def to_bytes(self, size):
        out = bytearray(size)
        for i, bit in enumerate(self.bits):
            out[i >> 3] |= bit << (7 - (i & 7))
        return bytes(out)


def at3_sound_unit(size, seed):
    """One channel's sound unit: id 0x28, one QMF band, no gain points, no tonal components,
    spectrum with fixed-length codes in subband 0 (selector 7, six-bit signed lines) of two."""
    b = Bits()
    b.put(0x28, 6)   # sound unit id
    b.put(0, 2)      # coded QMF bands - 1
    b.put(0, 3)      # gain points of band 0
    b.put(0, 5)      # tonal components
    b.put(1, 5)      # last coded subband
    b.put(1, 1)      # fixed-length codes
    b.put(7, 3)      # subband 0 selector
    b.put(0, 3)      # subband 1 selector: not coded
    b.put(44 + seed % 8, 6)  # subband 0 scale factor index
    for line in range(8):    # the eight lines of subband 0
        value = ((seed * 7 + line * 5) % 41) - 20
        b.put(value & 0x3F, 6)
    return b.to_bytes(size)


def at3_frame(channels, block_align, index):
    unit = block_align // channels
    return b"".join(at3_sound_unit(unit, index * 3 + c) for c in range(channels))


def at3_extradata(joint):
    return struct.pack("<HIHHHH", 1, 1024, joint, joint, 1, 0)


def chunk(tag, body):
    return tag + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")


def fmt_chunk(tag, channels, block_align, extradata=b""):
    body = struct.pack("<HHIIHH", tag, channels, 44100, block_align * 44100 // 1024, block_align, 0)
    if tag == AT3_TAG:
        body += struct.pack("<H", len(extradata)) + extradata
    elif tag == AT3P_TAG:
        body += struct.pack("<H", 34) + bytes(34)
    return chunk(b"fmt ", body)


def fact_chunk(samples, delay=None):
    body = struct.pack("<I", samples) + (b"" if delay is None else struct.pack("<I", delay))
    return chunk(b"fact", body)


def smpl_chunk(start, end):
    body = bytearray(60)
    struct.pack_into("<I", body, 28, 1)
    struct.pack_into("<II", body, 44, start, end)
    return chunk(b"smpl", bytes(body))


def riff(chunks, riff_size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if riff_size is None else riff_size) + body


def index_frames(count, block_align):
    return b"".join(struct.pack("<I", i) * (block_align // 4) for i in range(count))


def index_file(tag, frames, block_align=64, channels=2, fact=None, loop=None):
    chunks = [fmt_chunk(tag, channels, block_align, at3_extradata(0) if tag == AT3_TAG else b"")]
    if fact is not None:
        chunks.append(fact_chunk(*fact))
    if loop is not None:
        chunks.append(smpl_chunk(*loop))
    chunks.append(chunk(b"data", index_frames(frames, block_align)))
    return riff(chunks)


def files():
    out = {}
    for name, channels, block_align, count in (("real_mono", 1, 96, 12),
                                               ("real_stereo", 2, 192, 6)):
        data = b"".join(at3_frame(channels, block_align, i) for i in range(count))
        out[name + ".wav"] = riff([fmt_chunk(AT3_TAG, channels, block_align, at3_extradata(0)),
                                   fact_chunk(count * 1024 - 69 - 100, 0),
                                   chunk(b"data", data)])

    out["index_at3.wav"] = index_file(AT3_TAG, 40, fact=(40 * 1024, 0))
    out["index_at3p.wav"] = index_file(AT3P_TAG, 20, fact=(20 * 2048, 0))
    out["index_at3_nofact.wav"] = index_file(AT3_TAG, 40)
    # Stream samples 3000..9999 loop, in decoded samples after a delay of 100.
    out["index_at3_loop.wav"] = index_file(AT3_TAG, 40, fact=(30000, 100), loop=(3100, 10100))
    out["index_at3p_loop.wav"] = index_file(AT3P_TAG, 30, fact=(50000, 0), loop=(5000, 20000))
    # Loops ending before the file does, in frame 1 of 12 and in frame 10 (one frame after it).
    for name, loop_end in (("tail_loop", 3000), ("tail_loop_one_frame", 10 * 2048 + 1000)):
        out[name + ".wav"] = index_file(AT3P_TAG, 12, block_align=0x178,
                                        fact=(12 * 2048 - 368, 0), loop=(0, loop_end))

    good_fmt = fmt_chunk(AT3_TAG, 2, 64, at3_extradata(0))
    frames = chunk(b"data", index_frames(4, 64))
    out["bad_not_riff.wav"] = b"RIFX" + index_file(AT3_TAG, 4)[4:]
    out["bad_not_wave.wav"] = index_file(AT3_TAG, 4)[:8] + b"AVI " + index_file(AT3_TAG, 4)[12:]
    # Small chunks fill the first 4096 bytes; the "data" header straddles the end of the read.
    fillers = []
    size = 12 + len(good_fmt)
    while size + 72 + 8 <= 4090:
        fillers.append(chunk(b"JUNK", bytes(64)))
        size += 72
    fillers.append(chunk(b"JUNK", bytes(4090 - size - 8)))
    out["bad_data_late.wav"] = riff([good_fmt] + fillers + [frames])
    out["bad_no_fmt.wav"] = riff([frames])
    out["bad_tag.wav"] = riff([fmt_chunk(0x0001, 2, 64), frames])
    out["bad_channels.wav"] = riff([fmt_chunk(AT3_TAG, 3, 64, at3_extradata(0)), frames])
    out["bad_no_channels.wav"] = riff([fmt_chunk(AT3_TAG, 0, 64, at3_extradata(0)), frames])
    out["bad_align.wav"] = riff([fmt_chunk(AT3_TAG, 2, 0, at3_extradata(0)), frames])
    out["bad_no_samples.wav"] = riff([good_fmt, chunk(b"data", b"")])
    out["bad_chunk_past.wav"] = riff([chunk(b"LIST", bytes(8))[:8] + bytes(4)])
    # A RIFF size near 2^32 must not wrap the file size.
    out["huge_riff.wav"] = riff([good_fmt, frames], riff_size=0xFFFFFFF8)
    # A "data" size far past the file: the end sample is capped, nothing wraps.
    out["huge_data.wav"] = riff([fmt_chunk(AT3_TAG, 2, 1, at3_extradata(0)),
                                 chunk(b"data", index_frames(4, 64))[:4] +
                                 struct.pack("<I", 0xFFFFFFF0) + index_frames(4, 64)])
    return out


def fuzz_seeds(all_files):
    """Inputs of the service fuzzer: a file's length and bytes, then 6-byte calls (function, ID,
    four argument codes): set the data, decode, ask for and add stream data, seek, loop."""
    calls = [(0, 0, 0, 0, 0, 0), (9, 0, 0xFF, 0, 0, 0)] + [(5, 0, 0x40, 0x41, 0x42, 0x43)] * 6
    calls += [(12, 0, 0x40, 0x41, 0x42, 0), (13, 0, 0xA1, 0, 0, 0), (16, 0, 0xC1, 0x40, 0, 0),
              (17, 0, 0xC3, 0xA4, 0, 0), (5, 0, 0x40, 0x41, 0x42, 0x43), (1, 0x80, 0x24, 0xA8, 0xA8, 0)]
    ops = b"".join(bytes(c) for c in calls)
    seeds = {}
    for name in ("index_at3.wav", "index_at3p.wav", "index_at3_loop.wav", "bad_data_late.wav"):
        data = all_files[name]
        seeds[name] = struct.pack("<H", len(data)) + data + ops
    return seeds


def main():
    out_dir = sys.argv[1]
    ffmpeg = sys.argv[2] if len(sys.argv) > 2 else None
    os.makedirs(out_dir, exist_ok=True)
    all_files = files()
    for name, data in all_files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(out_dir, "seeds"), exist_ok=True)
    for name, data in fuzz_seeds(all_files).items():
        with open(os.path.join(out_dir, "seeds", name), "wb") as f:
            f.write(data)
    if ffmpeg:
        for name in ("real_mono", "real_stereo"):
            subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-y", "-i",
                            os.path.join(out_dir, name + ".wav"), "-f", "s16le", "-c:a",
                            "pcm_s16le", os.path.join(out_dir, name + ".s16")], check=True)


if __name__ == "__main__":
    main()
