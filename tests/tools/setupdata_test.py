#!/usr/bin/env python3
"""The setup-data compiler: its output field by field against the layout
the engine reads, the board's own description, and the descriptions it
refuses."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import uuid
import zlib

SOURCE = os.environ.get("FWSETUP_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
COMPILER = os.path.join(SOURCE, "tools", "setupdata", "sdc.py")
BOARD = os.path.join(SOURCE, "resources", "setupdata", "k310p.setup")

ENGINE_FORM_SET = "A462370D-8EB9-4CEF-B369-7E8F40DA38FE"
EFI_GLOBAL = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"


def g(text):
    return uuid.UUID(text).bytes_le


def compile_file(path):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "sub", "out.sd")
        run = subprocess.run([sys.executable, COMPILER, path, "-o", out, "--listing", out + ".txt",
                              "--depfile", out + ".d"], capture_output=True, text=True)
        data = listing = depfile = None
        if run.returncode == 0:
            with open(out, "rb") as f:
                data = f.read()
            with open(out + ".txt") as f:
                listing = f.read()
            with open(out + ".d") as f:
                depfile = f.read()
        return run.returncode, data, run.stderr, listing, depfile


def compile_text(text):
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "test.setup")
        with open(path, "w") as f:
            f.write(text)
        return compile_file(path)


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def records(data, list_offset, from_base=False):
    count = u32(data, list_offset)
    return [u32(data, list_offset + 4 + 4 * i) + (0 if from_base else list_offset) for i in range(count)]


def variable(data, at):
    name = data[at + 16:at + 96].decode("utf-16-le").split("\0")[0]
    attributes, varstore, reserved, flags = struct.unpack_from("<IHHI", data, at + 96)
    name_string, reserved2, hii, size = struct.unpack_from("<HHQH", data, at + 108)
    return {"guid": data[at:at + 16], "name": name, "attributes": attributes, "varstore": varstore,
            "flags": flags, "size": size, "zero": (reserved, name_string, reserved2, hii,
                                                   data[at + 122:at + 128])}


SMALL = f"""
setup-data
  engine-form-set {ENGINE_FORM_SET}
  strings title=7 version=8 banner=9
