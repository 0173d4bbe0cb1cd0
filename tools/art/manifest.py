"""What the picture lists share (tools/art/imageset.py, tools/art/pictures.py):
their lines, the attribute settings a line gives its source, and drawing a
source with those settings.

A line is KEY SOURCE.svg [ELEMENT.ATTRIBUTE=VALUE ...]; a word that starts
with '#' starts a comment; SOURCE is relative to the list.
"""
import os
import xml.etree.ElementTree as ET

import draw


class ManifestError(Exception):
    pass


def lines(path):
    """(line number, words) of each line that has words, comments cut."""
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            words = raw.split()
            for i, w in enumerate(words):
                if w.startswith("#"):
                    words = words[:i]
                    break
            if words:
                yield n, words


def settings(words, where):
    """[(element, attribute, value)] of a line's words after KEY SOURCE."""
    out = []
    for w in words[2:]:
        target, eq, value = w.partition("=")
        element, dot, attribute = target.partition(".")
        if not eq or not dot or not element or not attribute:
            raise ManifestError(f"{where}: '{w}' is not ELEMENT.ATTRIBUTE=VALUE")
        out.append((element, attribute, value))
    return out


def source_path(list_path, words):
    return os.path.join(os.path.dirname(list_path), words[1])


def draw_source(source, overrides, font_dir, where, **options):
    """The drawn canvas and the fonts read, after the settings are made."""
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
        drawing = draw.Drawing(root, font_dir, **options)
        return drawing.draw(), drawing.fonts_read
    except (draw.DrawError, ValueError) as e:
        raise ManifestError(f"{where}: {os.path.basename(source)}: {e}") from None
