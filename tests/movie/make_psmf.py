#!/usr/bin/env python3
"""Muxes a raw H.264 stream into a PSMF movie for the movie tests.

  make_psmf.py <movie.h264> <movie.psmf> <movie.manifest>

The stream is cut at its access-unit delimiters; unit i gets PTS = 90000 + 3003 x i and a DTS one
frame earlier, audio frame j PTS = 90000 + 4179 x j: such movies begin one second in, their first
picture decoded a frame before it shows. The movie is a 2048-byte PSMF header (stream table
{0xE0, 30, 17} and {0xBD, 0x00}) followed by 2048-byte program-stream packs: video PES (a stamp
on each PES that holds a unit's start), private-stream-1 sub-stream 0 PES carrying synthetic
ATRAC3plus frames (header 0x0F 0xD0; no encoder exists), a padding-only pack, padding packets
filling every pack, one pack with pack stuffing, one decoy sub-stream 0x01 PES, and one unit start
code split across two packs on purpose.

The manifest lists what a demultiplexer must give back: "video_units N", "video_stamps <first PTS>
<first DTS>" (each later unit 3003 on), "split_unit K" (the unit whose start code is split) and
one "audio <payload size> <channel code> <pts>" line per frame.
"""

import sys

PACK_SIZE = 2048
PACK_HEADER_SIZE = 14
HEADER_SIZE = 2048
START_TICKS = 90000
VIDEO_TICKS = 3003
AUDIO_TICKS = 4179
AUDIO_FRAMES = 40
AUDIO_CHUNK = 997
CHANNEL_CODES = (2, 1, 2, 4)


def delimiter_starts(es):
    starts = []
    p = 0
    while p + 3 < len(es):
        if es[p] == 0 and es[p + 1] == 0 and es[p + 2] == 1 and (es[p + 3] & 0x1F) == 9:
            starts.append(p - 1 if p > 0 and es[p - 1] == 0 else p)
            p += 4
        else:
            p += 1
    return starts


def stamp(prefix, t):
    return bytes([(prefix << 4) | ((t >> 29) & 0x0E) | 1, (t >> 22) & 0xFF,
                  ((t >> 14) & 0xFE) | 1, (t >> 7) & 0xFF, ((t << 1) & 0xFE) | 1])


def pes(stream_id, payload, pts=None, dts=None):
    header = b""
    flags = 0
    if pts is not None and dts is not None:
        flags = 0xC0
        header = stamp(3, pts) + stamp(1, dts)
    elif pts is not None:
        flags = 0x80
        header = stamp(2, pts)
    length = 3 + len(header) + len(payload)
    assert length <= 0xFFFF
    return (bytes([0, 0, 1, stream_id, length >> 8, length & 0xFF, 0x81, flags, len(header)]) +
            header + payload)


def padding(size):
    assert size >= 6
    return bytes([0, 0, 1, 0xBE, (size - 6) >> 8, (size - 6) & 0xFF]) + b"\xff" * (size - 6)


class Packer:
    def __init__(self):
        self.packs = []
        self.body = None
        self.stuffing = 0

    def open(self, stuffing=0):
        self.stuffing = stuffing
        self.body = bytearray()

    def room(self):
        if self.body is None:
            self.open()
        return PACK_SIZE - PACK_HEADER_SIZE - self.stuffing - len(self.body)

    def add(self, packet):
        assert len(packet) <= self.room()
        self.body += packet

    def close(self):
        if self.body is None:
            return
        rest = self.room()
        if rest:
            self.body += padding(rest)
        scr = bytes([0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3])
        pack = (b"\x00\x00\x01\xba" + scr + bytes([0xF8 | self.stuffing]) +
                b"\xff" * self.stuffing + bytes(self.body))
        assert len(pack) == PACK_SIZE
        self.packs.append(pack)
        self.body = None

    def payload_room(self, header):
        """Payload bytes that fit in the open pack after a PES header of `header` stamp bytes."""
        return self.room() - 9 - header


def fit(packer, header, wanted):
    """The payload length to put into the open pack, or 0 when the pack must be closed. What
    the pack keeps free is 0 bytes or at least 6, the smallest padding packet."""
    room = packer.payload_room(header)
    if room <= 0:
        return 0
    take = min(wanted, room)
    left = room - take
    if 0 < left < 6:
        take -= 6 - left
    return max(take, 0)


