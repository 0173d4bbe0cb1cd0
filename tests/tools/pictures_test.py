#!/usr/bin/env python3
"""The built pictures (build/<preset>/pictures/*.bmp) and the firmware
volume that carries them: BMP headers as the engine's decoder and the
board's blanking read them, sizes fitted to the screens they are drawn
on, real content, and each picture in fwsetup.fv under its GUID."""
import os
import struct
import sys
import unittest
import uuid
import xml.etree.ElementTree as ET

SOURCE = os.environ.get("FWSETUP_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("FWSETUP_BUILD", os.path.join(SOURCE, "build", "emu"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fvpack_test import files_of, sections_of  # noqa: E402

# name: (file GUID, user-interface name)
PICTURES = {
    "post_logo": ("7BB28B99-61BB-11D5-9A5D-0090273FC14D", "PostLogo"),
    "small_logo": ("63819805-67BB-46EF-AA8D-1524A19A01E4", "SmallPostLogo"),
    "large_prompt": ("88EAB212-C64F-4DE0-B83C-0DBE614EEACC", "LargeScreenPrompt"),
}
FREEFORM, SECTION_RAW, SECTION_UI = 0x02, 0x19, 0x15


def read(path):
    with open(path, "rb") as f:
        return f.read()


def bmp_fields(data):
    magic, file_size, reserved, offset = struct.unpack_from("<2sIIi", data, 0)
    (info, width, height, planes, bpp, compression, image_size, _, _, colours,
     _) = struct.unpack_from("<IiiHHIIiiII", data, 14)
    return dict(magic=magic, file_size=file_size, reserved=reserved, offset=offset, info=info,
                width=width, height=height, planes=planes, bpp=bpp, compression=compression,
                image_size=image_size, colours=colours)


def pixels(data):
    """Rows top-down of (r, g, b) tuples from a 24-bit bottom-up BMP."""
    f = bmp_fields(data)
    w, h = f["width"], f["height"]
    stride = (3 * w + 3) & ~3
    rows = []
    for y in range(h):
        at = f["offset"] + stride * (h - 1 - y)
        row = data[at:at + 3 * w]
        rows.append([(row[3 * x + 2], row[3 * x + 1], row[3 * x]) for x in range(w)])
    return rows


def source_size(name):
    root = ET.parse(os.path.join(SOURCE, "resources", "pictures", name + ".svg")).getroot()
    return int(root.get("width")), int(root.get("height"))


class Pictures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = {n: read(os.path.join(BUILD, "pictures", n + ".bmp")) for n in PICTURES}

    def test_headers_are_plain_24_bit_bitmaps_with_pixels_at_54(self):
        for name, data in self.data.items():
            with self.subTest(name):
                f = bmp_fields(data)
                w, h = source_size(name)
                stride = (3 * w + 3) & ~3
                self.assertEqual(f["magic"], b"BM")
                self.assertEqual(f["file_size"], len(data))
                self.assertEqual(f["reserved"], 0)
                # The board blanks the large-screen prompt by zeroing every
                # byte from 54 on: no palette, nothing but pixels after it.
                self.assertEqual(f["offset"], 54)
                self.assertEqual(f["info"], 40)
                self.assertEqual((f["width"], f["height"]), (w, h))  # bottom-up: height positive
                self.assertEqual((f["planes"], f["bpp"], f["compression"], f["colours"]), (1, 24, 0, 0))
                self.assertEqual(f["image_size"], stride * h)
                self.assertEqual(len(data), 54 + stride * h)

    def test_sizes_suit_the_screens_they_are_drawn_on(self):
        # The POST logo is scaled into 4/10 of the screen keeping its
        # aspect; on 1920 x 1080 that is its own size, and unscaled it fits
        # the 1024 x 768 power-on mode.
        w, h = source_size("post_logo")
        bw, bh = 1920 * 4 // 10, 1080 * 4 // 10
        self.assertLess(w * bh, h * bw)  # the height limits the scale
        self.assertEqual(1080 * w * 4 // 10 // h, w)
        self.assertEqual(bh, h)
        self.assertLessEqual((w, h), (1024, 768))
        # The small logo sits at the top left of an 80-column text area and
        # the messages start below it in whole 19-pixel rows.
        w, h = source_size("small_logo")
        self.assertLessEqual(w, 80 * 8)
        self.assertEqual(h % 19, 0)
        # The prompt goes at the bottom of a screen 3840 wide or 2160 high,
        # 3840 x 1080 included.
        w, h = source_size("large_prompt")
        self.assertLessEqual(w, 1920)
        self.assertLessEqual(h, 1080 // 4)

    def test_content_is_real_artwork_on_a_black_edge(self):
        for name, data in self.data.items():
            with self.subTest(name):
                rows = pixels(data)
                h, w = len(rows), len(rows[0])
                # The screen around the picture is black: so is its border.
                edge = rows[0] + rows[-1] + [r[0] for r in rows] + [r[-1] for r in rows]
                self.assertEqual(set(edge), {(0, 0, 0)})
                flat = [p for r in rows for p in r]
                inked = sum(1 for p in flat if max(p) > 24) / len(flat)
                self.assertGreater(inked, 0.03)
                self.assertLess(inked, 0.6)
                # Anti-aliased edges and gradients, not a few flat colours.
                self.assertGreater(len(set(flat)), 200)

    def test_the_prompt_is_the_text_prompts_grey_with_white_keys(self):
        flat = [p for r in pixels(self.data["large_prompt"]) for p in r]
        self.assertGreater(flat.count((0x98, 0x98, 0x98)), 500)
        self.assertGreater(flat.count((0xFF, 0xFF, 0xFF)), 300)

    def test_the_firmware_volume_carries_each_picture_under_its_guid(self):
        files, _ = files_of(read(os.path.join(BUILD, "fwsetup.fv")))
        for name, (guid, ui) in PICTURES.items():
            with self.subTest(name):
                found = [f for f in files if f["name"] == uuid.UUID(guid).bytes_le]
                self.assertEqual(len(found), 1)
                self.assertEqual(found[0]["type"], FREEFORM)
                sections = sections_of(found[0]["data"])
                raw = [body for kind, body, _ in sections if kind == SECTION_RAW]
                self.assertEqual(len(raw), 1)
                self.assertEqual(raw[0], self.data[name])
                names = [body for kind, body, _ in sections if kind == SECTION_UI]
                self.assertEqual(names, [(ui + "\0").encode("utf-16-le")])


if __name__ == "__main__":
    unittest.main()
