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
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import draw  # noqa: E402
import raster  # noqa: E402
import ttf  # noqa: E402

NAME = re.compile(r"^[A-Za-z0-9_]+$")


class ManifestError(Exception):
    pass


def parse_manifest(path):
    """{name: (source path, [(element, attribute, value)], line)}."""
    rows = {}
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            words = raw.split()
            for i, w in enumerate(words):
                if w.startswith("#"):
                    words = words[:i]
                    break
            if not words:
                continue
            if len(words) < 2 or not NAME.match(words[0]):
                raise ManifestError(f"{path}:{n}: a line is NAME SOURCE [ELEMENT.ATTRIBUTE=VALUE ...]")
            if words[0] in rows:
                raise ManifestError(f"{path}:{n}: '{words[0]}' is given on line {rows[words[0]][2]} too")
            overrides = []
            for w in words[2:]:
                target, eq, value = w.partition("=")
                element, dot, attribute = target.partition(".")
                if not eq or not dot or not element or not attribute:
                    raise ManifestError(f"{path}:{n}: '{w}' is not ELEMENT.ATTRIBUTE=VALUE")
                overrides.append((element, attribute, value))
            rows[words[0]] = (os.path.join(os.path.dirname(path), words[1]), overrides, n)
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
        drawing = draw.Drawing(root, font_dir)
        return drawing.draw(), drawing.fonts_read
    except (draw.DrawError, ValueError) as e:
        raise ManifestError(f"{where}: {os.path.basename(source)}: {e}") from None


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
