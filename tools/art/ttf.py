"""Glyph outlines and metrics from a TrueType font file (the 'glyf' flavour).

Only what the picture rasterizer needs: the character map (formats 4 and
12), advance widths, pair kerning from the 'kern' table (format 0), and the
quadratic outlines of simple and composite glyphs. Hinting instructions are
not run: the pictures are drawn with anti-aliasing at display sizes, where
the unhinted outlines are what the designer drew.
"""
import struct


class FontError(Exception):
    pass


class Font:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = f.read()
        self.tables = {}
        try:
            self._read_directory()
            self._read_metrics()
            self._read_cmap()
            self._read_kerning()
        except (struct.error, IndexError) as e:
            raise FontError(f"{path}: damaged font ({e})") from None
        self._cache = {}

    # -- tables ---------------------------------------------------------
    def _u16(self, off):
        return struct.unpack_from(">H", self.data, off)[0]

    def _i16(self, off):
        return struct.unpack_from(">h", self.data, off)[0]

    def _u32(self, off):
        return struct.unpack_from(">I", self.data, off)[0]

    def _read_directory(self):
        version = self._u32(0)
        if version not in (0x00010000, 0x74727565):  # 1.0 or 'true'
            raise FontError(f"{self.path}: not a TrueType outline font")
        for i in range(self._u16(4)):
            tag, _, offset, length = struct.unpack_from(">4sIII", self.data, 12 + 16 * i)
            if offset + length > len(self.data):
                raise FontError(f"{self.path}: table {tag!r} runs past the file")
            self.tables[tag.decode("latin-1")] = (offset, length)
        for need in ("head", "hhea", "hmtx", "maxp", "cmap", "loca", "glyf"):
            if need not in self.tables:
                raise FontError(f"{self.path}: no '{need}' table")

    def _read_metrics(self):
        head = self.tables["head"][0]
        self.units_per_em = self._u16(head + 18)
        self.long_loca = self._i16(head + 50) == 1
        self.num_glyphs = self._u16(self.tables["maxp"][0] + 4)
        hhea = self.tables["hhea"][0]
        self.ascender = self._i16(hhea + 4)
        self.descender = self._i16(hhea + 6)
        self.num_hmetrics = self._u16(hhea + 34)

    def _read_cmap(self):
        base = self.tables["cmap"][0]
        best = None
        for i in range(self._u16(base + 2)):
            platform, encoding, offset = struct.unpack_from(">HHI", self.data, base + 4 + 8 * i)
            fmt = self._u16(base + offset)
            rank = {(3, 10, 12): 3, (0, 4, 12): 3, (3, 1, 4): 2, (0, 3, 4): 1}.get(
                (platform, encoding, fmt), 0)
            if rank and (best is None or rank > best[0]):
                best = (rank, base + offset, fmt)
        if best is None:
            raise FontError(f"{self.path}: no Unicode character map")
        self._cmap_at, self._cmap_format = best[1], best[2]

    def _read_kerning(self):
        self.kerning = {}
        if "kern" not in self.tables:
            return
        base, length = self.tables["kern"]
        if self._u16(base) != 0:
            return  # the Apple form; not used by the fonts we draw with
        at = base + 4
        for _ in range(self._u16(base + 2)):
            sub_length, coverage = self._u16(at + 2), self._u16(at + 4)
            if coverage >> 8 == 0 and coverage & 0x1 and not coverage & 0x4:  # format 0, horizontal
                for k in range(self._u16(at + 6)):
                    left, right, value = struct.unpack_from(">HHh", self.data, at + 14 + 6 * k)
                    self.kerning[(left, right)] = value
            at += sub_length

    # -- lookups --------------------------------------------------------
    def glyph_index(self, char):
        code = ord(char)
        at = self._cmap_at
        if self._cmap_format == 12:
            lo, hi = 0, self._u32(at + 12) - 1
            while lo <= hi:
                mid = (lo + hi) // 2
                start, end, glyph = struct.unpack_from(">III", self.data, at + 16 + 12 * mid)
                if code < start:
                    hi = mid - 1
                elif code > end:
                    lo = mid + 1
                else:
                    return glyph + code - start
            return 0
        if code > 0xFFFF:
            return 0
        segments = self._u16(at + 6) // 2
        ends = at + 14
        starts = ends + 2 * segments + 2
        deltas = starts + 2 * segments
        ranges = deltas + 2 * segments
        for i in range(segments):
            if code <= self._u16(ends + 2 * i):
                start = self._u16(starts + 2 * i)
                if code < start:
                    return 0
                delta = self._u16(deltas + 2 * i)
                range_offset = self._u16(ranges + 2 * i)
                if range_offset == 0:
                    return (code + delta) & 0xFFFF
                glyph = self._u16(ranges + 2 * i + range_offset + 2 * (code - start))
                return (glyph + delta) & 0xFFFF if glyph else 0
        return 0

    def advance(self, glyph):
        hmtx = self.tables["hmtx"][0]
        return self._u16(hmtx + 4 * min(glyph, self.num_hmetrics - 1))

    def kern(self, left, right):
        return self.kerning.get((left, right), 0)

    def _glyph_range(self, glyph):
        loca = self.tables["loca"][0]
        if glyph >= self.num_glyphs:
            return 0, 0
        if self.long_loca:
            start, end = self._u32(loca + 4 * glyph), self._u32(loca + 4 * glyph + 4)
        else:
            start, end = 2 * self._u16(loca + 2 * glyph), 2 * self._u16(loca + 2 * glyph + 2)
        glyf, length = self.tables["glyf"]
        if end > length or start > end:
            raise FontError(f"{self.path}: glyph {glyph} lies outside the 'glyf' table")
        return glyf + start, glyf + end

    def bounds(self, glyph):
        """(xMin, yMin, xMax, yMax) in font units, or None for an empty glyph."""
        start, end = self._glyph_range(glyph)
        if start == end:
            return None
        return struct.unpack_from(">hhhh", self.data, start + 2)

    def contours(self, glyph, depth=0):
        """The glyph's closed contours in font units (y up), each a list of
        (x, y, on_curve) points as the font stores them."""
        if glyph in self._cache:
            return self._cache[glyph]
        if depth > 8:
            raise FontError(f"{self.path}: composite glyphs nest too deeply")
        start, end = self._glyph_range(glyph)
        out = []
        if start < end:
            count = self._i16(start)
            if count >= 0:
                out = self._simple(start, count)
            else:
                out = self._composite(start, depth)
        self._cache[glyph] = out
        return out

    def _simple(self, at, count):
        ends = [self._u16(at + 10 + 2 * i) for i in range(count)]
        total = ends[-1] + 1 if ends else 0
        p = at + 10 + 2 * count
        p += 2 + self._u16(p)  # skip the instructions
        flags = []
        while len(flags) < total:
            flag = self.data[p]
            p += 1
            repeat = 1
            if flag & 0x08:
                repeat += self.data[p]
                p += 1
            flags.extend([flag] * repeat)
        flags = flags[:total]

        def coords(short_bit, same_bit, p):
            values, value = [], 0
            for flag in flags:
                if flag & short_bit:
                    step = self.data[p]
                    p += 1
                    value += step if flag & same_bit else -step
                elif not flag & same_bit:
                    value += self._i16(p)
                    p += 2
                values.append(value)
            return values, p

        xs, p = coords(0x02, 0x10, p)
        ys, p = coords(0x04, 0x20, p)
        contours, first = [], 0
        for last in ends:
            contours.append([(xs[i], ys[i], bool(flags[i] & 1)) for i in range(first, last + 1)])
            first = last + 1
        return contours

    def _composite(self, at, depth):
        p = at + 10
        out = []
        while True:
            flags, component = self._u16(p), self._u16(p + 2)
            p += 4
            if flags & 0x0001:
                dx, dy = self._i16(p), self._i16(p + 2)
                p += 4
            else:
                dx, dy = struct.unpack_from(">bb", self.data, p)
                p += 2
            if not flags & 0x0002:
                dx = dy = 0  # point-matched placement: not used by our fonts
            a, b, c, d = 1.0, 0.0, 0.0, 1.0
            if flags & 0x0008:
                a = d = self._i16(p) / 16384
                p += 2
            elif flags & 0x0040:
                a, d = self._i16(p) / 16384, self._i16(p + 2) / 16384
                p += 4
            elif flags & 0x0080:
                a, b, c, d = (self._i16(p + 2 * k) / 16384 for k in range(4))
                p += 8
            for contour in self.contours(component, depth + 1):
                out.append([(a * x + c * y + dx, b * x + d * y + dy, on) for x, y, on in contour])
            if not flags & 0x0020:
                return out


def contour_segments(contour):
    """Turns a TrueType contour into path segments: a start point, then
    ('L', p) and ('Q', control, p) items, closed back to the start."""
    n = len(contour)
    if n == 0:
        return None, []
    pts = [(x, y) for x, y, _ in contour]
    on = [o for _, _, o in contour]
    first = next((i for i in range(n) if on[i]), None)
    if first is None:  # all off-curve: start between the first two
        start = ((pts[0][0] + pts[1 % n][0]) / 2, (pts[0][1] + pts[1 % n][1]) / 2)
        order = list(range(1, n)) + [0]
    else:
        start = pts[first]
        order = [(first + k) % n for k in range(1, n)]
    segments = []
    control = None
    for i in order:
        if on[i]:
            segments.append(("Q", control, pts[i]) if control else ("L", pts[i]))
            control = None
        else:
            if control:
                mid = ((control[0] + pts[i][0]) / 2, (control[1] + pts[i][1]) / 2)
                segments.append(("Q", control, mid))
            control = pts[i]
    segments.append(("Q", control, start) if control else ("L", start))
    return start, segments
