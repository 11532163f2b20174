"""Writes the mod ZIPs the preview tests read, hostile entry names included."""
import io
import json
import os
import struct
import sys
import zipfile
import zlib


def write(folder, name, entries):
    with zipfile.ZipFile(os.path.join(folder, name), "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in entries:
            info = zipfile.ZipInfo(entry)
            if entry.endswith("/"):
                info.external_attr = 0o40755 << 16 | 0x10
            z.writestr(info, data)


def deflated_zeros(size):
    """The raw deflate stream, CRC and size of `size` zero bytes, made once for many entries."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 20)
    parts, crc = [], 0
    for _ in range(size // len(chunk)):
        parts.append(packer.compress(chunk))
        crc = zlib.crc32(chunk, crc)
    parts.append(packer.flush())
    return b"".join(parts), crc, size


def write_deflated(folder, name, small, packed):
    """A ZIP of `small` text entries and of entries whose deflate streams are given, written
    record by record: the zipfile module would compress every large entry again."""
    records, central = bytearray(), bytearray()
    entries = [(n, zlib.compress(t.encode(), 9)[2:-4], zlib.crc32(t.encode()), len(t.encode()))
               for n, t in small] + [(n, d, c, s) for n, (d, c, s) in packed]
    for entry, data, crc, size in entries:
        raw = entry.encode()
        fields = struct.pack("<HHHHHIIIHH", 20, 0, 8, 0, 0x21, crc, len(data), size, len(raw), 0)
        central += struct.pack("<IH", 0x02014B50, 20) + fields + struct.pack(
            "<HHHII", 0, 0, 0, 0, len(records)) + raw
        records += struct.pack("<I", 0x04034B50) + fields + raw + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                      len(records), 0)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(records + central + end)


def manifest(**fields):
    base = {"name": "N", "version": "1", "author": "A", "api_version": 1}
    base.update(fields)
    return json.dumps(base)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    ini = "[options]\nhash = xxh64\n[hashes]\n1 = a.png\n"
    for name, entry in [("climb.zip", "../x"), ("backslash.zip", "a\\..\\x"),
                        ("absolute.zip", "/abs"), ("drive.zip", "C:x")]:
        write(folder, name, [("ok.txt", "x"), (entry, "evil")])
    write(folder, "folders.zip", [("a/", ""), ("a/b/", "")])
    write(folder, "MOD.ZIP", [("pack/", ""), ("pack/textures.ini", ini), ("pack/a.png", "png!")])
    write(folder, "nested.zip", [
        ("text/host.txt", "top"),
        ("a/b/mod.json", manifest(id="deeper", type="text", language="de")),
        ("a/mod.json", manifest(id="Outer Mod", type="text", language="de")),
        ("a/font/f.png", "png"),
    ])
    write(folder, "nested-text.zip", [
        ("a/mod.json", manifest(id="outer", type="text", language="de")),
        ("a/text/host.txt", "x"),
    ])
    write(folder, "hello.zip", [("mod.json", manifest(id="  Hello World!!  ", type="texture")),
                                ("textures.ini", ini)])
    write(folder, "dots.zip", [("mod.json", manifest(id="..", type="texture")),
                               ("textures.ini", ini)])
    write(folder, "other-game.zip", [("mod.json", manifest(id="x", type="skins",
                                                           game_id="ZZZZ00000"))])
    write(folder, "untyped.zip", [("readme.txt", "x")])
    # A shallower mod.json above 1 MiB is not read: the deeper one's text stays.
    write(folder, "huge-manifest.zip", [
        ("a/b/mod.json", manifest(id="deep", type="texture")),
        ("a/mod.json", manifest(id="huge", type="texture") + " " * (1 << 20)),
        ("a/textures.ini", ini),
    ])
    write(folder, "enabled.txt.zip", [("textures.ini", ini)])
    png = "png!"
    write(folder, "pack.zip", [("pack/textures.ini", ini), ("pack/a.png", png)])
    write(folder, 'a"b.zip', [("textures.ini", ini), ("a.png", png)])
    write(folder, "nested-pack.zip", [
        ("outside.txt", "x"),
        ("pack/mod.json", manifest(id="nested-pack", type="texture", version="2")),
        ("pack/sub/textures.ini", ini), ("pack/sub/a.png", png),
    ])
    write(folder, "big.zip", [("textures.ini", ini), ("a.png", os.urandom(65536))])
    # Two versions of one pack, every file of each filled with its version's digit, so that a
    # copy mixing the two or a torn file shows.
    for version in ("1", "2"):
        write(folder, "swap-" + version + ".zip",
              [("mod.json", manifest(id="swap", type="texture", version=version)),
               ("textures.ini", ini), ("a.png", version * 64)] +
              [("files/f%02d.bin" % i, version * 8192) for i in range(24)])
    # Entries that try to leave the mod's folder, and a link entry pointing out of it.
    with zipfile.ZipFile(os.path.join(folder, "hostile.zip"), "w") as z:
        z.writestr("textures.ini", ini)
        z.writestr("a.png", png)
        z.writestr("/tmp-canary", "evil")
        z.writestr("../canary", "evil")
        z.writestr("a/../../canary", "evil")
    with zipfile.ZipFile(os.path.join(folder, "link.zip"), "w") as z:
        z.writestr("textures.ini", ini)
        link = zipfile.ZipInfo("link")
        link.create_system = 3
        link.external_attr = (0o120777 << 16)
        z.writestr(link, "../../canary")
    # Damaged archives: an entry that expands to more than it claims, and one whose bytes are
    # not the ones its checksum was taken of.
    png_data = ("png!" * 64).encode()
    packed = zlib.compress(png_data, 9)[2:-4]
    write_deflated(folder, "short-size.zip", [("textures.ini", ini)],
                   [("a.png", (packed, zlib.crc32(png_data), 16))])
    write_deflated(folder, "bad-crc.zip", [("textures.ini", ini)],
                   [("a.png", (packed, zlib.crc32(png_data) ^ 1, len(png_data)))])
    # Damage outside the manifest's folder is never unpacked, so it does not count.
    write_deflated(folder, "damage-outside.zip",
                   [("pack/mod.json", manifest(id="outside-damage", type="texture")),
                    ("pack/textures.ini", ini)],
                   [("other/a.png", (packed, zlib.crc32(png_data), 16))])
    # Archives of 1 MB per GiB of zeros: one GiB in all, and five.
    gib = deflated_zeros(1 << 30)
    write_deflated(folder, "one-gib.zip", [("textures.ini", ini)], [("zeros.bin", gib)])
    write_deflated(folder, "bomb.zip", [("textures.ini", ini)],
                   [("zeros%d.bin" % i, gib) for i in range(5)])
    with open(os.path.join(folder, ".zip"), "wb") as f:
        f.write(b"")
    good = io.BytesIO()
    with zipfile.ZipFile(good, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("textures.ini", ini)
        z.writestr("big.bin", os.urandom(4096))
    data = good.getvalue()
    with open(os.path.join(folder, "truncated.zip"), "wb") as f:
        f.write(data[: len(data) // 2])


if __name__ == "__main__":
    main(sys.argv[1])
