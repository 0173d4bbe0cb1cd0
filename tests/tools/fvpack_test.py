#!/usr/bin/env python3
"""The firmware-volume packer: its output field by field, and the
descriptions it refuses."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import uuid

SOURCE = os.environ.get("FWSETUP_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
PACKER = os.path.join(SOURCE, "tools", "fv", "fvpack.py")

FFS2 = uuid.UUID("8C8CE578-8A3D-4F1C-9935-896185C32DD3").bytes_le
FFS3 = uuid.UUID("5473C07A-3DCB-4DCA-BD6F-1E9689E7349A").bytes_le
NAME = "83E7AD17-3188-4CBD-92BD-DD9A8729E9FF"
DRIVER = "A2E432B8-AB67-4F44-99E9-1ABA14A31156"
FONT = "10131007-9EDD-469F-A07A-6D875C1FF85F"


def g(text):
    return uuid.UUID(text).bytes_le


def pack(description, inputs=None, extra=()):
    """Runs the packer; returns (exit code, image bytes or None, stderr)."""
    with tempfile.TemporaryDirectory() as work:
        desc = os.path.join(work, "test.fv.txt")
        with open(desc, "w") as f:
            f.write(description)
        args = [sys.executable, PACKER, desc, "-o", os.path.join(work, "out.fv"), *extra]
        for name, data in (inputs or {}).items():
            path = os.path.join(work, name + ".bin")
            with open(path, "wb") as f:
                f.write(data)
            args += ["--input", f"{name}={path}"]
        run = subprocess.run(args, capture_output=True, text=True, cwd=work)
        image = None
        if run.returncode == 0:
            with open(os.path.join(work, "out.fv"), "rb") as f:
                image = f.read()
        return run.returncode, image, run.stderr


def files_of(image):
    """Walks the files after the extended header: (offset, header fields, data)."""
    ext_offset = struct.unpack_from("<H", image, 52)[0]
    if ext_offset:
        offset = (ext_offset + struct.unpack_from("<I", image, ext_offset + 16)[0] + 7) & ~7
    else:
        offset = struct.unpack_from("<H", image, 48)[0]
    erase = 0xFF if struct.unpack_from("<I", image, 44)[0] & 0x800 else 0
    out = []
    while offset + 24 <= len(image) and image[offset:offset + 24] != bytes([erase]) * 24:
        name, hsum, fsum, ftype, attrs, size3, state = struct.unpack_from("<16sBBBB3sB", image, offset)
        size = int.from_bytes(size3, "little")
        header_size = 24
        if attrs & 0x01:
            size = struct.unpack_from("<Q", image, offset + 24)[0]
            header_size = 32
        out.append(dict(offset=offset, name=name, hsum=hsum, fsum=fsum, type=ftype, attrs=attrs,
                        size=size, state=state, header=image[offset:offset + header_size],
                        data=image[offset + header_size:offset + size]))
        offset = (offset + size + 7) & ~7
    return out, offset


def sections_of(data):
    out = []
    offset = 0
    while offset + 4 <= len(data):
        word = struct.unpack_from("<I", data, offset)[0]
        size, kind = word & 0xFFFFFF, word >> 24
        header = 4
        if size == 0xFFFFFF:
            size = struct.unpack_from("<I", data, offset + 4)[0]
            header = 8
        out.append((kind, data[offset + header:offset + size], offset))
        offset = (offset + size + 3) & ~3
    return out


BASIC = f"""
volume
  name {NAME}
  block-size 0x1000
file DRIVER {DRIVER} checksum
  section PE32 input:image
  section USER_INTERFACE "fwsetup"
  section VERSION 7 "0.1.0"
  section FREEFORM_SUBTYPE_GUID FE612B72-203C-47B1-8560-A66D946EB371 hex:0102
file FREEFORM {FONT}
  section RAW input:font
