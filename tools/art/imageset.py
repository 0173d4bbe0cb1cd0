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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import draw  # noqa: E402
import raster  # noqa: E402
import ttf  # noqa: E402
import manifest  # noqa: E402
from manifest import ManifestError  # noqa: E402

MAGIC = b"FWIMGSET"


def parse_manifest(path):
    rows = []
    seen = {}
    for n, words in manifest.lines(path):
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
        rows.append((pid, manifest.source_path(path, words), manifest.settings(words, f"{path}:{n}"), n))
    return rows


def draw_picture(source, overrides, font_dir, where):
    canvas, fonts = manifest.draw_source(source, overrides, font_dir, where, transparent=True)
    return raster.png_rgba(canvas), fonts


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
