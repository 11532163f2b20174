"""Writes a mod ZIP of about 100 MiB of files: a texture pack, half of it incompressible."""
import os
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("textures.ini", "[options]\nhash = xxh64\n[hashes]\n1 = a.png\n")
    z.writestr("a.png", "png")
    text = (b"the quick brown fox jumps over the lazy dog 0123456789\n" * 20000)[: 1 << 20]
    for i in range(100):
        z.writestr("images/%03d.bin" % i, os.urandom(1 << 20) if i % 2 else text)
