#!/usr/bin/env python3
"""Draws the firmware's pictures from their vector sources.

  draw.py SOURCE.svg -o OUT.bmp [--png OUT.png] [--font-dir DIR] [--depfile FILE]

The sources (resources/pictures/*.svg) are a small subset of SVG, so any
SVG viewer shows them too (with its own fonts):

  <svg width= height= [viewBox=]>     the picture's size in pixels; a viewBox maps
                                      user units onto it (uniformly, centred)
  <g transform=>                      groups; transforms: matrix translate scale
                                      rotate skewX skewY
  <defs> <linearGradient> <radialGradient> <stop>
                                      gradients, userSpaceOnUse only, padded ends
  <rect x y width height [rx ry]> <circle cx cy r> <ellipse cx cy rx ry>
  <line x1 y1 x2 y2> <polyline points> <polygon points>
  <path d>                            M L H V C S Q T A Z, absolute and relative
  <text x y> with <tspan [dx]>        text from TrueType fonts (font-family
                                      "DejaVu Sans", "DejaVu Sans Mono",
                                      "DejaVu Serif"; font-weight normal|bold),
                                      font-size, letter-spacing, text-anchor
  <use href="#id" [x y transform]>    draws another element again

Presentation attributes (also in style="..."): fill, fill-opacity,
fill-rule, stroke, stroke-width, stroke-opacity, stroke-linecap, opacity
and the font properties; fill and stroke take #rgb, #rrggbb, rgb(),
a few colour names, none or url(#gradient). Strokes have round joins.
opacity on a group applies to each of its children.

One extension, for key caps in prompts: a <tspan> with data-box-fill and/or
data-box-stroke gets a rounded box behind its text (data-box-rx: corner
radius, data-box-pad="X Y": padding around the text's cap height,
data-box-stroke-width), and the text around it moves aside by the padding.

The canvas starts black, the colour of the screen the pictures are drawn
on. The output is a 24-bit bottom-up BMP with its pixel data at offset 54.
"""
import argparse
import math
import os
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import raster  # noqa: E402
import ttf  # noqa: E402

SVG_NS = "{http://www.w3.org/2000/svg}"
XLINK_HREF = "{http://www.w3.org/1999/xlink}href"
DEFAULT_FONT_DIR = "/usr/share/fonts/truetype/dejavu"
FONT_FILES = {
    ("dejavu sans", False): "DejaVuSans.ttf",
    ("dejavu sans", True): "DejaVuSans-Bold.ttf",
    ("dejavu sans mono", False): "DejaVuSansMono.ttf",
    ("dejavu sans mono", True): "DejaVuSansMono-Bold.ttf",
    ("dejavu serif", False): "DejaVuSerif.ttf",
    ("dejavu serif", True): "DejaVuSerif-Bold.ttf",
}
NAMED_COLOURS = {
    "black": (0, 0, 0), "white": (255, 255, 255), "red": (255, 0, 0), "lime": (0, 255, 0),
    "blue": (0, 0, 255), "gray": (128, 128, 128), "grey": (128, 128, 128),
}
INHERITED = ("fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-opacity",
             "stroke-linecap", "font-family", "font-size", "font-weight", "letter-spacing",
             "text-anchor", "group-opacity")
INITIAL = {"fill": "black", "fill-opacity": "1", "fill-rule": "nonzero", "stroke": "none",
           "stroke-width": "1", "stroke-opacity": "1", "stroke-linecap": "butt",
           "font-family": "DejaVu Sans", "font-size": "16", "font-weight": "normal",
           "letter-spacing": "0", "text-anchor": "start", "group-opacity": "1"}


class DrawError(Exception):
    pass


# -- transforms (a, b, c, d, e, f): x' = a x + c y + e, y' = b x + d y + f --

IDENTITY = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)


def mul(m, n):
    a, b, c, d, e, f = m
    p, q, r, s, t, u = n
    return (a * p + c * q, b * p + d * q, a * r + c * s, b * r + d * s,
            a * t + c * u + e, b * t + d * u + f)


