"""Writes the launcher's art as C++ byte-array include files.

Three PNG images of the sizes the launcher expects, drawn here so that the build needs nothing
but Python: the background (8-bit RGB), a night over layered ridges with an ember glow on the
horizon; the logo (8-bit RGBA), a flame over the word EMBERLIGHT; and the credit badge (8-bit
RGBA), the flame in a ringed disc. Shapes are anti-aliased by their distance to the edge.
Usage: launcher_art.py <output folder>
"""

import math
import struct
import sys
import zlib
from array import array
from pathlib import Path


def png(width, height, channels, pixels):
    """A PNG of rows of 8-bit samples; every row uses the Up filter, which suits gradients."""
    colour_type = {3: 2, 4: 6}[channels]
    stride = width * channels
    raw = bytearray()
    previous = bytes(stride)
    for y in range(height):
        row = pixels[y * stride:(y + 1) * stride]
        raw.append(2)
        raw += bytes((a - b) & 0xFF for a, b in zip(row, previous))
        previous = row

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


class Canvas:
    """Premultiplied RGBA in floats 0..1, composited with "over"."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.data = array("f", bytes(4 * 4 * width * height))

    def over(self, x, y, colour, alpha):
        if alpha <= 0.0:
            return
        i = 4 * (y * self.width + x)
        d = self.data
        keep = 1.0 - alpha
        d[i] = colour[0] * alpha + d[i] * keep
        d[i + 1] = colour[1] * alpha + d[i + 1] * keep
        d[i + 2] = colour[2] * alpha + d[i + 2] * keep
        d[i + 3] = alpha + d[i + 3] * keep

    def bytes(self, channels):
        out = bytearray(self.width * self.height * channels)
        d = self.data
        for p in range(self.width * self.height):
            a = d[4 * p + 3]
            for c in range(3):
                v = d[4 * p + c] / a if channels == 4 and a > 0 else d[4 * p + c]
                out[p * channels + c] = int(clamp(v) * 255 + 0.5)
            if channels == 4:
                out[p * channels + 3] = int(clamp(a) * 255 + 0.5)
        return out


def fill_shape(canvas, box, coverage, colour_at):
    """coverage(x, y) gives 0..1 for pixel centres; colour_at(x, y) the colour there."""
    x0, y0, x1, y1 = (max(0, int(box[0])), max(0, int(box[1])),
                      min(canvas.width, int(box[2]) + 1), min(canvas.height, int(box[3]) + 1))
    for y in range(y0, y1):
        for x in range(x0, x1):
            a = coverage(x + 0.5, y + 0.5)
            if a > 0.0:
                canvas.over(x, y, colour_at(x + 0.5, y + 0.5), a)


# ---- the flame: a teardrop with a pointed, slightly bent tip ----

def flame_half_width(t):
    """Half width (in units of the flame's height) at t = 0 (tip) .. 1 (base): a narrow tip that
    widens to a round base."""
    if t <= 0.0 or t >= 1.0:
        return 0.0
    widest, at = 0.30, 0.66
    if t < at:
        return widest * math.sin(0.5 * math.pi * t / at) ** 1.5
    return widest * math.sqrt(1.0 - ((t - at) / (1.0 - at)) ** 2)


def flame_coverage(cx, top, height, bend, scale_px):
    def coverage(x, y):
        t = (y - top) / height
        if t <= 0.0 or t >= 1.0:
            return 0.0
        centre = cx + bend * height * (1.0 - t) ** 2
        edge = flame_half_width(t) * height - abs(x - centre)
        return clamp(edge / scale_px + 0.5)
    return coverage


def draw_flame(canvas, cx, top, height):
    aa = 1.0
    outer = flame_coverage(cx, top, height, 0.10, aa)
    inner_top, inner_height = top + 0.38 * height, 0.6 * height
    inner = flame_coverage(cx + 0.01 * height, inner_top, inner_height, 0.06, aa)
    box = (cx - 0.45 * height, top, cx + 0.45 * height, top + height)
    fill_shape(canvas, box, outer, lambda x, y: mix((0.98, 0.42, 0.12), (0.78, 0.12, 0.08),
                                                   clamp((y - top) / height)))
    fill_shape(canvas, box, inner, lambda x, y: mix((1.0, 0.93, 0.55), (1.0, 0.70, 0.22),
                                                   clamp((y - inner_top) / inner_height)))


def draw_glow(canvas, cx, cy, radius, colour, strength):
    box = (cx - radius, cy - radius, cx + radius, cy + radius)

    def coverage(x, y):
        d = math.hypot(x - cx, y - cy) / radius
        return strength * clamp(1.0 - d) ** 2
    fill_shape(canvas, box, coverage, lambda x, y: colour)


# ---- the word: a stroke font of lines and arcs in a box of height 1 ----

def arc(cx, cy, rx, ry, a0, a1, steps=18):
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


def bowl(x0, y0, y1, reach):
    """A closed-right bowl from (x0, y0) to (x0, y1), as in B, P and R."""
    r = (y1 - y0) / 2
    return [(x0, y0), (reach - r, y0)] + arc(reach - r, y0 + r, r, r, -90, 90) + [(x0, y1)]


GLYPHS = {
    "E": (0.56, [[(0.56, 0), (0, 0), (0, 1), (0.56, 1)], [(0, 0.5), (0.46, 0.5)]]),
    "M": (0.80, [[(0, 1), (0, 0), (0.40, 0.62), (0.80, 0), (0.80, 1)]]),
    "B": (0.62, [[(0, 0), (0, 1)], bowl(0, 0, 0.5, 0.56), bowl(0, 0.5, 1, 0.62)]),
    "R": (0.62, [[(0, 1), (0, 0)], bowl(0, 0, 0.52, 0.60), [(0.26, 0.52), (0.62, 1)]]),
    "L": (0.52, [[(0, 0), (0, 1), (0.52, 1)]]),
    "I": (0.0, [[(0, 0), (0, 1)]]),
    "G": (0.70, [arc(0.36, 0.5, 0.36, 0.5, -38, -322, 30) + [(0.70, 0.56), (0.40, 0.56)]]),
    "H": (0.62, [[(0, 0), (0, 1)], [(0.62, 0), (0.62, 1)], [(0, 0.5), (0.62, 0.5)]]),
    "T": (0.64, [[(0, 0), (0.64, 0)], [(0.32, 0), (0.32, 1)]]),
}


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else clamp(((px - ax) * dx + (py - ay) * dy) / length)
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def word_layout(text, x, y, size, gap):
    """The letters' strokes in pixels and the word's width."""
    strokes, at = [], x
    for ch in text:
        width, lines = GLYPHS[ch]
        letter = []
        for line in lines:
            letter.append([(at + px * size, y + py * size) for px, py in line])
        strokes.append(letter)
        at += width * size + gap
    return strokes, at - gap - x


def draw_word(canvas, strokes, half, colour_at, shift=(0.0, 0.0)):
    for letter in strokes:
        segments = [(a[0] + shift[0], a[1] + shift[1], b[0] + shift[0], b[1] + shift[1])
                    for line in letter for a, b in zip(line, line[1:])]
        xs = [v for s in segments for v in (s[0], s[2])]
        ys = [v for s in segments for v in (s[1], s[3])]
        box = (min(xs) - half - 2, min(ys) - half - 2, max(xs) + half + 2, max(ys) + half + 2)

        def coverage(x, y, segments=segments):
            d = min(segment_distance(x, y, *s) for s in segments)
            return clamp(half - d + 0.5)
        fill_shape(canvas, box, coverage, colour_at)


# ---- the three images ----

def background(width=1672, height=941):
    c = Canvas(width, height)
    horizon = 0.62 * height
    sky_top, sky_low = (0.035, 0.06, 0.12), (0.16, 0.13, 0.22)
    for y in range(height):
        t = clamp(y / horizon)
        base = mix(sky_top, sky_low, t ** 1.6)
        for x in range(width):
            # The ember glow sits on the horizon, right of centre; the corners fall off.
            g = math.hypot((x - 0.62 * width) / (0.55 * width), (y - horizon) / (0.45 * height))
            glow = 0.55 * clamp(1.0 - g) ** 2
            v = math.hypot((x - width / 2) / width, (y - height / 2) / height)
            dark = 1.0 - 0.45 * clamp(v * 1.4) ** 2
            colour = mix(base, (0.95, 0.45, 0.18), glow)
            c.over(x, y, tuple(ch * dark for ch in colour), 1.0)
    # A few steady stars in the upper sky, placed by a fixed sequence.
    seed = 12345
    for _ in range(140):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        sx = seed % width
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        sy = seed % int(0.45 * height)
        bright = 0.35 + 0.5 * ((seed >> 8) % 100) / 100
        draw_glow(c, sx + 0.5, sy + 0.5, 2.2, (0.95, 0.95, 1.0), bright)
    # Ridges from the far, pale and hazy, to the near, dark ones.
    ridges = [
        (0.58, 0.06, (0.22, 0.20, 0.30), [(0.004, 0.0), (0.011, 1.3), (0.023, 2.1)]),
        (0.70, 0.07, (0.12, 0.12, 0.19), [(0.005, 0.7), (0.013, 2.9), (0.029, 0.4)]),
        (0.84, 0.06, (0.05, 0.06, 0.10), [(0.0035, 1.9), (0.009, 0.2), (0.021, 3.3)]),
    ]
    for level, amplitude, colour, waves in ridges:
        heights = []
        for x in range(width):
            h = sum(math.sin(x * f + p) / (1 + i) for i, (f, p) in enumerate(waves))
            heights.append((level - amplitude * h / 1.8) * height)
        top = int(min(heights))
        for y in range(max(0, top - 1), height):
            for x in range(width):
                a = clamp(y + 0.5 - heights[x] + 0.5)
                if a > 0.0:
                    shade = mix(colour, (0.02, 0.03, 0.05), clamp((y - heights[x]) / (0.3 * height)))
                    c.over(x, y, shade, a)
    return png(width, height, 3, c.bytes(3))


def logo(width=1536, height=1024):
    c = Canvas(width, height)
    draw_glow(c, width / 2, 0.36 * height, 0.24 * height, (1.0, 0.55, 0.2), 0.5)
    draw_flame(c, width / 2, 0.06 * height, 0.5 * height)
    size, gap = 0.16 * height, 0.05 * height
    _, word_width = word_layout("EMBERLIGHT", 0, 0, size, gap)
    left, top = (width - word_width) / 2, 0.64 * height
    strokes, _ = word_layout("EMBERLIGHT", left, top, size, gap)
    half = 0.075 * size
    # A dark rim first, so the word reads on any background, then the word in warm gold.
    draw_word(c, strokes, half + 0.045 * size, lambda x, y: (0.10, 0.05, 0.04), (0, 0.02 * size))
    draw_word(c, strokes, half, lambda x, y: mix((1.0, 0.86, 0.52), (0.96, 0.52, 0.20),
                                                 clamp((y - top) / size)))
    return png(width, height, 4, c.bytes(4))


def badge(side=512):
    c = Canvas(side, side)
    r = side / 2
    centre = (r, r)

    def ring(outer, inner):
        def coverage(x, y):
            d = math.hypot(x - centre[0], y - centre[1])
            return clamp(outer - d + 0.5) * clamp(d - inner + 0.5)
        return coverage
    box = (0, 0, side, side)
    fill_shape(c, box, ring(0.96 * r, -1.0), lambda x, y: mix((0.96, 0.62, 0.26), (0.62, 0.22, 0.10),
                                                             clamp(y / side)))
    fill_shape(c, box, ring(0.86 * r, -1.0), lambda x, y: mix((0.10, 0.14, 0.22), (0.04, 0.06, 0.11),
                                                             clamp(y / side)))
    draw_glow(c, r, 0.62 * side, 0.34 * side, (1.0, 0.5, 0.18), 0.35)
    draw_flame(c, r, 0.20 * side, 0.62 * side)
    return png(side, side, 4, c.bytes(4))


def write_include(path, data):
    lines = []
    for at in range(0, len(data), 24):
        lines.append(",".join(str(b) for b in data[at:at + 24]) + ",")
    part = path.with_suffix(".part")
    part.write_text("\n".join(lines) + "\n")
    part.replace(path)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    write_include(out / "launcher_background.inc", background())
    write_include(out / "launcher_logo.inc", logo())
    write_include(out / "launcher_badge.inc", badge())


if __name__ == "__main__":
    main()
