#!/usr/bin/env python3
"""The screen table compiler: the records it writes for a good table, and
the malformed tables it refuses (with the line, writing nothing)."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("FWSETUP_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
COMPILER = os.path.join(SOURCE, "tools", "screens", "scc.py")
KINDS = os.path.join(SOURCE, "gui", "setup", "tables", "property_kinds.inc")

GOOD = """screen Good
node 1 page 0 set=0x10
node 2 label 1 set=0x11 string=5 kind=105 handler=OnLabel
set 0x10
  width 1024
end
set 0x11
  x -5        # signed
  372 256
  image-set GuiImageResource
end
"""


def compile_table(text):
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "t.screen")
        cpp, header = os.path.join(work, "t.cpp"), os.path.join(work, "t.h")
        with open(src, "w") as f:
            f.write(text)
        r = subprocess.run([sys.executable, COMPILER, src, "--kinds", KINDS, "--cpp", cpp, "--header", header],
                           capture_output=True, text=True)
        out = None
        if os.path.exists(cpp):
            with open(cpp) as f:
                out = f.read()
        return r.returncode, r.stderr, out, os.path.exists(header)


class Good(unittest.TestCase):
    def test_records(self):
        rc, err, cpp, _ = compile_table(GOOD)
        self.assertEqual(rc, 0, err)
        self.assertIn("void OnLabel();", cpp)
        self.assertIn("{&OnLabel, 5, 105, 1001, 1, 2, 0x11},", cpp)
        # -5 as a little-endian int32; the GUID in its in-memory byte order.
        self.assertIn("{0x11, 301, {0xFB, 0xFF, 0xFF, 0xFF,", cpp)
        self.assertIn("{0x11, 367, {0xD2, 0x40, 0x58, 0xCC, 0xEA, 0xD8, 0x9E, 0x45, 0xBA, 0xF4,", cpp)
        # Each set ends with a record of property id 0; the table with an
        # all-zero one, not counted.
        self.assertEqual(len(re.findall(r"end of set", cpp)), 2)
        self.assertIn("kGoodScreen = {kNodes, 2, kProperties, 6};", cpp)


# (what, table, line, message)
BAD = [
    ("unknown node type", "screen S\nnode 1 page 0\nnode 2 widget 1\n", 3, "not a NodeType"),
    ("node type code not in the table", "screen S\nnode 1 3000 0\n", 2, "not a NodeType"),
    ("node id twice", "screen S\nnode 1 page 0\nnode 1 label 1\n", 3, "twice"),
    ("node id 0", "screen S\nnode 0 page 0\n", 2, "node id 0"),
    ("parent that is no node", "screen S\nnode 1 page 0\nnode 2 label 7\n", 3, "parent 7 is no node"),
    ("two roots", "screen S\nnode 1 page 0\nnode 2 page 0\n", 3, "more than one root"),
    ("a cycle", "screen S\nnode 1 page 0\nnode 2 label 3\nnode 3 label 2\n", 3, "cycle"),
    ("undefined set", "screen S\nnode 1 page 0 set=9\n", 2, "not defined"),
    ("set twice", "screen S\nset 5\nend\nset 5\nend\n", 4, "twice"),
    ("set 0", "screen S\nset 0\nend\n", 2, "set id 0"),
    ("set without end", "screen S\nset 5\n  x 1\n", 2, "no 'end'"),
    ("unknown property", "screen S\nset 5\n  307 1\nend\n", 3, "not one the firmware copies"),
    ("property twice", "screen S\nset 5\n  x 1\n  301 2\nend\n", 4, "twice"),
    ("negative width", "screen S\nset 5\n  width -1\nend\n", 3, "takes 0..4294967295"),
    ("byte property too big", "screen S\nset 5\n  focusable 256\nend\n", 3, "takes 0..255"),
    ("image id too big", "screen S\nset 5\n  372 65536\nend\n", 3, "takes 0..65535"),
    ("x beyond int32", "screen S\nset 5\n  x 0x80000000\nend\n", 3, "takes -2147483648..2147483647"),
    ("number for a GUID", "screen S\nset 5\n  font 7\nend\n", 3, "takes a GUID"),
    ("bad GUID", "screen S\nset 5\n  font {CC5840D2-D8EA-459E-BAF4-349AC710EBBZ}\nend\n", 3, "GUID"),
    ("GUID for a number", "screen S\nset 5\n  x {CC5840D2-D8EA-459E-BAF4-349AC710EBBE}\nend\n", 3, "not a number"),
    ("string id above 16 bits", "screen S\nnode 1 page 0 string=70000\n", 2, "above 0xFFFF"),
    ("bad handler name", "screen S\nnode 1 page 0 handler=9x\n", 2, "not a C++ name"),
    ("unknown option", "screen S\nnode 1 page 0 colour=1\n", 2, "unknown node option"),
    ("no screen", "node 1 page 0\n", 1, "no 'screen'"),
    ("unknown statement", "screen S\nwidget 1\n", 2, "unknown statement"),
]


class Bad(unittest.TestCase):
    def test_refused(self):
        for what, table, line, message in BAD:
            with self.subTest(what):
                rc, err, cpp, header = compile_table(table)
                self.assertNotEqual(rc, 0)
                self.assertIn(f"line {line}: ", err)
                self.assertIn(message, err)
                self.assertIsNone(cpp)
                self.assertFalse(header)


if __name__ == "__main__":
    unittest.main()
