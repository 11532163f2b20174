#!/usr/bin/env python3
"""Writes the save-data parameter blocks of the service tests.

  make_save_blocks.py OUT_DIR

Each case is one file OUT_DIR/<case>.mem: chunks of guest memory, each a little-endian u32
address, a u32 length and that many bytes. The first chunk is the parameter block itself."""

import pathlib
import struct
import sys

BLOCK = 0x08A00000
BUFFER = 0x08A10000
NAME_LIST = 0x08A20000
FREE_SPACE = 0x08A30000
SAVE_SIZE = 0x08A30100
NEEDED = 0x08A30200
ID_LIST = 0x08A30300
ENTRIES = 0x08A31000
POINTED = 0x08A32000

MODES = {"LOAD": 2, "SAVE": 3, "LISTLOAD": 4, "LISTSAVE": 5, "LISTDELETE": 6, "DELETE": 10,
         "SIZES": 8, "LIST": 11, "UNKNOWN": 23}

TEST_KEY = bytes(range(0x30, 0x40))


def text(value: str, size: int) -> bytes:
    raw = value.encode()
    return raw[:size].ljust(size, b"\0")


def block(mode: str, save: str = "SLOT1", game: str = "QDKX58273", file: str = "DATA.BIN",
          size: int = 1536, buffer_size: int = 4096, data_size: int = 0, key: bytes = b"",
          title: str = "", save_title: str = "", focus: int = 0, names_list: int = 0,
          words: dict | None = None) -> bytearray:
    b = bytearray(size if size >= 1536 else 1536)
    struct.pack_into("<I", b, 0, size)
    struct.pack_into("<I", b, 28, 0xDEADBEEF)  # the result word starts as a marker
    struct.pack_into("<I", b, 48, MODES[mode])
    b[60:73] = text(game, 13)
    b[76:96] = text(save, 20)
    struct.pack_into("<I", b, 96, names_list)
    b[100:113] = text(file, 13)
    struct.pack_into("<III", b, 116, BUFFER, buffer_size, data_size)
    b[128:256] = text(title, 128)
    b[256:384] = text(save_title, 128)
    struct.pack_into("<I", b, 1480, focus)
    b[1500:1516] = key.ljust(16, b"\0")
    for offset, value in (words or {}).items():
        struct.pack_into("<I", b, offset, value)
    return b[:max(size, 1536)]


def chunk(address: int, payload: bytes) -> bytes:
    return struct.pack("<II", address, len(payload)) + payload


def names(*listed: str) -> bytes:
    return b"".join(text(n, 20) for n in listed) + bytes(20)


