#!/usr/bin/env python3
"""Draws one picture of a picture list: the screens' pictures that the
firmware volume holds as files of their own (read by GUID), several looks
drawn from one vector source.

  pictures.py MANIFEST NAME -o OUT.bmp [--png OUT.png] [--font-dir DIR] [--depfile FILE]

The manifest, one picture a line (a word that starts with '#' starts a
comment):

  NAME SOURCE.svg [ELEMENT.ATTRIBUTE=VALUE ...]

draws SOURCE.svg (tools/art/draw.py's subset of SVG, relative to the
manifest) after setting each named attribute of the element with that id
(a tile's colour, the one icon of several that shows). Values take no
spaces. Names are letters, digits and '_', each once; the firmware
volume's description binds them to their files' GUIDs.

The picture is written as an 8-bit BMP with a palette when it uses at most
256 colours, else as a 24-bit BMP.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import draw  # noqa: E402
import raster  # noqa: E402
import ttf  # noqa: E402
import manifest  # noqa: E402
from manifest import ManifestError  # noqa: E402

NAME = re.compile(r"^[A-Za-z0-9_]+$")


def parse_manifest(path):
    """{name: (source path, [(element, attribute, value)], line)}."""
    rows = {}
    for n, words in manifest.lines(path):
        if len(words) < 2 or not NAME.match(words[0]):
            raise ManifestError(f"{path}:{n}: a line is NAME SOURCE [ELEMENT.ATTRIBUTE=VALUE ...]")
        if words[0] in rows:
            raise ManifestError(f"{path}:{n}: '{words[0]}' is given on line {rows[words[0]][2]} too")
        rows[words[0]] = (manifest.source_path(path, words), manifest.settings(words, f"{path}:{n}"), n)
    return rows


def draw_picture(source, overrides, font_dir, where):
    return manifest.draw_source(source, overrides, font_dir, where)


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Draws one picture of a picture list.")
    ap.add_argument("manifest")
    ap.add_argument("name")
    ap.add_argument("-o", "--output", required=True, help="the BMP to write")
    ap.add_argument("--png", help="also write the picture as PNG (for looking at it)")
    ap.add_argument("--font-dir", default=draw.DEFAULT_FONT_DIR)
    ap.add_argument("--depfile")
    args = ap.parse_args(argv)
    try:
        rows = parse_manifest(args.manifest)
        if args.name not in rows:
            raise ManifestError(f"{args.manifest}: no picture '{args.name}'")
        source, overrides, n = rows[args.name]
        canvas, fonts = draw_picture(source, overrides, args.font_dir, f"{args.manifest}:{n}")
    except (ManifestError, draw.DrawError, ttf.FontError, OSError, ValueError) as e:
        print(f"pictures: {e}", file=sys.stderr)
        return 1
    write(args.output, raster.bmp8(canvas) or raster.bmp24(canvas))
    if args.png:
        write(args.png, raster.png(canvas))
    if args.depfile:
        deps = [os.path.abspath(args.manifest), os.path.abspath(source)] + fonts
        with open(args.depfile, "w") as f:
            f.write(args.output.replace(" ", "\\ ") + ": " + " ".join(d.replace(" ", "\\ ") for d in deps) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
