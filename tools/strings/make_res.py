#!/usr/bin/env python3
"""Wraps an HII package list into a Win32 resource file (.res) as a resource
of type "HII", name 1. Linked into the driver image's resource section, it
lets a PI DXE core install the HII Package List protocol on the image
handle when it loads the image.

usage: make_res.py PACKAGE_LIST.bin OUTPUT.res
"""
import struct
import sys


def pad4(b):
    return b + bytes(-len(b) % 4)


def entry(type_field, name_field, data, flags, language):
    # Type and name: an ordinal (0xFFFF, id) or a zero-terminated UTF-16 name.
    names = pad4(type_field + name_field)
    tail = struct.pack("<IHHII", 0, flags, language, 0, 0)
    header_size = 8 + len(names) + len(tail)
    return pad4(struct.pack("<II", len(data), header_size) + names + tail + data)


def ordinal(n):
    return struct.pack("<HH", 0xFFFF, n)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    data = open(sys.argv[1], "rb").read()
    res = entry(ordinal(0), ordinal(0), b"", 0, 0)  # the empty first entry of every .res
    res += entry("HII".encode("utf-16-le") + b"\0\0", ordinal(1), data, 0x0030, 0)
    with open(sys.argv[2], "wb") as f:
        f.write(res)


if __name__ == "__main__":
    main()