def cases() -> dict[str, list[tuple[int, bytes]]]:
    c: dict[str, list[tuple[int, bytes]]] = {}
    c["load_missing"] = [(BLOCK, block("LOAD", save="NOPE"))]
    for tag, bad in (("parent", "../x"), ("drive", "C:x")):
        for mode in ("LOAD", "DELETE", "SAVE"):
            c[f"bad_{tag}_{mode.lower()}"] = [(BLOCK, block(mode, save=bad, data_size=16))]
    c["tail_save"] = [(BLOCK, block("SAVE", save="TAIL", data_size=112, title="Tail"))]
    c["tail_load100"] = [(BLOCK, block("LOAD", save="TAIL", buffer_size=100))]
    c["tail_load50"] = [(BLOCK, block("LOAD", save="TAIL", buffer_size=50))]
    sizes = block("SIZES", data_size=100000,
                  words={1488: FREE_SPACE, 1492: SAVE_SIZE, 1496: NEEDED})
    c["sizes"] = [(BLOCK, sizes), (SAVE_SIZE, text("QDKX58273", 16) + text("SIZE", 20))]
    c["sizes_missing"] = [(BLOCK, block("SIZES", words={1492: SAVE_SIZE})),
                          (SAVE_SIZE, text("QDKX58273", 16) + text("<>", 20))]
    # Sizes the guest may write: the sum must not wrap at 32 bits.
    huge = block("SIZES", data_size=0xFFFFFFFF, words={1496: NEEDED, 1420: 0xFFFFFFFF,
                                                       1436: 0xFFFFFFFF, 1452: 0xFFFFFFFF,
                                                       1468: 0xFFFFFFFF})
    c["sizes_huge"] = [(BLOCK, huge)]
    c["mode23"] = [(BLOCK, block("UNKNOWN", key=TEST_KEY,
                                 words={1408: 5, 1488: POINTED, 1532: 7})),
                   (POINTED, struct.pack("<IIII", 0x11, 0x22, 0x33, 0x44))]
    c["list"] = [(BLOCK, block("LIST", save="AB??", words={1524: ID_LIST})),
                 (ID_LIST, struct.pack("<III", 10, 0xDEAD, ENTRIES))]
    c["list_one"] = [(BLOCK, block("LIST", save="AB??", words={1524: ID_LIST})),
                     (ID_LIST, struct.pack("<III", 1, 0xDEAD, ENTRIES))]
    c["save_key"] = [(BLOCK, block("SAVE", save="KEYED", data_size=200, key=TEST_KEY))]
    c["load_key"] = [(BLOCK, block("LOAD", save="KEYED", key=TEST_KEY))]
    c["save_zero_key"] = [(BLOCK, block("SAVE", save="ZERO", data_size=200))]
    c["save_short_block"] = [(BLOCK, block("SAVE", save="SHORT", data_size=200, size=1516,
                                           key=TEST_KEY))]
    c["save_other_game"] = [(BLOCK, block("SAVE", game="ULXX0001", save="K", data_size=200,
                                          key=bytes(range(0x50, 0x60))))]
    c["save_plain"] = [(BLOCK, block("SAVE", save="FAIL", data_size=64))]
    c["save_plain_bigger"] = [(BLOCK, block("SAVE", save="FAIL", data_size=300))]
    c["load_plain"] = [(BLOCK, block("LOAD", save="FAIL"))]
    c["save_outside"] = [(BLOCK, block("SAVE", save="OUT", data_size=64,
                                       words={116: 0x00001000}))]
    c["save_too_big"] = [(BLOCK, block("SAVE", save="OUT", data_size=0xFFFFFF00))]
    c["save_media_too_big"] = [(BLOCK, block("SAVE", save="OUT", data_size=4,
                                             words={1412: BUFFER, 1416: 0xFFFFFFF0,
                                                    1420: 0xFFFFFFF0}))]
    c["load_outside"] = [(BLOCK, block("LOAD", save="TAIL", words={116: 0x00001000}))]
    # Slot lists.
    c["listload_missing"] = [(BLOCK, block("LISTLOAD", names_list=NAME_LIST)),
                             (NAME_LIST, names("GONE1", "GONE2"))]
    c["listsave_missing"] = [(BLOCK, block("LISTSAVE", names_list=NAME_LIST, data_size=32)),
                             (NAME_LIST, names("GONE1", "GONE2"))]
    c["listsave_empty_name"] = [(BLOCK, block("LISTSAVE", save="<>", data_size=32,
                                              save_title="Pick a slot"))]
    c["listsave_bad_buffer"] = [(BLOCK, block("LISTSAVE", data_size=32,
                                              words={116: 0xDEADBEEF}))]
    c["listsave_empty_file"] = [(BLOCK, block("LISTSAVE", save="SLOT1", file="", data_size=32))]
    c["listload_labels"] = [(BLOCK, block("LISTLOAD", names_list=NAME_LIST, title="Game",
                                          focus=3)),
                            (NAME_LIST, names("S1", "S2", "S3", "S4"))]
    c["listsave_labels"] = [(BLOCK, block("LISTSAVE", names_list=NAME_LIST, focus=6,
                                          data_size=32)),
                            (NAME_LIST, names("S1", "S3"))]
    c["listsave_short_block"] = [(BLOCK, block("LISTSAVE", names_list=NAME_LIST, focus=2,
                                               size=1480, data_size=32)),
                                 (NAME_LIST, names("S1", "S2", "S3"))]
    c["listsave_focus"] = [(BLOCK, block("LISTSAVE", names_list=NAME_LIST, focus=2,
                                         data_size=32)),
                           (NAME_LIST, names("S1", "S2", "S3"))]
    c["listload_three"] = [(BLOCK, block("LISTLOAD", names_list=NAME_LIST, focus=2)),
                           (NAME_LIST, names("S1", "S2", "S3"))]
    c["listdelete"] = [(BLOCK, block("LISTDELETE", names_list=NAME_LIST)),
                       (NAME_LIST, names("S1", "S2"))]
    return c


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, chunks in cases().items():
        (out / f"{name}.mem").write_bytes(b"".join(chunk(a, bytes(p)) for a, p in chunks))


if __name__ == "__main__":
    main()
