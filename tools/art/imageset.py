#!/usr/bin/env python3
"""Draws an image set: the pictures a board's image provider serves by id,
from their vector sources, packed into one file.

  imageset.py MANIFEST -o OUT.set [--png-dir DIR] [--font-dir DIR] [--depfile FILE]

The manifest, one picture a line (a word that starts with '#' starts a
comment; colours inside a word keep theirs):

  ID SOURCE.svg [ELEMENT.ATTRIBUTE=VALUE ...]

draws SOURCE.svg (tools/art/draw.py's subset of SVG, relative to the
manifest) on a transparent canvas, after setting each named attribute of
the element with that id (one source draws every look of a control: a
knob moved, a colour changed). Values take no spaces (use commas in
transforms). Ids are 1-65535, each once.

The file (little-endian):

  0   8  magic "FWIMGSET"
  8   4  version 1
  12  4  count of pictures
  16  16 x count  entries sorted by id: u32 id, u32 offset, u32 size, u32 0
  ... the pictures, each an RGBA PNG, at the entries' offsets from the
      file's start
"""
import argparse
import os
import struct
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import draw  # noqa: E402
import raster  # noqa: E402
import ttf  # noqa: E402

MAGIC = b"FWIMGSET"


class ManifestError(Exception):
    pass


def parse_manifest(path):
    rows = []
    seen = {}
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            words = raw.split()
            for i, w in enumerate(words):
                if w.startswith("#"):
                    words = words[:i]
                    break
            if not words:
                continue
            if len(words) < 2:
                raise ManifestError(f"{path}:{n}: a line is ID SOURCE [ELEMENT.ATTRIBUTE=VALUE ...]")
            try:
                pid = int(words[0], 0)
            except ValueError:
                raise ManifestError(f"{path}:{n}: id '{words[0]}' is not a number") from None
            if not 1 <= pid <= 0xFFFF:
                raise ManifestError(f"{path}:{n}: id {pid} is not 1-65535")
            if pid in seen:
                raise ManifestError(f"{path}:{n}: id {pid} is given on line {seen[pid]} too")
            seen[pid] = n
            overrides = []
            for w in words[2:]:
                target, eq, value = w.partition("=")
                element, dot, attribute = target.partition(".")
                if not eq or not dot or not element or not attribute:
                    raise ManifestError(f"{path}:{n}: '{w}' is not ELEMENT.ATTRIBUTE=VALUE")
                overrides.append((element, attribute, value))
            rows.append((pid, os.path.join(os.path.dirname(path), words[1]), overrides, n))
    return rows


def draw_picture(source, overrides, font_dir, where):
    try:
        root = ET.parse(source).getroot()
    except ET.ParseError as e:
        raise draw.DrawError(f"not well-formed XML: {e}") from None
    by_id = {el.get("id"): el for el in root.iter() if el.get("id")}
    for element, attribute, value in overrides:
        if element not in by_id:
            raise ManifestError(f"{where}: {os.path.basename(source)} has no element '{element}'")
        by_id[element].set(attribute, value)
    try:
        drawing = draw.Drawing(root, font_dir, transparent=True)
        return raster.png_rgba(drawing.draw()), drawing.fonts_read
    except (draw.DrawError, ValueError) as e:
        raise ManifestError(f"{where}: {os.path.basename(source)}: {e}") from None


def pack(pictures):
    pictures = sorted(pictures)
    offset = 16 + 16 * len(pictures)
    table, data = b"", b""
    for pid, png in pictures:
        table += struct.pack("<IIII", pid, offset + len(data), len(png), 0)
        data += png
    return MAGIC + struct.pack("<II", 1, len(pictures)) + table + data


def main(argv=None):
    ap = argparse.ArgumentParser(description="Draws and packs an image set.")
    ap.add_argument("manifest")
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--png-dir", help="also write each picture as ID.png here (for looking at them)")
    ap.add_argument("--font-dir", default=draw.DEFAULT_FONT_DIR)
    ap.add_argument("--depfile")
    args = ap.parse_args(argv)
    deps = [os.path.abspath(args.manifest)]
    pictures = []
    try:
        for pid, source, overrides, n in parse_manifest(args.manifest):
            png, fonts = draw_picture(source, overrides, args.font_dir, f"{args.manifest}:{n}")
            pictures.append((pid, png))
            deps += [os.path.abspath(source)] + fonts
    except (ManifestError, draw.DrawError, ttf.FontError, OSError, ValueError) as e:
        print(f"imageset: {e}", file=sys.stderr)
        return 1
    if args.png_dir:
        os.makedirs(args.png_dir, exist_ok=True)
        for pid, png in pictures:
            with open(os.path.join(args.png_dir, f"{pid}.png"), "wb") as f:
                f.write(png)
    tmp = args.output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(pack(pictures))
    os.replace(tmp, args.output)
    if args.depfile:
        with open(args.depfile, "w") as f:
            f.write(args.output.replace(" ", "\\ ") + ": " +
                    " ".join(sorted({d.replace(" ", "\\ ") for d in deps})) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
