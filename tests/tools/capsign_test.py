#!/usr/bin/env python3
"""The update-file signer: the layout it writes, a signature openssl itself
verifies, the public half from either key file, and what it refuses."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import uuid

SOURCE = os.environ.get("FWSETUP_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(SOURCE, "tools", "update", "capsign.py")


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def run(*args):
    return subprocess.run([sys.executable, TOOL] + list(args), capture_output=True)


class CapsignTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.key = os.path.join(cls.work.name, "key.pem")
        assert run("keygen", "--key", cls.key).returncode == 0
        cls.image = os.path.join(cls.work.name, "image.fv")
        with open(cls.image, "wb") as f:
            f.write(bytes(range(256)) * 9)

    def path(self, name):
        return os.path.join(self.work.name, name)

    def sign(self, *extra, model="K310P-OSPREY", version="2007"):
        out = self.path("out.cap")
        r = run("sign", "--image", self.image, "--model", model, "--version", version, "--date", "12/01/2020",
                "-o", out, *extra)
        return r, (read(out) if r.returncode == 0 else None)

    def test_the_key_is_private_to_its_owner(self):
        self.assertEqual(os.stat(self.key).st_mode & 0o077, 0)

    def test_layout_and_signature(self):
        r, data = self.sign("--key", self.key)
        self.assertEqual(r.returncode, 0, r.stderr)
        guid, header_size, flags, total, offset, reserved = struct.unpack_from("<16sIIIHH", data)
        self.assertEqual(uuid.UUID(bytes_le=guid), uuid.UUID("4A3CA68B-7723-48FB-803D-578CC1FEC44D"))
        self.assertEqual((header_size, flags, total, offset, reserved), (offset, 0, len(data), 656, 0))
        count, length, revision, cert_type = struct.unpack_from("<QIHH", data, 32)
        self.assertEqual((count, length, revision, cert_type), (2007, 552, 0x0200, 0x0EF1))
        self.assertEqual(uuid.UUID(bytes_le=data[48:64]), uuid.UUID("A7717414-C616-4977-9420-844712A735BF"))
        self.assertEqual(uuid.UUID(bytes_le=data[64:80]), uuid.UUID("51AA59DE-FDF2-4EA3-BC63-875FB7842EE9"))
        signature = data[336:592]
        payload = data[592:]
        sig, size, version, image_offset, image_size = struct.unpack_from("<IIQII", payload)
        self.assertEqual((sig, size, version, image_offset, image_size), (0x49505546, 64, 2007, 656, 2304))
        self.assertEqual(payload[24:48].rstrip(b"\0"), b"K310P-OSPREY")
        self.assertEqual(data[656:], read(self.image))
        # openssl verifies the signature over the payload and the count.
        with open(self.path("signed"), "wb") as f:
            f.write(payload + struct.pack("<Q", 2007))
        with open(self.path("sig"), "wb") as f:
            f.write(signature)
        v = subprocess.run(["openssl", "dgst", "-sha256", "-prverify", self.key, "-signature", self.path("sig"),
                            self.path("signed")], capture_output=True)
        self.assertEqual(v.returncode, 0, v.stdout + v.stderr)

    def test_the_public_half_alone_gives_the_same_source(self):
        public = self.path("public.pem")
        subprocess.run(["openssl", "pkey", "-in", self.key, "-pubout", "-out", public], check=True)
        self.assertEqual(run("public-key", "--key", self.key, "--cpp", self.path("a.cpp")).returncode, 0)
        self.assertEqual(run("public-key", "--key", public, "--cpp", self.path("b.cpp")).returncode, 0)
        a = read(self.path("a.cpp"), "r")
        self.assertEqual(a, read(self.path("b.cpp"), "r"))
        self.assertIn("0x01, 0x00, 0x01", a)

    def test_refusals(self):
        small = self.path("small.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", small],
                       check=True, capture_output=True)
        for extra, kwargs in ((("--key", small), {}), (("--key", self.key), {"model": "M" * 25}),
                              (("--key", self.key), {"model": ""}), (("--key", self.key), {"version": "-1"}),
                              ((), {})):
            r, _ = self.sign(*extra, **kwargs)
            self.assertNotEqual(r.returncode, 0, (extra, kwargs))


if __name__ == "__main__":
    unittest.main()
