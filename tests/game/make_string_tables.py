#!/usr/bin/env python3
"""Writes the game-text tests' string tables, laid out as the game's data archive keeps them.

  make_string_tables.py OUTPUT_FOLDER

three_sections.bin: 3 sections of 10 strings "section S string I", section table at 16 (with
8 bytes of filler after the header), string 9 of section 2 absent, strings 3 and 7 of section 1
sharing one copy.
"""

import pathlib
import struct
import sys


def table(sections, table_offset=8, filler=b""):
    header = struct.pack("<II", len(sections), table_offset) + filler
    header = header.ljust(table_offset, b"\0")
    body = b""
    offsets = []
    start = table_offset + 4 * len(sections)
    for strings in sections:
        offsets.append(start + len(body))
        words, data, seen = [], b"", {}
        base = 4 * len(strings)
        for text in strings:
            if text is None:
                words.append(0xFFFFFFFF)
                continue
            raw = text.encode("utf-8")
            if raw not in seen:
                seen[raw] = base + len(data)
                data += raw + b"\0"
            words.append(seen[raw])
        body += struct.pack(f"<{len(words)}I", *words) + data
    return header + struct.pack(f"<{len(offsets)}I", *offsets) + body


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    sections = [[f"section {s} string {i}" for i in range(10)] for s in range(3)]
    sections[2][9] = None
    sections[1][7] = sections[1][3]
    (out / "three_sections.bin").write_bytes(table(sections, 16, b"FILLER!!"))


if __name__ == "__main__":
    main()
