#!/usr/bin/env python3
"""Checks the game layer's expected code words against the cross assembler.

Every row {0xADDRESS, 0xWORD, "instruction"} in the given sources whose instruction is not a
branch or jump is assembled with mipsel-linux-gnu-as; the word the assembler gives must equal
the constant. Branches are left out, since their word depends on where they lie.

  tools/check-code-words.py --as AS --objcopy OBJCOPY [--stamp FILE] source...
  exit 0 when every row matches (and the stamp is written), 1 otherwise
"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

ROW = re.compile(r'\{\s*(0x[0-9A-Fa-f]{8})\s*,\s*(0x[0-9A-Fa-f]{8})\s*,\s*"([^"]+)"\s*\}')
REGISTER = re.compile(r"(?<![$\w])(zero|at|v[01]|a[0-3]|t[0-9]|s[0-8]|k[01]|gp|sp|fp|ra)\b")


def is_branch(instruction: str) -> bool:
    mnemonic = instruction.split()[0].lower()
    return mnemonic.startswith("b") or mnemonic.startswith("j")


def rows(sources):
    for source in sources:
        text = pathlib.Path(source).read_text()
        for match in ROW.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            yield source, line, int(match.group(2), 16), match.group(3)


def assemble(assembler, objcopy, instructions):
    with tempfile.TemporaryDirectory() as folder:
        base = pathlib.Path(folder)
        lines = [".set noreorder", ".set noat", ".text"]
        lines += [REGISTER.sub(r"$\1", instruction) for instruction in instructions]
        (base / "words.s").write_text("\n".join(lines) + "\n")
        subprocess.run([assembler, "-EL", "-mips32", "-o", str(base / "words.o"),
                        str(base / "words.s")], check=True)
        subprocess.run([objcopy, "-O", "binary", "-j", ".text", str(base / "words.o"),
                        str(base / "words.bin")], check=True)
        data = (base / "words.bin").read_bytes()
    return [int.from_bytes(data[4 * i:4 * i + 4], "little") for i in range(len(instructions))]


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--as", dest="assembler", default="mipsel-linux-gnu-as")
    parser.add_argument("--objcopy", default="mipsel-linux-gnu-objcopy")
    parser.add_argument("--stamp")
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()

    checked = [row for row in rows(args.sources) if not is_branch(row[3])]
    words = assemble(args.assembler, args.objcopy, [row[3] for row in checked])
    failures = 0
    for (source, line, expected, instruction), word in zip(checked, words):
        if word != expected:
            print(f"{source}:{line}: \"{instruction}\" assembles to 0x{word:08X}, "
                  f"the code expects 0x{expected:08X}", file=sys.stderr)
            failures += 1
    if failures:
        return 1
    print(f"check-code-words: {len(checked)} code words match")
    if args.stamp:
        pathlib.Path(args.stamp).write_text(f"{len(checked)}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
