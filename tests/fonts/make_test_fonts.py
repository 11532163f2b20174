#!/usr/bin/env python3
"""Writes the small fonts the font tests need, each with exactly the properties a test checks.

usage: make_test_fonts.py <output folder>
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.ttCollection import TTCollection

UNITS = 1000
ASCII = range(0x21, 0x7F)


def box_glyph(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def build(full_name, codes=ASCII, box=(50, -200, 450, 800), shared_glyph=False):
    """A font whose every listed character is a box (font units, y up) and whose space is
    empty with an advance. With shared_glyph all characters map to one glyph (a small file)."""
    fb = FontBuilder(UNITS, isTTF=True)
    names = [".notdef", "space"]
    cmap = {0x20: "space"}
    glyphs = {".notdef": box_glyph(0, 0, 500, 700), "space": TTGlyphPen(None).glyph()}
    metrics = {".notdef": (600, 0), "space": (500, 0)}
    for code in codes:
        name = "box" if shared_glyph else "u%04X" % code
        if name not in glyphs:
            names.append(name)
            glyphs[name] = box_glyph(*box)
            metrics[name] = (box[2] + 50, box[0])
        cmap[code] = name
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    family, _, style = full_name.rpartition(" ")
    fb.setupNameTable({"familyName": family or full_name, "styleName": style or "Regular",
                       "fullName": full_name, "psName": full_name.replace(" ", "")})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    return fb.font


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    build("Metric Test").save(os.path.join(out, "metric.ttf"))
    build("No Tilde", codes=[c for c in ASCII if c != 0x7E]).save(os.path.join(out, "notilde.ttf"))
    build("Dup Name").save(os.path.join(out, "dup_a.ttf"))
    build("Dup Name", box=(0, 0, 300, 600)).save(os.path.join(out, "dup_b.ttf"))
    build("Shared Name").save(os.path.join(out, "shared.ttf"))
    build("Test Italic").save(os.path.join(out, "italic.ttf"))
    # A wide glyph that must be shrunk to fit the cell.
    build("Wide Test", box=(0, -100, 4000, 700)).save(os.path.join(out, "wide.ttf"))
    collection = TTCollection()
    collection.fonts = [build("Coll One"), build("Coll Two"), build("Coll Three")]
    collection.save(os.path.join(out, "collection.ttc"))
    # The template of the many-files test: its name "F00000" is patched per copy.
    build("F00000", shared_glyph=True).save(os.path.join(out, "tiny.ttf"))


if __name__ == "__main__":
    main()
