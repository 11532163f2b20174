#!/usr/bin/env python3
"""Overlay images and the libraries translated from them.

An overlay image is the bytes a guest overlay occupies in its slot: a 64-byte header ("MWo3",
load address at 8, hashed length at 12, tail length at 16, module name at 32) followed by the
hashed bytes and the tail. Its library is named from the header and the image hash:
"ovl" + load address (8 hex digits) + "_" + module name + "_" + hash (16 hex digits) + suffix.

  ovlhash.py hash IMAGE                       the image hash, 16 upper-case hex digits
  ovlhash.py name IMAGE [--suffix .so]        the library's file name
  ovlhash.py identity IMAGE HEADER            a C++ header with the module's identity
  ovlhash.py install IMAGE LIBRARY DIR [--suffix .so]
                                              copy LIBRARY into DIR under its file name,
                                              dropping older builds of the same module
  ovlhash.py generate IMAGE --load-address A --name N --size S
                                              a synthetic image of S bytes (benchmarks)
"""

import argparse
import os
import re
import struct
import sys
import tempfile

MAGIC = b"MWo3"
HEADER_SIZE = 64
FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
MASK64 = (1 << 64) - 1


def fnv1a64(data):
    value = FNV_OFFSET
    for byte in data:
        value = ((value ^ byte) * FNV_PRIME) & MASK64
    return value


class Image:
    def __init__(self, path):
        with open(path, "rb") as handle:
            self.data = handle.read()
        if len(self.data) < HEADER_SIZE or self.data[:4] != MAGIC:
            raise SystemExit(f"{path}: not an overlay image (no MWo3 header)")
        self.load_address, self.hashed_length, self.tail_length = struct.unpack_from(
            "<III", self.data, 8)
        raw_name = self.data[32:64]
        self.module_name = raw_name.split(b"\0", 1)[0].decode("ascii")
        if not re.fullmatch(r"[A-Za-z0-9_]+", self.module_name):
            raise SystemExit(f"{path}: module name {self.module_name!r} cannot name a file")
        hashed_end = HEADER_SIZE + self.hashed_length
        if self.hashed_length % 4 != 0 or hashed_end > len(self.data):
            raise SystemExit(f"{path}: hashed length {self.hashed_length:#x} does not fit the image")
        self.total_length = hashed_end + self.tail_length
        if self.total_length > len(self.data):
            raise SystemExit(f"{path}: tail length {self.tail_length:#x} passes the image's end")
        self.hash = fnv1a64(self.data[:hashed_end])
        # The library registers whole 0x80-byte lines of the overlay.
        self.guest_size = (self.total_length + 0x7F) & ~0x7F

    def stem(self):
        return f"ovl{self.load_address:08X}_{self.module_name}_{self.hash:016X}"

    def file_name(self, suffix):
        return self.stem() + suffix


def write_replacing(path, data, mode=0o644):
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    fd, temporary = tempfile.mkstemp(dir=directory, prefix=".ovlhash-", suffix=".tmp")
    try:
        with os.fdopen(fd, "wb") as handle:
            handle.write(data)
        os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def identity_header(image):
    return (
        "// Written by tools/ovlhash.py from the module's overlay image.\n"
        "#pragma once\n"
        "#include <cstdint>\n"
        "struct ModuleIdentity {\n"
        f"    static constexpr std::uint32_t load_address = 0x{image.load_address:08X};\n"
        f"    static constexpr std::uint32_t guest_size = 0x{image.guest_size:X};\n"
        f"    static constexpr std::uint32_t hashed_length = 0x{image.hashed_length:X};\n"
        f"    static constexpr std::uint64_t hash = 0x{image.hash:016X}ull;\n"
        f"    static constexpr char module_name[] = \"{image.module_name}\";\n"
        f"    static constexpr char file_stem[] = \"{image.stem()}\";\n"
        "};\n"
    )


def install(image, library, directory, suffix):
    name = image.file_name(suffix)
    os.makedirs(directory, exist_ok=True)
    older = re.compile(
        rf"(lib)?ovl{image.load_address:08X}_{re.escape(image.module_name)}_[0-9A-Fa-f]{{16}}"
        rf"{re.escape(suffix)}")
    for entry in os.listdir(directory):
        if entry != name and older.fullmatch(entry):
            os.unlink(os.path.join(directory, entry))
    with open(library, "rb") as handle:
        write_replacing(os.path.join(directory, name), handle.read(), 0o755)
    return name


def generate(path, load_address, module_name, size):
    if size % 4 != 0 or size < HEADER_SIZE:
        raise SystemExit("the size must be a multiple of 4 and hold the header")
    name = module_name.encode("ascii")
    if len(name) > 32:
        raise SystemExit("module names have at most 32 bytes")
    header = MAGIC + struct.pack("<IIII", 0, load_address, size - HEADER_SIZE, 0)
    header += bytes(12) + name + bytes(32 - len(name))
    # Distinct addiu words, so every word of the image counts in its hash.
    body = b"".join(struct.pack("<I", 0x24000000 | (i & 0xFFFF))
                    for i in range((size - HEADER_SIZE) // 4))
    write_replacing(path, header + body)


def parse_number(text):
    return int(text, 0)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    command = commands.add_parser("hash")
    command.add_argument("image")
    command = commands.add_parser("name")
    command.add_argument("image")
    command.add_argument("--suffix", default=".so")
    command = commands.add_parser("identity")
    command.add_argument("image")
    command.add_argument("header")
    command = commands.add_parser("install")
    command.add_argument("image")
    command.add_argument("library")
    command.add_argument("directory")
    command.add_argument("--suffix", default=".so")
    command = commands.add_parser("generate")
    command.add_argument("image")
    command.add_argument("--load-address", type=parse_number, required=True)
    command.add_argument("--name", required=True)
    command.add_argument("--size", type=parse_number, required=True)
    args = parser.parse_args(argv)

    if args.command == "generate":
        generate(args.image, args.load_address, args.name, args.size)
        return 0
    image = Image(args.image)
    if args.command == "hash":
        print(f"{image.hash:016X}")
    elif args.command == "name":
        print(image.file_name(args.suffix))
    elif args.command == "identity":
        write_replacing(args.header, identity_header(image).encode("ascii"))
    elif args.command == "install":
        print(install(image, args.library, args.directory, args.suffix))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