def audio_frames():
    frames = []
    for j in range(AUDIO_FRAMES):
        field = (j * 29) % 97  # frame 0: field 0, the 16-byte frame
        code = CHANNEL_CODES[j % len(CHANNEL_CODES)]
        payload = bytes(((j * 31 + k * 7) & 0xFF) for k in range(field * 8 + 8))
        header = bytes([0x0F, 0xD0, (code << 2) | (field >> 8), field & 0xFF, 0, 0, 0, 0])
        frames.append((header + payload, code))
    return frames


def main():
    es_path, psmf_path, manifest_path = sys.argv[1:4]
    es = open(es_path, "rb").read()
    starts = delimiter_starts(es)
    units = [(s, starts[i + 1] if i + 1 < len(starts) else len(es)) for i, s in enumerate(starts)]
    # A unit in the middle whose start code is cut after its first three bytes.
    split_unit = len(units) // 2

    frames = audio_frames()
    audio = b"".join(f for f, _ in frames)
    frame_starts = []
    pos = 0
    for f, _ in frames:
        frame_starts.append(pos)
        pos += len(f)
    audio_pos = 0
    audio_packs = 0

    packer = Packer()

    def audio_pack():
        nonlocal audio_pos, audio_packs
        chunk = audio[audio_pos:audio_pos + AUDIO_CHUNK]
        first = next((j for j, s in enumerate(frame_starts)
                      if audio_pos <= s < audio_pos + len(chunk)), None)
        pts = None if first is None else START_TICKS + AUDIO_TICKS * first
        packer.open()
        packer.add(pes(0xBD, b"\x00\xff\x00\x00" + chunk, pts))
        audio_pos += len(chunk)
        audio_packs += 1
        if audio_packs == 3:
            # A sub-stream the demultiplexer must leave alone, shaped like a frame.
            packer.add(pes(0xBD, b"\x01\xff\x00\x00" + frames[1][0][:64], 0))
        packer.close()

    def close_video_pack():
        packer.close()
        if len(packer.packs) == 1:
            packer.open()
            packer.close()  # nothing but padding
        if audio_pos < len(audio):
            audio_pack()
        if len(packer.packs) == 6:
            packer.open(stuffing=3)

    for i, (start, end) in enumerate(units):
        pos = start
        first = True
        while pos < end:
            header = 10 if first else 0
            wanted = end - pos
            if i == split_unit and first:
                wanted = 3
            take = fit(packer, header, wanted)
            if take == 0:
                close_video_pack()
                continue
            pts = START_TICKS + VIDEO_TICKS * i if first else None
            dts = pts - VIDEO_TICKS if first else None
            packer.add(pes(0xE0, es[pos:pos + take], pts, dts))
            pos += take
            if i == split_unit and first:
                close_video_pack()
            first = False
    close_video_pack()
    while audio_pos < len(audio):
        audio_pack()

    stream = b"".join(packer.packs)
    header = bytearray(HEADER_SIZE)
    header[0:8] = b"PSMF0015"
    header[8:12] = HEADER_SIZE.to_bytes(4, "big")
    header[12:16] = len(stream).to_bytes(4, "big")
    header[84:90] = START_TICKS.to_bytes(6, "big")
    header[90:96] = (START_TICKS + VIDEO_TICKS * len(units)).to_bytes(6, "big")
    header[128:130] = (2).to_bytes(2, "big")
    video_entry = bytearray(16)
    video_entry[0:2] = b"\xe0\x00"
    video_entry[12:14] = bytes([480 // 16, 272 // 16])
    audio_entry = bytearray(16)
    audio_entry[0:2] = b"\xbd\x00"
    audio_entry[12:14] = bytes([2, 2])
    header[130:146] = video_entry
    header[146:162] = audio_entry

    with open(psmf_path, "wb") as out:
        out.write(bytes(header) + stream)
    with open(manifest_path, "w") as out:
        out.write(f"video_units {len(units)}\n")
        out.write(f"video_stamps {START_TICKS} {START_TICKS - VIDEO_TICKS}\n")
        out.write(f"split_unit {split_unit}\n")
        for j, (f, code) in enumerate(frames):
            out.write(f"audio {len(f) - 8} {code} {START_TICKS + AUDIO_TICKS * j}\n")


if __name__ == "__main__":
    main()
