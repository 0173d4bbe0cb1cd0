#!/usr/bin/env python3
"""Seeds for the forms fuzzer from our compiled forms.

  forms_seeds.py PACKAGE_LIST OUTDIR

Writes the list's FORMS package whole, and one small form set per form:
the form set opcode, its varstores, default stores and class opcodes, and
that one form (forms inside a form-set-level condition stay in the whole
package only).
"""
import os
import struct
import sys

FORMS, FORM_SET, FORM, FORM_MAP, END = 0x02, 0x0E, 0x01, 0x5D, 0x29


def forms_package(data):
    at = 20
    while at + 4 <= len(data):
        header = struct.unpack_from("<I", data, at)[0]
        length, kind = header & 0xFFFFFF, header >> 24
        if length < 4:
            break
        if kind == FORMS:
            return data[at:at + length]
        at += length
    raise SystemExit("forms_seeds: no FORMS package in the list")


def children(ifr, at):
    """The opcodes directly inside the scope opened at `at`: (start, end)."""
    out = []
    p = at + (ifr[at + 1] & 0x7F)
    while p < len(ifr):
        op, length = ifr[p], ifr[p + 1] & 0x7F
        if op == END:
            return out, p + length
        start = p
        p += length
        if ifr[start + 1] & 0x80:
            depth = 1
            while depth and p < len(ifr):
                depth += 1 if ifr[p + 1] & 0x80 else 0
                depth -= 1 if ifr[p] == END else 0
                p += ifr[p + 1] & 0x7F
        out.append((start, p))
    return out, p


def package(ifr):
    return struct.pack("<I", (len(ifr) + 4) | (FORMS << 24)) + ifr


def main():
    src, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with open(src, "rb") as f:
        whole = forms_package(f.read())
    ifr = whole[4:]
    assert ifr[0] == FORM_SET
    with open(os.path.join(out, "board-forms"), "wb") as f:
        f.write(whole)
    kids, _ = children(ifr, 0)
    head = ifr[:ifr[1] & 0x7F]
    common = b"".join(ifr[s:e] for s, e in kids if ifr[s] not in (FORM, FORM_MAP) and not ifr[s + 1] & 0x80)
    written = 1
    for s, e in kids:
        if ifr[s] not in (FORM, FORM_MAP):
            continue
        form_id = struct.unpack_from("<H", ifr, s + 2)[0]
        with open(os.path.join(out, f"form-{form_id}"), "wb") as f:
            f.write(package(head + common + ifr[s:e] + bytes([END, 2])))
        written += 1
    print(f"forms_seeds: {written} seeds in {out}")


if __name__ == "__main__":
    main()
