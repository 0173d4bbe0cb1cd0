"""Anti-aliased scan conversion of polygons onto an RGB canvas, and the
BMP and PNG writers for the result.

Coverage: every pixel row is sampled on SUBSAMPLES sub-scanlines; on each,
the spans inside the shape (non-zero or even-odd winding) are found from
the edge crossings and added to the row with exact fractional ends, so
horizontal coverage is exact and vertical coverage has SUBSAMPLES levels.
Colours are composited source-over in sRGB values, as browsers do.
"""
import math
import struct
import zlib

SUBSAMPLES = 16
TOLERANCE = 0.05  # largest distance of a flattened curve from the true one, in pixels


class Canvas:
    def __init__(self, width, height, background=(0.0, 0.0, 0.0), transparent=False):
        """An opaque canvas of the background colour, or (transparent) one
        that starts fully transparent and keeps a coverage (alpha) per
        pixel; its colours are then premultiplied by that alpha."""
        if width <= 0 or height <= 0:
            raise ValueError("the canvas needs a positive size")
        self.width, self.height = width, height
        if transparent:
            background = (0.0, 0.0, 0.0)
        self.pixels = list(background) * (width * height)  # r, g, b in 0..1
        self.alpha = [0.0 if transparent else 1.0] * (width * height)

    def fill(self, polygons, paint, rule="nonzero", opacity=1.0):
        """Fills closed polygons (lists of (x, y) in pixels, y down) with a
        paint: an (r, g, b) tuple or a function of the pixel centre giving
        (r, g, b, alpha)."""
        for y, x0, row in coverage_rows(polygons, self.width, self.height, rule):
            base = (y * self.width + x0) * 3
            px = self.pixels
            al = self.alpha
            if callable(paint):
                for i, c in enumerate(row):
                    if c <= 0.0:
                        continue
                    r, g, b, a = paint(x0 + i + 0.5, y + 0.5)
                    a *= min(c, 1.0) * opacity
                    if a <= 0.0:
                        continue
                    k = base + 3 * i
                    px[k] += (r - px[k]) * a
                    px[k + 1] += (g - px[k + 1]) * a
                    px[k + 2] += (b - px[k + 2]) * a
                    j = k // 3
                    al[j] += (1.0 - al[j]) * a
            else:
                r, g, b = paint
                for i, c in enumerate(row):
                    if c <= 0.0:
                        continue
                    a = min(c, 1.0) * opacity
                    k = base + 3 * i
                    px[k] += (r - px[k]) * a
                    px[k + 1] += (g - px[k + 1]) * a
                    px[k + 2] += (b - px[k + 2]) * a
                    j = k // 3
                    al[j] += (1.0 - al[j]) * a

    def rgb_rows(self):
        """8-bit rows, top first, as bytes r, g, b. Values are rounded with
        a 4 x 4 ordered dither below half a step, so gradients do not band
        while flat colours keep their exact values."""
        bayer = (0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5)
        rows = []
        w = self.width
        for y in range(self.height):
            out = bytearray(3 * w)
            src = self.pixels[3 * w * y:3 * w * (y + 1)]
            for x in range(w):
                d = ((bayer[(y & 3) * 4 + (x & 3)] + 0.5) / 16 - 0.5) * 0.98
                for c in range(3):
                    v = int(math.floor(src[3 * x + c] * 255 + 0.5 + d))
                    out[3 * x + c] = 0 if v < 0 else 255 if v > 255 else v
            rows.append(bytes(out))
        return rows


def coverage_rows(polygons, width, height, rule="nonzero"):
    """Yields (y, x0, coverage list) for each pixel row the polygons touch,
    the list covering columns x0 .. x0 + len - 1 (clipped to the canvas)."""
    edges = []
    xmin, xmax = math.inf, -math.inf
    for poly in polygons:
        n = len(poly)
        for i in range(n):
            ax, ay = poly[i]
            bx, by = poly[(i + 1) % n]
            xmin, xmax = min(xmin, ax), max(xmax, ax)
            if ay == by:
                continue
            d = 1
            if ay > by:
                ax, ay, bx, by, d = bx, by, ax, ay, -1
            edges.append((ay, by, ax, (bx - ax) / (by - ay), d))
    if not edges:
        return
    edges.sort()
    top = max(0, int(math.floor(edges[0][0])))
    bottom = min(height, int(math.ceil(max(e[1] for e in edges))))
    x0 = max(0, int(math.floor(xmin)))
    x1 = min(width, int(math.ceil(xmax)))
    if x1 <= x0 or bottom <= top:
        return
    span_w = x1 - x0
    evenodd = rule == "evenodd"
    weight = 1.0 / SUBSAMPLES
    active = []
    nxt = 0
    for y in range(top, bottom):
        acc = [0.0] * (span_w + 1)
        diff = [0.0] * (span_w + 2)
        touched = False
        for s in range(SUBSAMPLES):
            sy = y + (s + 0.5) / SUBSAMPLES
            active = [e for e in active if e[1] > sy]
            while nxt < len(edges) and edges[nxt][0] <= sy:
                if edges[nxt][1] > sy:
                    active.append(edges[nxt])
                nxt += 1
            if not active:
                continue
            xs = sorted((e[2] + (sy - e[0]) * e[3], e[4]) for e in active)
            wind = 0
            start = 0.0
            for x, d in xs:
                was = (wind & 1) if evenodd else wind != 0
                wind += d
                now = (wind & 1) if evenodd else wind != 0
                if now and not was:
                    start = x
                elif was and not now:
                    _add_span(acc, diff, start - x0, x - x0, span_w, weight)
                    touched = True
        if not touched:
            continue
        row = [0.0] * span_w
        run = 0.0
        for i in range(span_w):
            run += diff[i]
            row[i] = acc[i] + run
        yield y, x0, row


