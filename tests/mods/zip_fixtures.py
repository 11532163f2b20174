"""Writes the mod ZIPs the preview tests read, hostile entry names included."""
import io
import json
import os
import sys
import zipfile


def write(folder, name, entries):
    with zipfile.ZipFile(os.path.join(folder, name), "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in entries:
            info = zipfile.ZipInfo(entry)
            if entry.endswith("/"):
                info.external_attr = 0o40755 << 16 | 0x10
            z.writestr(info, data)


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
        link = zipfile.ZipInfo("link")
        link.create_system = 3
        link.external_attr = (0o120777 << 16)
        z.writestr(link, "../../canary")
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