def apply(m, x, y):
    return (m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5])


def scale_of(m):
    return math.sqrt(abs(m[0] * m[3] - m[1] * m[2]))


def parse_transform(text):
    m = IDENTITY
    for name, args in re.findall(r"(\w+)\s*\(([^)]*)\)", text or ""):
        v = numbers(args)
        if name == "matrix" and len(v) == 6:
            t = tuple(v)
        elif name == "translate" and len(v) in (1, 2):
            t = (1, 0, 0, 1, v[0], v[1] if len(v) > 1 else 0)
        elif name == "scale" and len(v) in (1, 2):
            t = (v[0], 0, 0, v[1] if len(v) > 1 else v[0], 0, 0)
        elif name == "rotate" and len(v) in (1, 3):
            r = math.radians(v[0])
            t = (math.cos(r), math.sin(r), -math.sin(r), math.cos(r), 0, 0)
            if len(v) == 3:
                t = mul(mul((1, 0, 0, 1, v[1], v[2]), t), (1, 0, 0, 1, -v[1], -v[2]))
        elif name == "skewX" and len(v) == 1:
            t = (1, 0, math.tan(math.radians(v[0])), 1, 0, 0)
        elif name == "skewY" and len(v) == 1:
            t = (1, math.tan(math.radians(v[0])), 0, 1, 0, 0)
        else:
            raise DrawError(f"transform {name}({args}) is not understood")
        m = mul(m, t)
    return m


NUMBER = re.compile(r"[-+]?(?:\d*\.\d+|\d+\.?)(?:[eE][-+]?\d+)?")


def numbers(text):
    return [float(x) for x in NUMBER.findall(text or "")]


def length(text, default=0.0):
    if text is None or text == "":
        return default
    m = re.fullmatch(r"\s*([-+]?(?:\d*\.\d+|\d+\.?)(?:[eE][-+]?\d+)?)\s*(px)?\s*", text)
    if not m:
        raise DrawError(f"length {text!r} is not a number of pixels")
    return float(m.group(1))


def colour(text):
    text = text.strip().lower()
    if text in NAMED_COLOURS:
        r, g, b = NAMED_COLOURS[text]
    elif re.fullmatch(r"#[0-9a-f]{6}", text):
        r, g, b = int(text[1:3], 16), int(text[3:5], 16), int(text[5:7], 16)
    elif re.fullmatch(r"#[0-9a-f]{3}", text):
        r, g, b = (int(ch * 2, 16) for ch in text[1:])
    elif text.startswith("rgb("):
        v = numbers(text)
        if len(v) != 3:
            raise DrawError(f"colour {text!r} is not understood")
        r, g, b = v
    else:
        raise DrawError(f"colour {text!r} is not understood")
    return (r / 255, g / 255, b / 255)


# -- paths ---------------------------------------------------------------

PATH_TOKEN = re.compile(r"[MmLlHhVvCcSsQqTtAaZz]|[-+]?(?:\d*\.\d+|\d+\.?)(?:[eE][-+]?\d+)?")
ARITY = {"M": 2, "L": 2, "H": 1, "V": 1, "C": 6, "S": 4, "Q": 4, "T": 2, "A": 7, "Z": 0}


