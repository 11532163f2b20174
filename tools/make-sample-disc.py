#!/usr/bin/env python3
"""Makes a disc image in the console's layout around a guest executable, for the sample run.

  tools/make-sample-disc.py <executable> <image.iso> [--disc-id ID] [--title TITLE]

The image holds PSP_GAME/PARAM.SFO (CATEGORY, DISC_ID and TITLE as UTF-8 texts) and the
executable as PSP_GAME/SYSDIR/BOOT.BIN; xorriso writes it.
"""

import argparse
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile


def param_sfo(entries: list[tuple[str, str]]) -> bytes:
    keys = b""
    data = b""
    index = b""
    for key, value in entries:
        text = value.encode() + b"\0"
        index += struct.pack("<HHIII", len(keys), 0x0204, len(text), len(text), len(data))
        keys += key.encode() + b"\0"
        data += text
    key_table = 20 + len(index)
    header = struct.pack("<IIIII", 0x46535000, 0x101, key_table, key_table + len(keys),
                         len(entries))
    return header + index + keys + data


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("executable", type=pathlib.Path)
    parser.add_argument("image", type=pathlib.Path)
    parser.add_argument("--disc-id", default="QDKX58273")
    parser.add_argument("--title", default="Wardens of Kaldor")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        tree = pathlib.Path(folder) / "tree"
        (tree / "PSP_GAME" / "SYSDIR").mkdir(parents=True)
        (tree / "PSP_GAME" / "PARAM.SFO").write_bytes(
            param_sfo([("CATEGORY", "UG"), ("DISC_ID", args.disc_id), ("TITLE", args.title)]))
        shutil.copyfile(args.executable, tree / "PSP_GAME" / "SYSDIR" / "BOOT.BIN")
        args.image.parent.mkdir(parents=True, exist_ok=True)
        return subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-o", str(args.image),
                               str(tree)]).returncode


if __name__ == "__main__":
    sys.exit(main())