guid Global {EFI_GLOBAL}
variable 0 "Setup" EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 size=456 attributes=NV+BS+RT flags=efi-store varstore=1
variable 1 "PlatformLang" Global size=6 attributes=0x7
variable 2 "Name Value" 11111111-2222-4333-8444-555555555555 size=12 attributes=BS flags=name-value,never-written,memory-only
special 22222222-2222-4333-8444-555555555555 actions=engine,notify-bind code=0x27
special 33333333-2222-4333-8444-555555555555 actions=file-path text="\\EFI\\a.efi|\\b.efi"
form-set {ENGINE_FORM_SET} class=1 subclass=2
form-set 44444444-2222-4333-8444-555555555555 class=3 package-length=0x1234
form-set 55555555-2222-4333-8444-555555555555 package-length=77
"""


class Layout(unittest.TestCase):
    def setUp(self):
        rc, self.data, err, self.listing, self.depfile = compile_text(SMALL)
        self.assertEqual(rc, 0, err)

    def test_header(self):
        d = self.data
        self.assertEqual(d[0:4], b"$SDT")
        self.assertEqual(struct.unpack_from("<HHIII", d, 4), (1, 68, len(d), zlib.crc32(d[20:]), 3))
        self.assertEqual(d[20:36], g(ENGINE_FORM_SET))
        self.assertEqual(u32(d, 36), 0)
        offsets = struct.unpack_from("<7I", d, 40)
        self.assertEqual(list(offsets), sorted(offsets))
        self.assertTrue(all(o >= 68 and o < len(d) for o in offsets))
        self.assertEqual(len(d) % 8, 0)

    def test_strings_record_holds_three_ids(self):
        at = u32(self.data, 40)
        self.assertEqual(self.data[at:at + 8], bytes(8))
        self.assertEqual(struct.unpack_from("<HHHH", self.data, at + 8), (7, 8, 9, 0))

    def test_root_page_and_empty_control_record(self):
        d = self.data
        pages = records(d, u32(d, 44), from_base=True)
        self.assertEqual(len(pages), 1)
        self.assertEqual(pages[0] % 8, 0)
        self.assertEqual(d[pages[0]:pages[0] + 36], bytes(36))  # header and room for one offset
        controls = u32(d, 48)
        self.assertEqual(d[controls:controls + 64], bytes(64))
        self.assertEqual(u32(d, 52) - controls, 64)

    def test_variable_records(self):
        d = self.data
        at = records(d, u32(d, 52))
        self.assertEqual(len(at), 3)
        self.assertTrue(all(a % 8 == 0 for a in at))
        self.assertEqual([b - a for a, b in zip(at, at[1:])], [128, 128])
        v = [variable(d, a) for a in at]
        self.assertEqual(v[0]["guid"], g("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"))
        self.assertEqual((v[0]["name"], v[0]["attributes"], v[0]["flags"], v[0]["varstore"], v[0]["size"]),
                         ("Setup", 7, 0x1000, 1, 456))
        self.assertEqual(v[1]["guid"], g(EFI_GLOBAL))
        self.assertEqual((v[1]["name"], v[1]["attributes"], v[1]["flags"], v[1]["size"]),
                         ("PlatformLang", 7, 0, 6))
        self.assertEqual((v[2]["name"], v[2]["attributes"], v[2]["flags"]), ("Name Value", 2, 0x2006))
        # The name is terminated inside its field; run-time fields are zero.
        self.assertEqual(d[at[0] + 16 + 10:at[0] + 96], bytes(70))
        for rec in v:
            self.assertEqual(rec["zero"], (0, 0, 0, 0, bytes(6)))

    def test_form_set_length_block_ends_at_the_special_list(self):
        d = self.data
        start, end = u32(d, 56), u32(d, 60)
        self.assertEqual(end - start, 16)  # one entry per form set after the first
        self.assertEqual(struct.unpack_from("<4I", d, start), (0x1234, 0, 77, 0))

    def test_special_guids(self):
        d = self.data
        at = records(d, u32(d, 60))
        self.assertEqual(len(at), 2)
        self.assertEqual(at[1] - at[0], 104)
        self.assertEqual(d[at[0]:at[0] + 16], g("22222222-2222-4333-8444-555555555555"))
        self.assertEqual((d[at[0] + 96], u32(d, at[0] + 100)), (0x09, 0x27))
        self.assertEqual(d[at[1] + 16:at[1] + 96].decode("utf-16-le").split("\0")[0], "\\EFI\\a.efi|\\b.efi")
        self.assertEqual((d[at[1] + 96], u32(d, at[1] + 100)), (0x04, 0))

    def test_form_sets(self):
        d = self.data
        at = records(d, u32(d, 64))
        self.assertEqual(len(at), 3)
        self.assertEqual(d[at[0]:at[0] + 20], g(ENGINE_FORM_SET) + struct.pack("<HH", 1, 2))
        self.assertEqual(d[at[1]:at[1] + 20], g("44444444-2222-4333-8444-555555555555") + struct.pack("<HH", 3, 0))

    def test_listing_and_depfile(self):
        self.assertIn("PlatformLang", self.listing)
        self.assertIn("test.setup", self.depfile)


class Board(unittest.TestCase):
    """The K310P-OSPREY's description: the fixed indices where the engine
    expects them, with the attributes the engine relies on."""

    def test_board_variables(self):
        rc, d, err, _, _ = compile_file(BOARD)
        self.assertEqual(rc, 0, err)
        v = [variable(d, a) for a in records(d, u32(d, 52))]
        names = [x["name"] for x in v]
        self.assertEqual(names[:9], ["Setup", "PlatformLang", "Timeout", "UserDefaults", "PlatformLangCodes",
                                     "ORLQVSSetup", "IDESecDev", "BootOrder", "LegacyDevOrder"])
        self.assertEqual((names[11], names[12], names[18], names[22], names[23]),
                         ("BootManager", "BootNowCount", "DynamicPageCount", "DriverManager", "DriverOrder"))
        self.assertEqual((v[0]["size"], v[0]["flags"] & 0x1000), (456, 0x1000))
        self.assertEqual((v[5]["size"], v[5]["attributes"]), (81, 3))  # no runtime access to the passwords
        self.assertEqual((v[6]["size"], v[6]["attributes"]), (146, 2))  # the HDD view: boot services, volatile
        self.assertTrue(all(x["attributes"] & 2 for x in v))
        # Index 9 relies on the index rule for NVRAM, 16 goes through routing.
        self.assertEqual(v[9]["flags"] & 0x1000, 0)
        self.assertEqual(v[16]["flags"] & 0x1000, 0)
        self.assertEqual(v[21]["guid"], g("3A997502-647A-4C82-998E-52EF9486A247"))
        self.assertEqual([i for i, x in enumerate(v) if x["varstore"] == 0xF017], [26])


class Refusals(unittest.TestCase):
    HEAD = f"setup-data\n  engine-form-set {ENGINE_FORM_SET}\n"
    V0 = 'variable 0 "A" 11111111-2222-4333-8444-555555555555 size=1 attributes=BS\n'

    def check(self, body, message, head=None):
        rc, _, err, _, _ = compile_text((self.HEAD if head is None else head) + body)
        self.assertEqual(rc, 1, body)
        self.assertIn(message, err, body)
        self.assertTrue(err.startswith("sdc: test.setup"), err)

    def test_refused(self):
        cases = [
            ('variable 1 "A" 11111111-2222-4333-8444-555555555555 size=1 attributes=BS\n', "where 0 comes next"),
            (self.V0 + 'variable 0 "B" 11111111-2222-4333-8444-555555555555 size=1 attributes=BS\n',
             "where 1 comes next"),
            (self.V0 + 'variable 1 "A" 11111111-2222-4333-8444-555555555555 size=1 attributes=BS\n',
             "a second variable A"),
            ('variable 0 "' + "x" * 40 + '" 11111111-2222-4333-8444-555555555555 size=1 attributes=BS\n',
             "longer than 39"),
            ('variable 0 "A" 11111111-2222-4333-8444-555555555555 size=1\n', "needs attributes="),
            ('variable 0 "A" 11111111-2222-4333-8444-555555555555 attributes=BS\n', "needs size="),
            ('variable 0 "A" 11111111-2222-4333-8444-555555555555 size=1 attributes=NV\n', "boot-service"),
            ('variable 0 "A" 11111111-2222-4333-8444-555555555555 size=1 attributes=0\n', "boot-service"),
            ('variable 0 "A" 11111111-2222-4333-8444-555555555555 size=0x10000 attributes=BS\n', "16 bits"),
            ('variable 0 "A" 11111111-2222-4333-8444-555555555555 size=1 attributes=BS flags=sticky\n',
             "unknown flag"),
            ('variable 0 "A" 11111111-2222-4333-8444-555555555555 size=1 attributes=BS flags=efi-store,name-value\n',
             "not both"),
            ('variable 0 "A" Nowhere size=1 attributes=BS\n', "not a GUID"),
            ('variable 0 "A" 11111111-2222-4333-8444-555555555555 size=1 attributes=BS colour=red\n',
             "unknown option"),
            (self.V0 + "special 22222222-2222-4333-8444-555555555555 actions=engine\n", "needs code="),
            (self.V0 + "special 22222222-2222-4333-8444-555555555555 actions=dance\n", "unknown action"),
            (self.V0 + "guid A 11111111-2222-4333-8444-555555555555\nguid A 11111111-2222-4333-8444-555555555555\n",
             "is taken"),
            (self.V0 + "frobnicate\n", "unknown statement"),
            ("", "no variables"),
        ]
        for body, message in cases:
            with self.subTest(message=message):
                self.check(body, message)

    def test_secrets_keep_off_runtime_access(self):
        body = "".join(f'variable {i} "V{i}" 11111111-2222-4333-8444-555555555555 size=1 attributes=BS\n'
                       for i in range(5))
        self.check(body + 'variable 5 "P" 11111111-2222-4333-8444-555555555555 size=81 attributes=NV+BS+RT\n',
                   "variable 5 holds secrets: no runtime access")
        body += 'variable 5 "P" 11111111-2222-4333-8444-555555555555 size=81 attributes=NV+BS\n'
        self.check(body + 'variable 6 "H" 11111111-2222-4333-8444-555555555555 size=146 attributes=NV+BS\n',
                   "variable 6 holds secrets: it is not non-volatile")

    def test_settings_come_first(self):
        self.check(self.V0, "starts with 'setup-data'", head="")
        self.check(self.V0, "need engine-form-set", head="setup-data\n")
        self.check(self.V0 + "setup-data\n", "comes once, first")


if __name__ == "__main__":
    unittest.main()
