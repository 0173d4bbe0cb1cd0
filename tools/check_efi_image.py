#!/usr/bin/env python3
"""Checks that a linked image is what a UEFI image must be: PE32+ for
x86-64, subsystem 11 (boot-service driver; --subsystem 10 for an
application), loadable at any address, importing nothing, and with no
static-constructor or thread-local sections.

  check_efi_image.py IMAGE [--subsystem N]
"""
import struct
import sys


def fail(message):
    print(f"check_efi_image: {sys.argv[1]}: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    expected = 11
    if len(sys.argv) == 4 and sys.argv[2] == "--subsystem":
        expected = int(sys.argv[3])
    elif len(sys.argv) != 2:
        sys.exit("usage: check_efi_image.py IMAGE [--subsystem N]")
    kinds = {10: "EFI application", 11: "EFI boot-service driver"}
    data = open(sys.argv[1], "rb").read()
    if data[:2] != b"MZ":
        fail("no DOS header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail("no PE signature")
    machine, sections, _, _, _, optional_size, characteristics = struct.unpack_from(
        "<HHIIIHH", data, pe + 4)
    if machine != 0x8664:
        fail(f"machine is {machine:#x}, not x86-64")
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    if magic != 0x20B:
        fail("not PE32+")
    subsystem = struct.unpack_from("<H", data, opt + 68)[0]
    if subsystem != expected:
        fail(f"subsystem is {subsystem}, not {expected} ({kinds.get(expected, 'EFI image')})")
    count = struct.unpack_from("<I", data, opt + 108)[0]
    directories = [struct.unpack_from("<II", data, opt + 112 + 8 * i) for i in range(count)]
    if count > 1 and directories[1][1] != 0:
        fail("the image imports from a DLL")
    if characteristics & 0x0001:
        fail("relocations stripped: the image could only load at its preferred base")
    if count > 9 and directories[9][1] != 0:
        fail("the image has thread-local storage")
    table = opt + optional_size
    for i in range(sections):
        name = data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("latin-1")
        if name.startswith(".CRT") or name == ".tls":
            fail(f"section {name}: static constructors or thread-local data")
    print(f"check_efi_image: {sys.argv[1]}: {kinds.get(expected, 'EFI image')}, {len(data)} bytes")


if __name__ == "__main__":
    main()
