#!/usr/bin/env python3
"""The forms compiler: the board's forms (one source, two outputs that
agree), the bytes of "Setup" the engine reads at fixed offsets, the example
card's English-only list, and the sources it refuses with a line number."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import uuid
import zlib

SOURCE = os.environ.get("FWSETUP_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
COMPILER = os.path.join(SOURCE, "tools", "forms", "fc.py")
BOARD = os.path.join(SOURCE, "resources", "forms", "k310p.forms")
BOARD_STRINGS = os.path.join(SOURCE, "resources", "forms", "strings")
NIC = os.path.join(SOURCE, "resources", "forms", "samples", "nic.forms")
NIC_STRINGS = os.path.join(SOURCE, "resources", "forms", "samples", "nic-strings")

FORMS, STRINGS = 0x02, 0x04
QUESTIONS = {0x05, 0x06, 0x07, 0x08, 0x0C, 0x0F, 0x1A, 0x1B, 0x1C, 0x23}


def run(source, strings, *extra):
    with tempfile.TemporaryDirectory() as work:
        hii, tables = os.path.join(work, "out.hii"), os.path.join(work, "out.json")
        r = subprocess.run([sys.executable, COMPILER, source, "--strings", strings, "--hii", hii, "--tables", tables,
                            *extra], capture_output=True, text=True)
        if r.returncode != 0:
            return r.returncode, r.stderr, None, None
        with open(hii, "rb") as f:
            data = f.read()
        with open(tables) as f:
            return 0, r.stderr, data, json.load(f)


def packages(data):
    out, at = [], 20
    while at + 4 <= len(data):
        header = struct.unpack_from("<I", data, at)[0]
        length, kind = header & 0xFFFFFF, header >> 24
        out.append((kind, data[at:at + length]))
        at += length
    return out


def walk(ifr):
    at = 0
    while at < len(ifr):
        length = ifr[at + 1] & 0x7F
        yield ifr[at], ifr[at:at + length]
        at += length


class BoardForms(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rc, cls.err, cls.hii, cls.tables = run(BOARD, BOARD_STRINGS)

    def test_compiles_into_a_list_with_the_nine_languages(self):
        self.assertEqual(self.rc, 0, self.err)
        kinds = [k for k, _ in packages(self.hii)]
        self.assertEqual(kinds[0], FORMS)
        self.assertEqual(kinds.count(STRINGS), 9)
        self.assertEqual(struct.unpack_from("<I", self.hii, 16)[0], len(self.hii))

    def test_the_tables_describe_the_published_package(self):
        forms = packages(self.hii)[0][1]
        fs = self.tables["formset"]
        self.assertEqual(fs["guid"], "7B59104A-C00D-4158-87FF-F04D6396A915")
        self.assertEqual(fs["package_length"], len(forms))
        self.assertEqual(fs["crc32"], zlib.crc32(forms))
        self.assertEqual((fs["class"], fs["subclass"]), (1, 0))
        # Every control's opcode pointer lands on an opcode start.
        starts, at, ifr = set(), 4, forms[4:]
        for _, op in walk(ifr):
            starts.add(at)
            at += len(op)
        for page in self.tables["pages"]:
            for c in page["controls"]:
                if c["question"]:
                    self.assertIn(c["question"], starts, c)

    def test_the_form_ids_the_parts_name_are_there(self):
        ids = {p["form_id"] for p in self.tables["pages"]}
        for fid in (10001, 10003, 10004, 10005, 10009, 10010, 10013, 10015, 10017, 10018, 10022, 10037, 10038,
                    10081, 10082, 10258):
            self.assertIn(fid, ids)

    def test_the_fixed_bytes_of_setup_are_questions_of_setup(self):
        ifr = packages(self.hii)[0][1][4:]
        setup_store = None
        offsets = set()
        for op, body in walk(ifr):
            if op == 0x26 and body[26:].split(b"\0")[0] == b"Setup":
                setup_store = struct.unpack_from("<H", body, 2)[0]
            if op in QUESTIONS and len(body) >= 13:
                store, offset = struct.unpack_from("<HH", body, 8)
                if store == setup_store:
                    offsets.add(offset)
        self.assertEqual(setup_store, 1)
        for byte in (4, 5, 13, 18, 40, 250, 365, 366, 438, 439, 444, 445, 446, 447, 448, 452, 453, 454):
            self.assertIn(byte, offsets, f"Setup byte {byte}")


class ExampleCard(unittest.TestCase):
    def test_english_alone(self):
        rc, err, hii, tables = run(NIC, NIC_STRINGS, "--languages", "en-US")
        self.assertEqual(rc, 0, err)
        self.assertEqual([k for k, _ in packages(hii)], [FORMS, STRINGS, 0xDF])
        self.assertEqual(uuid.UUID(bytes_le=packages(hii)[0][1][6:22]),
                         uuid.UUID("3F8C5A12-7B4E-4D21-9E06-5AC1D2B7E940"))
        self.assertEqual([p["form_id"] for p in tables["pages"]], [1, 2])

    def test_all_nine_need_their_files(self):
        rc, err, _, _ = run(NIC, NIC_STRINGS)
        self.assertNotEqual(rc, 0)
        self.assertIn("fr-FR.txt: missing", err)

    def test_languages_start_with_english(self):
        rc, err, _, _ = run(NIC, NIC_STRINGS, "--languages", "fr-FR")
        self.assertNotEqual(rc, 0)
        self.assertIn("en-US first", err)


HEAD = """formset 3F8C5A12-7B4E-4D21-9E06-5AC1D2B7E940 title=NIC_TITLE help=NIC_HELP {
  varstore-efi NicConfig id=1 guid=3F8C5A12-7B4E-4D21-9E06-5AC1D2B7E940 attributes=NV+BS size=16
"""


class ExpressionDefaults(unittest.TestCase):
    """A store's standard defaults given by expressions, folded from the
    other questions' defaults as Load Defaults computes them, or left zero
    where a build cannot compute them."""

    def test_each_kind_of_expression(self):
        sys.path.insert(0, os.path.join(SOURCE, "tools", "forms"))
        import fc
        cases = [  # (what, question, offset, size, default, folded value)
            ("a constant", "A", 0, 2, "1350", 1350),
            ("a question's default x 3 / 4", "B", 2, 2, "expr A * 3 / 4", 1012),
            ("an expression of an expression", "C", 4, 2, "expr B + 1", 1013),
            ("a question declared later", "D", 6, 2, "expr E - 1", 99),
            ("the later question", "E", 8, 2, "100", 100),
            ("a division by zero", "F", 10, 2, "expr A / (E - 100)", 0),
            ("a constant expression", "G", 12, 1, "expr 7", 7),
            ("a comparison", "H", 13, 1, "expr A > 1000", 1),
            ("what a build cannot know", "I", 14, 2, "expr this", 0),
        ]
        body = "".join(f"    numeric {q} NicConfig[{o}] size={w} min=0 max={5000 if w == 2 else 250} step=1 prompt=NIC_SPEED "
                       f"help=NIC_SPEED_HELP {{\n      default {d}\n    }}\n" for _, q, o, w, d, _ in cases)
        _, names = fc.strc.parse_ids(os.path.join(NIC_STRINGS, "ids.txt"))
        compiler = fc.Compiler(names)
        ops = compiler.compile(fc.read_source(HEAD + "  form 1 title=NIC_TITLE {\n" + body + "  }\n}\n", "t.forms"))
        fc.layout(ops)
        store = fc.store_defaults(ops, lambda sid: "")[0]
        for what, _, offset, width, _, want in cases:
            with self.subTest(what):
                self.assertEqual(int.from_bytes(store["defaults"][offset:offset + width], "little"), want)


class Refusals(unittest.TestCase):
    def refused(self, body):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "t.forms")
            with open(path, "w") as f:
                f.write(HEAD + body)
            rc, err, _, _ = run(path, NIC_STRINGS, "--languages", "en-US")
        self.assertNotEqual(rc, 0)
        return err

    def test_a_ref_to_a_form_that_is_not_there(self):
        err = self.refused("  form 1 title=NIC_TITLE {\n    ref 7 prompt=NIC_ISCSI help=NIC_ISCSI_HELP\n  }\n}\n")
        self.assertIn("t.forms:4: no form 7 in this formset", err)

    def test_a_string_not_in_ids(self):
        err = self.refused("  form 1 title=NO_SUCH_STRING {\n  }\n}\n")
        self.assertIn("t.forms:3: no string NO_SUCH_STRING in ids.txt", err)

    def test_a_scope_left_open(self):
        err = self.refused("  form 1 title=NIC_TITLE {\n")
        self.assertIn("scope(s) left open", err)

    def test_a_store_that_is_not_declared(self):
        err = self.refused("  form 1 title=NIC_TITLE {\n    checkbox X Other[0] prompt=NIC_WOL help=NIC_WOL_HELP\n"
                           "  }\n}\n")
        self.assertIn("t.forms:4: no buffer or EFI varstore Other", err)

    def test_a_question_id_twice(self):
        err = self.refused("  form 1 title=NIC_TITLE {\n"
                           "    checkbox A NicConfig[0] prompt=NIC_WOL help=NIC_WOL_HELP id=0x20\n"
                           "    checkbox B NicConfig[1] prompt=NIC_WOL help=NIC_WOL_HELP id=0x20\n  }\n}\n")
        self.assertIn("question id 0x20 is taken", err)

    def test_an_expression_naming_no_question(self):
        err = self.refused("  form 1 title=NIC_TITLE {\n    suppressif Nothing == 1 {\n    }\n  }\n}\n")
        self.assertIn("t.forms:4: cannot read 'Nothing' in the expression", err)


if __name__ == "__main__":
    unittest.main()