def parse_path(d):
    """Path data into subpaths: (start point, segments, closed), segments
    being ('L', p), ('Q', c, p), ('C', c1, c2, p) in user units."""
    tokens = PATH_TOKEN.findall(d or "")
    if PATH_TOKEN.sub("", d or "").strip(" \t\r\n,"):
        raise DrawError(f"path data {d!r} holds something other than commands and numbers")
    subpaths = []
    i = 0
    cmd = None
    cur = start = (0.0, 0.0)
    last_c = None  # the previous curve's last control point, for S and T
    last_kind = None
    segs = None

    def take(n):
        nonlocal i
        if i + n > len(tokens) or any(t.isalpha() for t in tokens[i:i + n]):
            raise DrawError(f"path data {d!r}: command {cmd} lacks numbers")
        v = [float(t) for t in tokens[i:i + n]]
        i += n
        return v

    while i < len(tokens):
        if tokens[i].isalpha():
            cmd = tokens[i]
            i += 1
        elif cmd is None:
            raise DrawError(f"path data {d!r} does not start with a command")
        up = cmd.upper()
        rel = cmd != up
        ox, oy = cur if rel else (0.0, 0.0)
        if up == "Z":
            if segs is not None:
                subpaths[-1] = (start, segs, True)
            cur = start
            segs = None
            last_kind = "Z"
            continue
        v = take(ARITY[up])
        if up == "M":
            cur = start = (v[0] + ox, v[1] + oy)
            segs = []
            subpaths.append((start, segs, False))
            cmd = "l" if rel else "L"  # further pairs are line-tos
            last_kind = "M"
            continue
        if segs is None:  # drawing after Z continues from the subpath's start
            segs = []
            subpaths.append((cur, segs, False))
            start = cur
        if up == "L":
            p = (v[0] + ox, v[1] + oy)
            segs.append(("L", p))
        elif up == "H":
            p = (v[0] + ox, cur[1])
            segs.append(("L", p))
        elif up == "V":
            p = (cur[0], v[0] + oy)
            segs.append(("L", p))
        elif up in ("C", "S"):
            if up == "C":
                c1 = (v[0] + ox, v[1] + oy)
                v = v[2:]
            else:
                c1 = (2 * cur[0] - last_c[0], 2 * cur[1] - last_c[1]) if last_kind in ("C", "S") else cur
            c2 = (v[0] + ox, v[1] + oy)
            p = (v[2] + ox, v[3] + oy)
            segs.append(("C", c1, c2, p))
            last_c = c2
        elif up in ("Q", "T"):
            if up == "Q":
                c = (v[0] + ox, v[1] + oy)
                v = v[2:]
            else:
                c = (2 * cur[0] - last_c[0], 2 * cur[1] - last_c[1]) if last_kind in ("Q", "T") else cur
            p = (v[0] + ox, v[1] + oy)
            segs.append(("Q", c, p))
            last_c = c
        elif up == "A":
            p = (v[5] + ox, v[6] + oy)
            segs.extend(arc_segments(cur, v[0], v[1], v[2], v[3] != 0, v[4] != 0, p))
        cur = p
        last_kind = up
        subpaths[-1] = (subpaths[-1][0], segs, False)
    return subpaths


