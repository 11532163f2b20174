#!/usr/bin/env python3
"""The overlay naming tool: identities, file names, installs that replace older builds."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "ovlhash.py")


def run(*args):
    return subprocess.run([sys.executable, TOOL, *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def image(name=b"em01", hashed=b"\x01\x02\x03\x04", tail=b"\xAA\xBB", address=0x09D1A280):
    header = b"MWo3" + struct.pack("<IIII", 0, address, len(hashed), len(tail)) + bytes(12)
    return header + name + bytes(32 - len(name)) + hashed + tail


class OvlHash(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as handle:
            handle.write(data)
        return path

    def test_hash_covers_header_and_hashed_bytes_only(self):
        first = self.write("a.bin", image(tail=b"\x01"))
        second = self.write("b.bin", image(tail=b"\x02"))
        third = self.write("c.bin", image(hashed=b"\x09\x02\x03\x04"))
        self.assertEqual(run("hash", first), run("hash", second))
        self.assertNotEqual(run("hash", first), run("hash", third))
        self.assertRegex(run("hash", first), r"^[0-9A-F]{16}$")

    def test_name_and_identity_follow_the_header(self):
        path = self.write("em01.bin", image())
        digest = run("hash", path)
        self.assertEqual(run("name", path), f"ovl09D1A280_em01_{digest}.so")
        self.assertEqual(run("name", path, "--suffix", ".dll"), f"ovl09D1A280_em01_{digest}.dll")
        header = os.path.join(self.dir, "identity.h")
        run("identity", path, header)
        with open(header) as handle:
            text = handle.read()
        self.assertIn("load_address = 0x09D1A280;", text)
        self.assertIn("guest_size = 0x80;", text)  # 64 + 4 + 2 bytes, in whole 0x80 lines
        self.assertIn("hashed_length = 0x4;", text)
        self.assertIn(f"hash = 0x{digest}ull;", text)
        self.assertIn(f'file_stem[] = "ovl09D1A280_em01_{digest}";', text)

    def test_install_replaces_older_builds_of_the_same_module_only(self):
        path = self.write("em01.bin", image())
        library = self.write("build.so", b"library bytes")
        target = os.path.join(self.dir, "overlays")
        os.makedirs(target)
        stale = "ovl09D1A280_em01_0000000000000000.so"
        other = "ovl09D1A280_em02_0000000000000000.so"
        for name in (stale, other):
            self.write(os.path.join("overlays", name), b"old")
        installed = run("install", path, library, target)
        self.assertEqual(sorted(os.listdir(target)), sorted([installed, other]))
        with open(os.path.join(target, installed), "rb") as handle:
            self.assertEqual(handle.read(), b"library bytes")

    def test_refuses_what_is_no_overlay_image(self):
        for data in (b"", b"ELF" + bytes(100), image(hashed=b"\x01\x02\x03")[:70],
                     image(name=b"bad name")):
            path = self.write("bad.bin", data)
            with self.assertRaises(subprocess.CalledProcessError):
                run("hash", path)


if __name__ == "__main__":
    unittest.main()
