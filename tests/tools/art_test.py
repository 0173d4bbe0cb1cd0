#!/usr/bin/env python3
"""The picture tool (tools/art): coverage of the scan converter, the fill
rules and strokes, path commands, TrueType outlines and text layout, the
BMP and PNG it writes, and how it refuses a bad source."""
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

SOURCE = os.environ.get("FWSETUP_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
ART = os.path.join(SOURCE, "tools", "art")
sys.path.insert(0, ART)
import draw  # noqa: E402
import raster  # noqa: E402
import ttf  # noqa: E402

FONT_DIR = draw.DEFAULT_FONT_DIR


def render(svg):
    """Draws an SVG text; returns the canvas."""
    return draw.Drawing(ET.fromstring(svg), FONT_DIR).draw()


def coverage_map(polygons, w, h, rule="nonzero"):
    cov = [[0.0] * w for _ in range(h)]
    for y, x0, row in raster.coverage_rows(polygons, w, h, rule):
        for i, c in enumerate(row):
            cov[y][x0 + i] = c
    return cov


def total(cov):
    return sum(sum(r) for r in cov)


def square(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


class Coverage(unittest.TestCase):
    def test_fractional_edges_give_exact_partial_coverage(self):
        cov = coverage_map([square(1.25, 1.0, 3.75, 3.5)], 6, 5)
        self.assertAlmostEqual(cov[1][1], 0.75)
        self.assertAlmostEqual(cov[1][2], 1.0)
        self.assertAlmostEqual(cov[1][3], 0.75)
        self.assertAlmostEqual(cov[3][2], 0.5)  # half a row, sampled on 16 sub-rows
        self.assertAlmostEqual(cov[0][2], 0.0)
        self.assertAlmostEqual(total(cov), 2.5 * 2.5)

    def test_area_is_kept_for_curves_and_clipped_shapes(self):
        canvas_svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">'
                      '<circle cx="32" cy="32" r="20" fill="#fff"/></svg>')
        c = render(canvas_svg)
        ink = sum(c.pixels[0::3])
        self.assertAlmostEqual(ink / (math.pi * 400), 1.0, delta=0.003)
        # A shape half off the canvas is clipped, never wrapped or crashed on.
        cov = coverage_map([square(-10.0, -10.0, 4.0, 4.0)], 8, 8)
        self.assertAlmostEqual(total(cov), 16.0)

    def test_fill_rules_and_strokes(self):
        outer, inner = square(0, 0, 10, 10), square(3, 3, 7, 7)
        self.assertAlmostEqual(total(coverage_map([outer, inner], 10, 10, "nonzero")), 100)
        self.assertAlmostEqual(total(coverage_map([outer, inner], 10, 10, "evenodd")), 84)
        self.assertAlmostEqual(total(coverage_map([outer, inner[::-1]], 10, 10, "nonzero")), 84)
        # A stroke's pieces overlap at the joints and still count once.
        ring = raster.stroke_polygons([([(4, 4), (16, 4), (16, 16), (4, 16)], True)], 2.0)
        area = total(coverage_map(ring, 20, 20))
        self.assertAlmostEqual(area, 14 * 14 - 10 * 10 - (4 - math.pi), delta=0.05)  # round corners


class Paths(unittest.TestCase):
    def area(self, d):
        polys = [pts for pts, _ in draw.flatten(draw.parse_path(d), draw.IDENTITY)]
        return abs(sum(raster.signed_area(p) for p in polys))

    def test_commands(self):
        cases = [
            ("M0 0 H10 V10 H0 Z", 100),
            ("m1 1 l10 0 0 10 -10 0 z", 100),                      # implicit line-tos after m
            ("M-10 0 A10 10 0 0 1 10 0 Z", math.pi * 50),          # half a circle
            ("M-10 0 A10 10 0 1 0 10 0 A10 10 0 1 0 -10 0 Z", math.pi * 100),
            ("M0 0 Q5 10 10 0 T20 0 Z", 0.0),                      # the reflected half cancels
            ("M0 0 C0 10 10 10 10 0 S20 -10 20 0 Z", 0.0),
            ("M0 0 L4 0 L4 3 Z M10 10 L14 10 L14 13 Z", 12),       # two subpaths
        ]
        for d, expected in cases:
            with self.subTest(d):
                self.assertAlmostEqual(self.area(d), expected, delta=max(0.01, expected * 0.002))

    def test_bad_sources_are_refused_with_a_message(self):
        bad = [
            '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><path d="M0 0 X 3"/></svg>',
            '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><path d="M0 0 L 3"/></svg>',
            '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><blink/></svg>',
            '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect fill="url(#none)" width="2" height="2"/></svg>',
            '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect fill="#12" width="2" height="2"/></svg>',
            '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><text font-family="Comic">x</text></svg>',
            '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><use id="a" href="#a"/></svg>',
            '<svg xmlns="http://www.w3.org/2000/svg" height="8"/>',
        ]
        for svg in bad:
            with self.subTest(svg):
                with self.assertRaises(draw.DrawError):
                    render(svg)


class Text(unittest.TestCase):
    def test_outlines_metrics_and_kerning_from_the_font(self):
        font = ttf.Font(os.path.join(FONT_DIR, "DejaVuSans.ttf"))
        self.assertEqual(font.units_per_em, 2048)
        h = font.glyph_index("H")
        self.assertEqual(len(font.contours(h)), 1)
        self.assertEqual(len(font.contours(h)[0]), 12)
        self.assertEqual(font.contours(font.glyph_index("O"))[0][0][2] in (True, False), True)
        self.assertLess(font.kern(font.glyph_index("A"), font.glyph_index("V")), 0)
        # A composite glyph (e with an accent) is its parts, placed.
        self.assertGreater(len(font.contours(font.glyph_index("\u00e9"))), len(font.contours(font.glyph_index("e"))))
        self.assertEqual(font.glyph_index("\u4e00"), 0)  # not in the font

    def test_anchored_text_and_key_boxes_are_laid_out_where_asked(self):
        def ink_columns(svg):
            c = render(svg)
            w = c.width
            cols = [x for x in range(w) if any(c.pixels[3 * (y * w + x)] > 0.2 for y in range(c.height))]
            return cols[0], cols[-1]

        head = '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="60">'
        text = '<text x="150" y="40" font-size="30" letter-spacing="9" text-anchor="%s" fill="#fff">TARN</text>'
        start, middle, end = (ink_columns(head + text % a + '</svg>') for a in ("start", "middle", "end"))
        width = start[0] - end[0]
        self.assertGreater(width, 80)
        self.assertLessEqual(abs(start[0] - middle[0] - width / 2), 1)
        # The spacing after the last letter does not count: the N ends at x
        # (less its side bearing), not 9 pixels before.
        self.assertGreaterEqual(end[1], 150 - 5)
        self.assertLessEqual(end[1], 150)
        # The key box stands behind its text, padded, and the text after it
        # moves aside by the padding.
        plain = ink_columns(head + '<text x="10" y="40" font-size="20" fill="#fff">aDELb</text></svg>')
        boxed = ink_columns(head + '<text x="10" y="40" font-size="20" fill="#fff">a<tspan '
                            'data-box-stroke="#fff" data-box-pad="6 4">DEL</tspan>b</text></svg>')
        self.assertEqual(boxed[0], plain[0])
        self.assertAlmostEqual(boxed[1] - plain[1], 12, delta=1)


class Files(unittest.TestCase):
    def test_bmp_rows_are_padded_bottom_up_and_png_is_valid(self):
        c = raster.Canvas(3, 2)
        c.pixels[0:3] = [1.0, 0.0, 0.0]       # top left red
        c.pixels[15:18] = [0.0, 0.0, 1.0]     # bottom right blue
        bmp = raster.bmp24(c)
        self.assertEqual(len(bmp), 54 + 2 * 12)
        self.assertEqual(struct.unpack_from("<2sI", bmp, 0), (b"BM", len(bmp)))
        self.assertEqual(struct.unpack_from("<iiHHII", bmp, 18), (3, 2, 1, 24, 0, 24))
        self.assertEqual(bmp[54:66], bytes(6) + b"\xff\0\0" + bytes(3))  # bottom row first, BGR, padded
        self.assertEqual(bmp[66:69], b"\0\0\xff")
        png = raster.png(c)
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        length = struct.unpack(">I", png[33:37])[0]
        body = png[37:41 + length]
        self.assertEqual(struct.unpack(">I", png[41 + length:45 + length])[0], zlib.crc32(body) & 0xFFFFFFFF)
        self.assertEqual(zlib.decompress(body[4:]), b"\0\xff\0\0" + bytes(6) + bytes(7) + b"\0\0\xff")

    def test_command_line_writes_the_picture_and_its_dependencies(self):
        with tempfile.TemporaryDirectory() as work:
            src = os.path.join(work, "p.svg")
            with open(src, "w") as f:
                f.write('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">'
                        '<text x="2" y="15" font-weight="bold">Hi</text></svg>')
            out = os.path.join(work, "p.bmp")
            run = subprocess.run([sys.executable, os.path.join(ART, "draw.py"), src, "-o", out,
                                  "--depfile", out + ".d"], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(os.path.getsize(out), 54 + 120 * 20)
            with open(out + ".d") as f:
                self.assertIn("DejaVuSans-Bold.ttf", f.read())
            with open(src, "w") as f:
                f.write("<svg")
            run = subprocess.run([sys.executable, os.path.join(ART, "draw.py"), src, "-o", out],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("draw:", run.stderr)


def bmp8_pixels(bmp):
    """Rows top-down of (r, g, b) from an 8-bit palette BMP."""
    offset, = struct.unpack_from("<I", bmp, 10)
    w, h, _, bpp, _, _, _, _, used = struct.unpack_from("<iiHHIIiiI", bmp, 18)
    palette = [(bmp[54 + 4 * i + 2], bmp[54 + 4 * i + 1], bmp[54 + 4 * i]) for i in range(used)]
    stride = (w + 3) & ~3
    return [[palette[bmp[offset + stride * (h - 1 - y) + x]] for x in range(w)] for y in range(h)]


class PaletteFiles(unittest.TestCase):
    def test_few_colours_give_an_8_bit_file_of_the_same_pixels(self):
        c = raster.Canvas(5, 3, background=(0x2B / 255, 0x2C / 255, 0x2D / 255))
        c.fill([[(1, 0), (4, 0), (4, 3), (1, 3)]], (0xF2 / 255, 0xB7 / 255, 0))
        c.fill([[(2.5, 0), (3, 0), (3, 3), (2.5, 3)]], (0x1C / 255, 0xEC / 255, 0xFE / 255))  # a half-covered column
        bmp = raster.bmp8(c)
        self.assertIsNotNone(bmp)
        self.assertEqual(struct.unpack_from("<2sI", bmp, 0), (b"BM", len(bmp)))
        offset, = struct.unpack_from("<I", bmp, 10)
        w, h, planes, bpp, compression, size, _, _, used = struct.unpack_from("<iiHHIIiiI", bmp, 18)
        self.assertEqual((w, h, planes, bpp, compression), (5, 3, 1, 8, 0))
        rows = [[tuple(r[3 * x:3 * x + 3]) for x in range(5)] for r in c.rgb_rows()]
        self.assertEqual(used, len({p for row in rows for p in row}))  # the colours used, each once
        self.assertEqual(offset, 54 + 4 * used)
        self.assertEqual(size, 8 * 3)  # rows padded to 8 bytes
        self.assertEqual(len(bmp), offset + size)
        self.assertEqual(bmp8_pixels(bmp), rows)

    def test_more_than_256_colours_give_none(self):
        c = raster.Canvas(300, 1)
        for x in range(300):
            c.pixels[3 * x:3 * x + 3] = [x / 299, 0.5, 1 - x / 299]
        self.assertIsNone(raster.bmp8(c))

    def test_a_picture_list_draws_the_named_look(self):
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "tile.svg"), "w") as f:
                f.write('<svg xmlns="http://www.w3.org/2000/svg" width="8" height="4">'
                        '<rect id="tile" width="8" height="4" fill="#2b2c2d"/>'
                        '<g id="mark" opacity="0"><rect x="2" width="4" height="4" fill="#f2b700"/></g></svg>')
            manifest = os.path.join(work, "pictures.txt")
            with open(manifest, "w") as f:
                f.write("# looks\nplain tile.svg\nmarked tile.svg mark.opacity=1 tile.fill=#17181a  # two changed\n"
                        "bad tile.svg nothing.fill=#fff\n")
            tool = os.path.join(ART, "pictures.py")
            colours = {}
            for name in ("plain", "marked"):
                out = os.path.join(work, name + ".bmp")
                run = subprocess.run([sys.executable, tool, manifest, name, "-o", out, "--depfile", out + ".d"],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(out, "rb") as f:
                    colours[name] = bmp8_pixels(f.read())[0]
                with open(out + ".d") as f:
                    self.assertIn("tile.svg", f.read())
            self.assertEqual(colours["plain"], [(0x2B, 0x2C, 0x2D)] * 8)
            self.assertEqual(colours["marked"], [(0x17, 0x18, 0x1A)] * 2 + [(0xF2, 0xB7, 0)] * 4 +
                             [(0x17, 0x18, 0x1A)] * 2)
            for name, message in (("bad", "no element 'nothing'"), ("absent", "no picture 'absent'")):
                run = subprocess.run([sys.executable, tool, manifest, name, "-o", os.path.join(work, "x.bmp")],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 1, name)
                self.assertIn(message, run.stderr)

if __name__ == "__main__":
    unittest.main()