def arc_segments(p0, rx, ry, angle, large, sweep, p1):
    """An elliptical arc as cubic segments (the endpoint-to-centre
    conversion of the SVG arc, then quarter arcs or less)."""
    if p0 == p1:
        return []
    rx, ry = abs(rx), abs(ry)
    if rx == 0 or ry == 0:
        return [("L", p1)]
    phi = math.radians(angle)
    cp, sp = math.cos(phi), math.sin(phi)
    dx, dy = (p0[0] - p1[0]) / 2, (p0[1] - p1[1]) / 2
    x1, y1 = cp * dx + sp * dy, -sp * dx + cp * dy
    lam = (x1 / rx) ** 2 + (y1 / ry) ** 2
    if lam > 1:
        rx, ry = rx * math.sqrt(lam), ry * math.sqrt(lam)
    num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1
    den = rx * rx * y1 * y1 + ry * ry * x1 * x1
    k = math.sqrt(max(0.0, num / den)) if den else 0.0
    if large == sweep:
        k = -k
    cx1, cy1 = k * rx * y1 / ry, -k * ry * x1 / rx
    cx = cp * cx1 - sp * cy1 + (p0[0] + p1[0]) / 2
    cy = sp * cx1 + cp * cy1 + (p0[1] + p1[1]) / 2

    def ang(ux, uy, vx, vy):
        a = math.atan2(ux * vy - uy * vx, ux * vx + uy * vy)
        return a

    t1 = ang(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry)
    dt = ang((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry)
    if not sweep and dt > 0:
        dt -= 2 * math.pi
    elif sweep and dt < 0:
        dt += 2 * math.pi
    n = max(1, int(math.ceil(abs(dt) / (math.pi / 2) - 1e-9)))
    step = dt / n
    alpha = 4 / 3 * math.tan(step / 4)

    def point(t):
        x, y = rx * math.cos(t), ry * math.sin(t)
        return (cp * x - sp * y + cx, sp * x + cp * y + cy)

    def deriv(t):
        x, y = -rx * math.sin(t), ry * math.cos(t)
        return (cp * x - sp * y, sp * x + cp * y)

    out = []
    t = t1
    for k in range(n):
        a, b = point(t), point(t + step)
        da, db = deriv(t), deriv(t + step)
        out.append(("C", (a[0] + alpha * da[0], a[1] + alpha * da[1]),
                    (b[0] - alpha * db[0], b[1] - alpha * db[1]),
                    p1 if k == n - 1 else b))
        t += step
    return out


def flatten(subpaths, m):
    """Subpaths into device-space polylines: [(points, closed)]."""
    out = []
    for start, segs, closed in subpaths:
        pts = [apply(m, *start)]
        for seg in segs:
            p0 = pts[-1]
            ctrl = [apply(m, *q) for q in seg[1:]]
            if seg[0] == "L":
                pts.append(ctrl[0])
                continue
            hull = [p0] + ctrl
            # Subdivide so the chord error stays below TOLERANCE: the
            # control polygon's deviation bounds the curve's.
            dev = max(_dist_to_chord(q, p0, ctrl[-1]) for q in ctrl[:-1])
            n = max(1, min(1000, int(math.ceil(math.sqrt(dev / raster.TOLERANCE) * (1.5 if seg[0] == "C" else 1)))))
            for k in range(1, n + 1):
                pts.append(_bezier(hull, k / n))
        out.append((pts, closed))
    return out


def _dist_to_chord(q, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    n = math.hypot(dx, dy)
    if n == 0:
        return math.hypot(q[0] - a[0], q[1] - a[1])
    return abs((q[0] - a[0]) * dy - (q[1] - a[1]) * dx) / n


def _bezier(p, t):
    s = 1 - t
    if len(p) == 3:
        return (s * s * p[0][0] + 2 * s * t * p[1][0] + t * t * p[2][0],
                s * s * p[0][1] + 2 * s * t * p[1][1] + t * t * p[2][1])
    return (s ** 3 * p[0][0] + 3 * s * s * t * p[1][0] + 3 * s * t * t * p[2][0] + t ** 3 * p[3][0],
            s ** 3 * p[0][1] + 3 * s * s * t * p[1][1] + 3 * s * t * t * p[2][1] + t ** 3 * p[3][1])


def ellipse_path(cx, cy, rx, ry):
    k = 0.5522847498307936  # cubic control distance for a quarter circle
    return [((cx + rx, cy), [
        ("C", (cx + rx, cy + k * ry), (cx + k * rx, cy + ry), (cx, cy + ry)),
        ("C", (cx - k * rx, cy + ry), (cx - rx, cy + k * ry), (cx - rx, cy)),
        ("C", (cx - rx, cy - k * ry), (cx - k * rx, cy - ry), (cx, cy - ry)),
        ("C", (cx + k * rx, cy - ry), (cx + rx, cy - k * ry), (cx + rx, cy))], True)]


def rect_path(x, y, w, h, rx, ry):
    if w <= 0 or h <= 0:
        return []
    rx, ry = min(rx, w / 2), min(ry, h / 2)
    if rx <= 0 or ry <= 0:
        return [((x, y), [("L", (x + w, y)), ("L", (x + w, y + h)), ("L", (x, y + h))], True)]
    k = 0.5522847498307936
    return [((x + rx, y), [
        ("L", (x + w - rx, y)),
        ("C", (x + w - rx + k * rx, y), (x + w, y + ry - k * ry), (x + w, y + ry)),
        ("L", (x + w, y + h - ry)),
        ("C", (x + w, y + h - ry + k * ry), (x + w - rx + k * rx, y + h), (x + w - rx, y + h)),
        ("L", (x + rx, y + h)),
        ("C", (x + rx - k * rx, y + h), (x, y + h - ry + k * ry), (x, y + h - ry)),
        ("L", (x, y + ry)),
        ("C", (x, y + ry - k * ry), (x + rx - k * rx, y), (x + rx, y))], True)]


# -- paints --------------------------------------------------------------

class Gradient:
    def __init__(self, el, kind, defs):
        self.kind = kind
        href = el.get("href") or el.get(XLINK_HREF)
        base = defs.get(href[1:]) if href and href.startswith("#") else None
        if (el.get("gradientUnits") or (base.get("gradientUnits") if base is not None else None)) != "userSpaceOnUse":
            raise DrawError(f"gradient {el.get('id')!r}: only gradientUnits=\"userSpaceOnUse\" is drawn")
        self.transform = parse_transform(el.get("gradientTransform"))
        stops_from = el if len(list(el)) else base if base is not None else el

        def attr(name, default):
            v = el.get(name)
            if v is None and base is not None:
                v = base.get(name)
            return length(v, default)

        if kind == "linear":
            self.p1 = (attr("x1", 0), attr("y1", 0))
            self.p2 = (attr("x2", 1), attr("y2", 0))
        else:
            self.c = (attr("cx", 0), attr("cy", 0))
            self.r = attr("r", 1)
        self.stops = []
        for stop in stops_from:
            if stop.tag.replace(SVG_NS, "") != "stop":
                continue
            style = style_of(stop)
            off = stop.get("offset", "0").strip()
            off = float(off[:-1]) / 100 if off.endswith("%") else float(off)
            prev = self.stops[-1][0] if self.stops else 0.0
            self.stops.append((max(prev, min(1.0, off)), colour(style.get("stop-color", "black")),
                               float(style.get("stop-opacity", "1"))))
        if not self.stops:
            raise DrawError(f"gradient {el.get('id')!r} has no stops")

    def paint(self, m, opacity):
        """A function of the device pixel centre giving r, g, b, alpha."""
        m = mul(m, self.transform)
        stops = self.stops
        if self.kind == "linear":
            ax, ay = apply(m, *self.p1)
            bx, by = apply(m, *self.p2)
            dx, dy = bx - ax, by - ay
            n2 = dx * dx + dy * dy or 1.0

            def t_of(x, y):
                return ((x - ax) * dx + (y - ay) * dy) / n2
        else:
            cx, cy = apply(m, *self.c)
            r = self.r * scale_of(m) or 1.0

            def t_of(x, y):
                return math.hypot(x - cx, y - cy) / r

        def at(x, y):
            t = t_of(x, y)
            if t <= stops[0][0]:
                s = stops[0]
                return s[1] + (s[2] * opacity,)
            for (o0, c0, a0), (o1, c1, a1) in zip(stops, stops[1:]):
                if t <= o1:
                    f = (t - o0) / (o1 - o0) if o1 > o0 else 1.0
                    return (c0[0] + (c1[0] - c0[0]) * f, c0[1] + (c1[1] - c0[1]) * f,
                            c0[2] + (c1[2] - c0[2]) * f, (a0 + (a1 - a0) * f) * opacity)
            s = stops[-1]
            return s[1] + (s[2] * opacity,)
        return at


# -- the document --------------------------------------------------------

def style_of(el):
    """The element's presentation attributes and style="..." properties
    (group-opacity is the drawing's own, never read from the source)."""
    out = {}
    for k in [k for k in INHERITED if k != "group-opacity"] + ["opacity", "stop-color", "stop-opacity"]:
        if el.get(k) is not None:
            out[k] = el.get(k)
    for item in (el.get("style") or "").split(";"):
        if ":" in item:
            k, v = item.split(":", 1)
            if k.strip() != "group-opacity":
                out[k.strip()] = v.strip()
    return out


class Drawing:
    def __init__(self, root, font_dir, transparent=False):
        if root.tag != SVG_NS + "svg" and root.tag != "svg":
            raise DrawError("the source's root element is not <svg>")
        self.width = int(length(root.get("width")))
        self.height = int(length(root.get("height")))
        if self.width <= 0 or self.height <= 0:
            raise DrawError("<svg> needs a width and a height in pixels")
        self.canvas = raster.Canvas(self.width, self.height, transparent=transparent)
        self.font_dir = font_dir
        self.fonts = {}
        self.fonts_read = []
        self.defs = {}
        for el in root.iter():
            if el.get("id"):
                self.defs[el.get("id")] = el
        self.gradients = {}
        m = IDENTITY
        vb = numbers(root.get("viewBox"))
        if len(vb) == 4 and vb[2] > 0 and vb[3] > 0:
            s = min(self.width / vb[2], self.height / vb[3])
            m = (s, 0, 0, s, (self.width - s * vb[2]) / 2 - s * vb[0], (self.height - s * vb[3]) / 2 - s * vb[1])
        self.root = root
        self.base = m

    def draw(self):
        self.children(self.root, self.base, dict(INITIAL), 0)
        return self.canvas

    def font(self, style):
        family = style["font-family"].split(",")[0].strip().strip("'\"").lower()
        weight = style["font-weight"].strip().lower()
        bold = weight == "bold" or (weight.isdigit() and int(weight) >= 600)
        name = FONT_FILES.get((family, bold))
        if not name:
            raise DrawError(f"font-family {style['font-family']!r} is not one of ours")
        if name not in self.fonts:
            path = os.path.join(self.font_dir, name)
            try:
                self.fonts[name] = ttf.Font(path)
            except OSError as e:
                raise DrawError(f"cannot read the font {path}: {e.strerror}") from None
            self.fonts_read.append(path)
        return self.fonts[name]

    def gradient_paint(self, value, m):
        """The paint function of fill or stroke url(#id)."""
        g = re.fullmatch(r"url\(\s*#([^)\s]+)\s*\)", value)
        el = self.defs.get(g.group(1)) if g else None
        if el is None:
            raise DrawError(f"paint {value}: no element with that id")
        tag = el.tag.replace(SVG_NS, "")
        if tag not in ("linearGradient", "radialGradient"):
            raise DrawError(f"paint {value} is not a gradient")
        if g.group(1) not in self.gradients:
            self.gradients[g.group(1)] = Gradient(el, "linear" if tag == "linearGradient" else "radial",
                                                  self.defs)
        return self.gradients[g.group(1)].paint(m, 1.0)

    def fill_paths(self, subpaths, m, style, stroke_only=False):
        op = float(style.get("opacity", "1")) * float(style["group-opacity"])
        fill = None if stroke_only else style["fill"]
        if fill and fill.strip() != "none" and subpaths:
            self._fill(flatten(subpaths, m), fill, m, op * float(style["fill-opacity"]),
                       style["fill-rule"])
        if style["stroke"].strip() != "none" and subpaths:
            width = length(style["stroke-width"], 1) * scale_of(m)
            polys = raster.stroke_polygons(flatten(subpaths, m), width, style["stroke-linecap"])
            self._fill([(p, True) for p in polys], style["stroke"], m,
                       op * float(style["stroke-opacity"]), "nonzero")

    def _fill(self, polylines, paint_text, m, opacity, rule):
        polys = [pts for pts, _ in polylines if len(pts) > 2]
        value = paint_text.strip()
        paint = self.gradient_paint(value, m) if value.startswith("url(") else colour(value)
        self.canvas.fill(polys, paint, rule, opacity)

    def children(self, el, m, style, depth):
        for child in el:
            self.element(child, m, style, depth)

    def element(self, el, m, parent_style, depth):
        if depth > 32:
            raise DrawError("elements nest too deeply (a <use> loop?)")
        tag = el.tag.replace(SVG_NS, "")
        if tag in ("defs", "linearGradient", "radialGradient", "stop", "title", "desc", "metadata", "style"):
            return
        own = style_of(el)
        style = dict(parent_style)
        for k in INHERITED:
            if k in own:
                style[k] = own[k]
        if "opacity" in own:
            style["opacity"] = own["opacity"]
        else:
            style.pop("opacity", None)
        m = mul(m, parse_transform(el.get("transform")))
        num = lambda name, default=0.0: length(el.get(name), default)  # noqa: E731
        if tag == "g":
            if "opacity" in own:
                style["group-opacity"] = str(float(style["group-opacity"]) * float(own["opacity"]))
                style.pop("opacity")
            self.children(el, m, style, depth + 1)
        elif tag == "use":
            href = el.get("href") or el.get(XLINK_HREF) or ""
            target = self.defs.get(href[1:]) if href.startswith("#") else None
            if target is None:
                raise DrawError(f"<use href={href!r}>: no element with that id")
            self.element(target, mul(m, (1, 0, 0, 1, num("x"), num("y"))), style, depth + 1)
        elif tag == "rect":
            rx, ry = el.get("rx"), el.get("ry")
            rx_v = length(rx if rx is not None else ry, 0)
            ry_v = length(ry if ry is not None else rx, 0)
            self.fill_paths(rect_path(num("x"), num("y"), num("width"), num("height"), rx_v, ry_v), m, style)
        elif tag == "circle":
            r = num("r")
            if r > 0:
                self.fill_paths(ellipse_path(num("cx"), num("cy"), r, r), m, style)
        elif tag == "ellipse":
            if num("rx") > 0 and num("ry") > 0:
                self.fill_paths(ellipse_path(num("cx"), num("cy"), num("rx"), num("ry")), m, style)
        elif tag == "line":
            path = [((num("x1"), num("y1")), [("L", (num("x2"), num("y2")))], False)]
            self.fill_paths(path, m, style, stroke_only=True)
        elif tag in ("polyline", "polygon"):
            v = numbers(el.get("points"))
            pts = list(zip(v[0::2], v[1::2]))
            if len(pts) >= 2:
                path = [(pts[0], [("L", p) for p in pts[1:]], tag == "polygon")]
                self.fill_paths(path, m, style)
        elif tag == "path":
            self.fill_paths(parse_path(el.get("d")), m, style)
        elif tag == "text":
            self.text(el, m, style)
        else:
            raise DrawError(f"<{tag}> is not drawn by this tool")

    # -- text ------------------------------------------------------------
    def text(self, el, m, style):
        """Lays out a <text> and its <tspan>s on one baseline and draws
        them: key boxes first, then each run's glyphs."""
        runs = []  # (text, style, tspan element or None)

        def add(text, st, span):
            if text:
                runs.append([re.sub(r"\s+", " ", text), st, span])

        add(el.text, style, None)
        for span in el:
            if span.tag.replace(SVG_NS, "") != "tspan":
                raise DrawError("<text> holds only text and <tspan>s")
            own = style_of(span)
            st = dict(style)
            for k in INHERITED:
                if k in own:
                    st[k] = own[k]
            if "opacity" in own:
                st["opacity"] = own["opacity"]
            add(span.text or "", st, span)
            if list(span):
                raise DrawError("<tspan>s do not nest here")
            add(span.tail, style, None)
        if runs:
            runs[0][0] = runs[0][0].lstrip()
            runs[-1][0] = runs[-1][0].rstrip()
        x, y = length(el.get("x")), length(el.get("y"))
        pen = 0.0
        placed = []  # (font, size, glyph list [(glyph, x)], style, box or None)
        prev = None  # (font, glyph) for kerning across runs of one font
        for text, st, span in runs:
            font = self.font(st)
            size = length(st["font-size"], 16)
            scale = size / font.units_per_em
            spacing = length(st["letter-spacing"], 0)
            box = None
            if span is not None:
                pen += length(span.get("dx"), 0)
                if span.get("data-box-fill") or span.get("data-box-stroke"):
                    pad = numbers(span.get("data-box-pad") or "0 0") + [0, 0]
                    box = {"pad": pad[:2], "start": pen, "span": span}
                    pen += pad[0]
                    prev = None
            glyphs = []
            for ch in text:
                g = font.glyph_index(ch)
                if prev and prev[0] is font:
                    pen += font.kern(prev[1], g) * scale
                glyphs.append((g, pen))
                pen += font.advance(g) * scale + spacing
                prev = (font, g)
            if box:
                pen -= spacing
                pen += box["pad"][0]
                box["end"] = pen
                pen += spacing
                prev = None
            placed.append((font, size, glyphs, st, box))
        total = pen - (length(runs[-1][1]["letter-spacing"], 0) if runs and runs[-1][0] else 0)
        anchor = style["text-anchor"].strip()
        if anchor == "middle":
            x -= total / 2
        elif anchor == "end":
            x -= total
        for font, size, glyphs, st, box in placed:
            if box:
                self.key_box(font, size, box, x, y, m, st)
        for font, size, glyphs, st, box in placed:
            scale = size / font.units_per_em
            subpaths = []
            for g, gx in glyphs:
                for contour in font.contours(g):
                    start, segs = ttf.contour_segments(contour)
                    if start is None:
                        continue

                    def tr(p, gx=gx):
                        return (x + gx + p[0] * scale, y - p[1] * scale)

                    subpaths.append((tr(start), [(s[0],) + tuple(tr(p) for p in s[1:]) for s in segs], True))
            st = dict(st)
            st["fill-rule"] = "nonzero"
            self.fill_paths(subpaths, m, st)

    def key_box(self, font, size, box, x, y, m, st):
        span = box["span"]
        h = font.bounds(font.glyph_index("H"))
        cap = (h[3] if h else font.ascender * 0.7) * size / font.units_per_em
        padx, pady = box["pad"]
        left, right = x + box["start"], x + box["end"]
        top, bottom = y - cap - pady, y + pady
        rx = length(span.get("data-box-rx"), 0)
        bs = dict(st)
        bs["fill"] = span.get("data-box-fill") or "none"
        bs["stroke"] = span.get("data-box-stroke") or "none"
        bs["stroke-width"] = span.get("data-box-stroke-width") or "1"
        bs["fill-opacity"] = bs["stroke-opacity"] = "1"
        self.fill_paths(rect_path(left, top, right - left, bottom - top, rx, rx), m, bs)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Draws a picture from its vector source.")
    ap.add_argument("source")
    ap.add_argument("-o", "--output", required=True, help="the 24-bit BMP to write")
    ap.add_argument("--png", help="also write the picture as PNG (for looking at it)")
    ap.add_argument("--font-dir", default=DEFAULT_FONT_DIR)
    ap.add_argument("--depfile", help="write the files read, for the build's dependency tracking")
    args = ap.parse_args(argv)
    try:
        try:
            root = ET.parse(args.source).getroot()
        except ET.ParseError as e:
            raise DrawError(f"not well-formed XML: {e}") from None
        drawing = Drawing(root, args.font_dir)
        canvas = drawing.draw()
    except (DrawError, ttf.FontError, OSError, ValueError) as e:
        print(f"draw: {args.source}: {e}", file=sys.stderr)
        return 1
    outputs = [(args.output, raster.bmp24(canvas))]
    if args.png:
        outputs.append((args.png, raster.png(canvas)))
    for path, data in outputs:
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    if args.depfile:
        deps = [os.path.abspath(args.source)] + drawing.fonts_read
        with open(args.depfile, "w") as f:
            f.write(args.output.replace(" ", "\\ ") + ": " +
                    " ".join(d.replace(" ", "\\ ") for d in deps) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