def _add_span(acc, diff, a, b, span_w, w):
    if a < 0:
        a = 0.0
    if b > span_w:
        b = float(span_w)
    if b <= a:
        return
    ia, ib = int(a), int(b)
    if ia == ib:
        acc[ia] += (b - a) * w
        return
    acc[ia] += (ia + 1 - a) * w
    diff[ia + 1] += w
    diff[ib] -= w
    if ib < span_w:
        acc[ib] += (b - ib) * w


def signed_area(poly):
    s = 0.0
    n = len(poly)
    for i in range(n):
        ax, ay = poly[i]
        bx, by = poly[(i + 1) % n]
        s += ax * by - bx * ay
    return s / 2


def stroke_polygons(polylines, width, cap="butt"):
    """The outline of stroked polylines as polygons to fill with the
    non-zero rule: a quadrilateral per segment and a disc at every joint
    (round joins), with butt, round or square ends on open lines. Each
    piece has the same orientation, so overlaps add up instead of
    cancelling. Each polyline is (points, closed)."""
    half = width / 2
    out = []
    if half <= 0:
        return out

    def add(poly):
        out.append(poly if signed_area(poly) >= 0 else poly[::-1])

    # Segments of the joint discs: the polygon stays within TOLERANCE of the circle.
    n = max(8, int(math.ceil(math.pi / math.acos(max(-1.0, 1 - TOLERANCE / half)))))
    # Vertices a little outside the circle give the polygon the disc's area.
    r = half * math.sqrt(2 * math.pi / (n * math.sin(2 * math.pi / n)))

    def disc(cx, cy):
        add([(cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n))
             for k in range(n)])

    for points, closed in polylines:
        pts = [p for i, p in enumerate(points) if i == 0 or p != points[i - 1]]
        if closed and len(pts) > 1 and pts[0] == pts[-1]:
            pts.pop()
        if len(pts) < 2:
            if pts and cap == "round":
                disc(*pts[0])
            continue
        count = len(pts) if closed else len(pts) - 1
        for i in range(count):
            (ax, ay), (bx, by) = pts[i], pts[(i + 1) % len(pts)]
            dx, dy = bx - ax, by - ay
            length = math.hypot(dx, dy)
            nx, ny = -dy / length * half, dx / length * half
            ex = ey = 0.0
            if cap == "square" and not closed:
                ux, uy = dx / length * half, dy / length * half
                if i == 0:
                    ax, ay = ax - ux, ay - uy
                if i == count - 1:
                    bx, by = bx + ux, by + uy
            add([(ax + nx, ay + ny), (bx + nx, by + ny), (bx - nx, by - ny), (ax - nx, ay - ny)])
        joints = pts if closed else pts[1:-1]
        for p in joints:
            disc(*p)
        if cap == "round" and not closed:
            disc(*pts[0])
            disc(*pts[-1])
    return out


# -- output files ------------------------------------------------------

def bmp24(canvas):
    """A Windows bitmap: 54-byte header (BITMAPINFOHEADER), 24 bits per
    pixel, no palette, rows bottom-up in blue, green, red order, each row
    padded to a multiple of 4 bytes."""
    w, h = canvas.width, canvas.height
    stride = (3 * w + 3) & ~3
    pad = bytes(stride - 3 * w)
    body = bytearray()
    for row in reversed(canvas.rgb_rows()):
        bgr = bytearray(row)
        bgr[0::3], bgr[2::3] = row[2::3], row[0::3]
        body += bgr + pad
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + bytes(body)


def bmp8(canvas):
    """The picture as an 8-bit Windows bitmap with a palette of the colours
    it uses (rows bottom-up, each padded to a multiple of 4 bytes), or None
    when it uses more than 256 colours. Flat artwork with anti-aliased
    edges fits and takes a third of the 24-bit file."""
    w, h = canvas.width, canvas.height
    rows = canvas.rgb_rows()
    index = {}
    for row in rows:
        for x in range(0, 3 * w, 3):
            c = row[x:x + 3]
            if c not in index:
                if len(index) == 256:
                    return None
                index[c] = len(index)
    stride = (w + 3) & ~3
    pad = bytes(stride - w)
    body = bytearray()
    for row in reversed(rows):
        body += bytes(index[row[x:x + 3]] for x in range(0, 3 * w, 3)) + pad
    palette = bytearray()
    for c in sorted(index, key=index.get):
        palette += bytes((c[2], c[1], c[0], 0))
    offset = 54 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(body), 2835, 2835, len(index), 0)
    return header + info + bytes(palette) + bytes(body)


def png_rgba(canvas):
    """An 8-bit RGBA PNG (straight alpha) of a transparent canvas: the
    colour of each pixel is its premultiplied colour divided by its
    alpha."""
    rows = []
    w = canvas.width
    for y in range(canvas.height):
        out = bytearray(4 * w)
        for x in range(w):
            i = y * w + x
            a = canvas.alpha[i]
            out[4 * x + 3] = max(0, min(255, int(math.floor(a * 255 + 0.5))))
            if out[4 * x + 3] == 0:
                continue
            for c in range(3):
                v = int(math.floor(canvas.pixels[3 * i + c] / a * 255 + 0.5))
                out[4 * x + c] = 0 if v < 0 else 255 if v > 255 else v
        rows.append(b"\0" + bytes(out))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def png(canvas):
    """An 8-bit RGB PNG of the canvas (for looking at the result)."""
    raw = b"".join(b"\0" + row for row in canvas.rgb_rows())

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
