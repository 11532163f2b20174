"""Writes a ZIP for the update tests: make_zip.py OUT NAME CONTENT [NAME CONTENT ...].

Names ending in "/" become folder entries; names are stored as given, also unsafe ones.
"""
import sys
import zipfile

out = sys.argv[1]
pairs = sys.argv[2:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
    for name, content in zip(pairs[0::2], pairs[1::2]):
        info = zipfile.ZipInfo(name)
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, "" if name.endswith("/") else content)