"""


class PackerOutput(unittest.TestCase):
    def setUp(self):
        code, self.image, err = pack(BASIC, {"image": b"MZ" + b"\x11" * 33, "font": b"\x22" * 1000})
        self.assertEqual(code, 0, err)

    def test_volume_header_fields(self):
        im = self.image
        zero, fs, length, sig, attrs, hlen, csum, ext, rsv, rev = struct.unpack_from(
            "<16s16sQIIHHHBB", im, 0)
        self.assertEqual(zero, b"\0" * 16)
        self.assertEqual(fs, FFS2)
        self.assertEqual(length, len(im))
        self.assertEqual(length % 0x1000, 0)
        self.assertEqual(sig, 0x4856465F)
        self.assertTrue(attrs & 0x800, "erase polarity 1")
        self.assertTrue(attrs & 0x400, "memory mapped")
        self.assertEqual((attrs >> 16) & 0x1F, 4, "16-byte alignment")
        self.assertEqual(hlen, 72)
        self.assertEqual(sum(struct.unpack_from("<36H", im, 0)) & 0xFFFF, 0, "header checksum")
        self.assertEqual(rev, 2)
        self.assertEqual(struct.unpack_from("<IIII", im, 56), (length // 0x1000, 0x1000, 0, 0))
        # The extended header names the volume, inside a pad file at the header's end.
        self.assertEqual(ext, 72 + 24)
        self.assertEqual(im[72 + 18], 0xF0)
        self.assertEqual(im[ext:ext + 16], g(NAME))
        self.assertEqual(struct.unpack_from("<I", im, ext + 16)[0], 20)

    def test_files_checksums_states_and_sections(self):
        files, end = files_of(self.image)
        self.assertEqual([f["name"] for f in files], [g(DRIVER), g(FONT)])
        for f in files:
            self.assertEqual(f["offset"] % 8, 0)
            blank = bytearray(f["header"])
            blank[17] = 0
            blank[23] = 0
            self.assertEqual(sum(blank) & 0xFF, 0, "header checksum")
            self.assertEqual(f["state"], 0xF8, "valid, stored inverted")
        driver, font = files
        self.assertEqual(driver["type"], 0x07)
        self.assertTrue(driver["attrs"] & 0x40)
        self.assertEqual((sum(driver["data"]) + driver["fsum"]) & 0xFF, 0, "data checksum")
        self.assertEqual(font["fsum"], 0xAA, "fixed checksum without the attribute")
        secs = sections_of(driver["data"])
        self.assertEqual([s[0] for s in secs], [0x10, 0x15, 0x14, 0x18])
        self.assertTrue(all(s[2] % 4 == 0 for s in secs))
        self.assertEqual(secs[0][1], b"MZ" + b"\x11" * 33)
        self.assertEqual(secs[1][1], "fwsetup\0".encode("utf-16-le"))
        self.assertEqual(secs[2][1], struct.pack("<H", 7) + "0.1.0\0".encode("utf-16-le"))
        self.assertEqual(secs[3][1], g("FE612B72-203C-47B1-8560-A66D946EB371") + b"\1\2")
        self.assertEqual(sections_of(font["data"]), [(0x19, b"\x22" * 1000, 0)])
        # Free space after the last file is erased.
        self.assertEqual(set(self.image[end:]), {0xFF})


class PackerLayout(unittest.TestCase):
    def test_data_alignment_puts_a_pad_file_in_front(self):
        desc = f"volume\n  name {NAME}\nfile FREEFORM {FONT} align=4096\n  section RAW hex:33\n"
        code, im, err = pack(desc)
        self.assertEqual(code, 0, err)
        files, _ = files_of(im)
        self.assertEqual([f["type"] for f in files], [0xF0, 0x02])
        font = files[1]
        self.assertEqual((font["offset"] + 24) % 4096, 0)
        self.assertEqual(font["attrs"] & 0x38, 0x28, "4 KiB alignment code")
        self.assertEqual((struct.unpack_from("<I", im, 44)[0] >> 16) & 0x1F, 12)

    def test_erase_polarity_zero(self):
        desc = f"volume\n  erase-polarity 0\nfile FREEFORM {FONT}\n  section RAW hex:44\n"
        code, im, err = pack(desc)
        self.assertEqual(code, 0, err)
        self.assertFalse(struct.unpack_from("<I", im, 44)[0] & 0x800)
        self.assertEqual(struct.unpack_from("<H", im, 52)[0], 0, "no name, no extended header")
        files, end = files_of(im)
        self.assertEqual(files[0]["offset"], 72)
        self.assertEqual(files[0]["state"], 0x07)
        self.assertEqual(set(im[end:]), {0})

    def test_raw_file_holds_plain_data(self):
        code, im, err = pack(f"volume\nfile RAW {FONT}\n  data hex:DEADBEEF\n")
        self.assertEqual(code, 0, err)
        files, _ = files_of(im)
        self.assertEqual(files[0]["type"], 0x01)
        self.assertEqual(files[0]["data"], bytes.fromhex("DEADBEEF"))

    def test_large_section_uses_the_extended_headers_and_version_3(self):
        big = b"\x5A" * (0x1000000 + 5)
        code, im, err = pack(f"volume\nfile FREEFORM {FONT}\n  section RAW input:big\n", {"big": big})
        self.assertEqual(code, 0, err)
        self.assertEqual(im[16:32], FFS3)
        files, _ = files_of(im)
        f = files[0]
        self.assertTrue(f["attrs"] & 0x01)
        self.assertEqual(f["header"][20:23], b"\0\0\0")
        self.assertEqual(f["size"], 32 + 8 + len(big))
        kind, body, _ = sections_of(f["data"])[0]
        self.assertEqual((kind, len(body)), (0x19, len(big)))

    def test_optional_file_without_its_input_is_left_out(self):
        desc = f"volume\nfile APPLICATION {DRIVER} optional\n  section PE32 input:shell\n" \
               f"file FREEFORM {FONT}\n  section RAW hex:01\n"
        code, im, err = pack(desc)
        self.assertEqual(code, 0, err)
        self.assertEqual([f["name"] for f in files_of(im)[0]], [g(FONT)])

    def test_defines_and_depfile(self):
        with tempfile.TemporaryDirectory() as work:
            dep = os.path.join(work, "out.d")
            desc = f"volume\nfile FREEFORM {FONT}\n  section VERSION 1 \"${{VERSION}}\"\n"
            code, im, err = pack(desc, extra=["--define", "VERSION=9.8.7", "--depfile", dep])
            self.assertEqual(code, 0, err)
            self.assertIn("9.8.7\0".encode("utf-16-le"), im)
            with open(dep) as f:
                self.assertIn("test.fv.txt", f.read())


class PackerRefusals(unittest.TestCase):
    CASES = [
        ("no volume", f"file FREEFORM {FONT}\n", "starts with 'volume'"),
        ("bad GUID", "volume\nfile FREEFORM 1234\n", "not a GUID"),
        ("unknown file type", f"volume\nfile WIDGET {FONT}\n", "no file type"),
        ("unknown section", f"volume\nfile FREEFORM {FONT}\n  section PICTURE hex:00\n",
         "no section type"),
        ("missing input", f"volume\nfile DRIVER {DRIVER}\n  section PE32 input:image\n",
         "missing input image"),
        ("missing file", f"volume\nfile FREEFORM {FONT}\n  section RAW file:/no/such.ttf\n",
         "missing /no/such.ttf"),
        ("duplicate name", f"volume\nfile FREEFORM {FONT}\nfile RAW {FONT}\n", "a second file"),
        ("data in a section file", f"volume\nfile FREEFORM {FONT}\n  data hex:00\n",
         "only a RAW file"),
        ("sections in a raw file", f"volume\nfile RAW {FONT}\n  section RAW hex:00\n",
         "has no sections"),
        ("volume too small", f"volume\n  size 0x1000\nfile RAW {FONT}\n  data input:big\n",
         "the volume has 4096"),
        ("undefined name", f"volume\nfile FREEFORM {FONT}\n  section VERSION 1 \"${{NOPE}}\"\n",
         "not defined"),
        ("bad alignment", f"volume\nfile FREEFORM {FONT} align=48\n", "cannot be aligned"),
        ("odd block size", "volume\n  block-size 1000\n", "power of two"),
    ]

    def test_refused_descriptions_name_the_fault(self):
        for what, desc, message in self.CASES:
            with self.subTest(what):
                code, _, err = pack(desc, {"big": b"\0" * 8192} if "input:big" in desc else None)
                self.assertEqual(code, 1)
                self.assertIn(message, err)
                self.assertIn("fvpack:", err)


if __name__ == "__main__":
    unittest.main()
