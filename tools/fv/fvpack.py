#!/usr/bin/env python3
"""Packs a firmware volume (PI firmware file system) from a description file.

  fvpack.py DESCRIPTION -o OUTPUT [--input NAME=PATH ...] [--define NAME=VALUE ...]
            [--depfile FILE]

The description is line-oriented; '#' starts a comment and words are
split as a shell would (quotes keep spaces). ${NAME} is replaced by a
--define value.

  volume                          starts the volume's settings (first)
    name GUID                     the volume's name (extended header)
    block-size N                  default 4096
    erase-polarity 0|1            default 1
    alignment N                   memory alignment the volume asks for, default 16
    size N                        fixed size; default: the smallest whole number of blocks
  file TYPE GUID [OPTION ...]     a file; TYPE is a name below or a number
    options: align=N (alignment of the file data), checksum (checksum the
    data), optional (leave the file out when one of its inputs is missing)
    section TYPE ARGUMENTS        a section of the last file:
      PE32|TE|PIC|RAW|DXE_DEPEX|COMPATIBILITY16|FIRMWARE_VOLUME_IMAGE SOURCE
      FREEFORM_SUBTYPE_GUID GUID [SOURCE]
      USER_INTERFACE "TEXT"
      VERSION BUILD-NUMBER "TEXT"
    data SOURCE                   the contents of a RAW file (which has no sections)

A SOURCE is input:NAME (bound by --input), file:PATH (relative to the
description's folder) or hex:BYTES.

Files are placed in order, each on an 8-byte boundary; a pad file is put
in front of a file whose data needs a larger alignment. Files and
sections of 16 MiB or more get the large headers and make the volume a
version-3 file system. Free space holds the erase value.
"""
import argparse
import os
import re
import shlex
import struct
import sys
import uuid

FFS2_GUID = "8C8CE578-8A3D-4F1C-9935-896185C32DD3"
FFS3_GUID = "5473C07A-3DCB-4DCA-BD6F-1E9689E7349A"

FILE_TYPES = {
    "RAW": 0x01, "FREEFORM": 0x02, "SECURITY_CORE": 0x03, "PEI_CORE": 0x04,
    "DXE_CORE": 0x05, "PEIM": 0x06, "DRIVER": 0x07, "COMBINED_PEIM_DRIVER": 0x08,
    "APPLICATION": 0x09, "MM": 0x0A, "FIRMWARE_VOLUME_IMAGE": 0x0B,
    "COMBINED_MM_DXE": 0x0C, "MM_CORE": 0x0D, "MM_STANDALONE": 0x0E,
    "MM_CORE_STANDALONE": 0x0F,
}
PAD_FILE_TYPE = 0xF0

SECTION_TYPES = {
    "COMPRESSION": 0x01, "GUID_DEFINED": 0x02, "DISPOSABLE": 0x03, "PE32": 0x10, "PIC": 0x11,
    "TE": 0x12, "DXE_DEPEX": 0x13, "VERSION": 0x14, "USER_INTERFACE": 0x15,
    "COMPATIBILITY16": 0x16, "FIRMWARE_VOLUME_IMAGE": 0x17, "FREEFORM_SUBTYPE_GUID": 0x18,
    "RAW": 0x19, "PEI_DEPEX": 0x1B, "MM_DEPEX": 0x1C,
}
LEAF_WITH_SOURCE = {"PE32", "TE", "PIC", "RAW", "DXE_DEPEX", "COMPATIBILITY16",
                    "FIRMWARE_VOLUME_IMAGE", "PEI_DEPEX", "MM_DEPEX"}

# Volume attributes.
FVB2_READ_ENABLED_CAP = 0x00000002
FVB2_READ_STATUS = 0x00000004
FVB2_WRITE_DISABLED_CAP = 0x00000008
FVB2_MEMORY_MAPPED = 0x00000400
FVB2_ERASE_POLARITY = 0x00000800

# File attributes and states.
ATTRIB_LARGE_FILE = 0x01
ATTRIB_DATA_ALIGNMENT2 = 0x02
ATTRIB_CHECKSUM = 0x40
FIXED_CHECKSUM = 0xAA
STATE_VALID = 0x01 | 0x02 | 0x04  # header construction, header valid, data valid

MAX_24 = 0xFFFFFF
HEADER_LENGTH = 72  # the volume header with one block-map entry and the terminator
EXT_HEADER_SIZE = 20

# Data alignments a file header can express: (alignment, attribute bits).
ALIGNMENTS = [(1, 0x00), (16, 0x08), (128, 0x10), (512, 0x18), (1024, 0x20), (4096, 0x28),
              (32768, 0x30), (65536, 0x38)] + [
    (1 << (17 + i), ATTRIB_DATA_ALIGNMENT2 | (i << 3)) for i in range(8)]


class PackError(Exception):
    pass


def guid_bytes(text, where):
    try:
        return uuid.UUID(text.strip("{}")).bytes_le
    except ValueError:
        raise PackError(f"{where}: not a GUID: {text}")


def number(text, where):
    try:
        return int(text, 0)
    except ValueError:
        raise PackError(f"{where}: not a number: {text}")


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def checksum8(data):
    return (-sum(data)) & 0xFF


def checksum16(data):
    words = struct.unpack(f"<{len(data) // 2}H", data)
    return (-sum(words)) & 0xFFFF


def section_bytes(type_code, body):
    """One section: the common header (or the large one) and the body."""
    if 4 + len(body) <= MAX_24:
        size = 4 + len(body)
        return struct.pack("<I", size | (type_code << 24)) + body, False
    return struct.pack("<II", MAX_24 | (type_code << 24), 8 + len(body)) + body, True


class File:
    def __init__(self, type_code, name, where):
        self.type = type_code
        self.name = name
        self.where = where
        self.align = 1
        self.checksum = False
        self.optional = False
        self.sections = []  # (type code, body) or ("data", bytes) for RAW files
        self.missing = []


class Description:
    def __init__(self):
        self.volume_seen = False
        self.fv_name = None
        self.block_size = 4096
        self.erase_polarity = 1
        self.alignment = 16
        self.size = None
        self.files = []
        self.sources = []  # every file read (for the dependency file)


def parse(text, base_dir, inputs, defines, origin="description"):
    desc = Description()
    current = None

    def source(word, where, owner):
        kind, _, value = word.partition(":")
        if kind == "hex":
            try:
                return bytes.fromhex(value)
            except ValueError:
                raise PackError(f"{where}: bad hex bytes")
        if kind == "input":
            if value not in inputs:
                owner.missing.append(f"input {value}")
                return None
            path = inputs[value]
        elif kind == "file":
            path = value if os.path.isabs(value) else os.path.join(base_dir, value)
        else:
            raise PackError(f"{where}: a source is input:NAME, file:PATH or hex:BYTES, not {word}")
        if not os.path.isfile(path):
            owner.missing.append(path)
            return None
        desc.sources.append(os.path.abspath(path))
        with open(path, "rb") as f:
            return f.read()

    for number_, raw in enumerate(text.splitlines(), 1):
        where = f"{origin}:{number_}"

        def define(match):
            if match.group(1) not in defines:
                raise PackError(f"{where}: ${{{match.group(1)}}} is not defined")
            return defines[match.group(1)]

        line = re.sub(r"\$\{([A-Za-z0-9_]+)\}", define, raw)
        try:
            words = shlex.split(line, comments=True)
        except ValueError as e:
            raise PackError(f"{where}: {e}")
        if not words:
            continue
        key, args = words[0], words[1:]
        if key == "volume":
            if desc.volume_seen or desc.files:
                raise PackError(f"{where}: 'volume' comes once, first")
            desc.volume_seen = True
            continue
        if not desc.volume_seen:
            raise PackError(f"{where}: the description starts with 'volume'")
        if key in ("name", "block-size", "erase-polarity", "alignment", "size"):
            if desc.files:
                raise PackError(f"{where}: volume settings come before the files")
            if len(args) != 1:
                raise PackError(f"{where}: {key} takes one value")
            if key == "name":
                desc.fv_name = guid_bytes(args[0], where)
            elif key == "block-size":
                desc.block_size = number(args[0], where)
                if desc.block_size < 512 or desc.block_size & (desc.block_size - 1):
                    raise PackError(f"{where}: the block size is a power of two, at least 512")
            elif key == "erase-polarity":
                if args[0] not in ("0", "1"):
                    raise PackError(f"{where}: erase-polarity is 0 or 1")
                desc.erase_polarity = int(args[0])
            elif key == "alignment":
                desc.alignment = number(args[0], where)
                if desc.alignment < 1 or desc.alignment & (desc.alignment - 1) or desc.alignment > 1 << 31:
                    raise PackError(f"{where}: the alignment is a power of two")
            else:
                desc.size = number(args[0], where)
            continue
        if key == "file":
            if len(args) < 2:
                raise PackError(f"{where}: file TYPE GUID [options]")
            type_name = args[0].upper()
            if type_name in FILE_TYPES:
                type_code = FILE_TYPES[type_name]
            else:
                try:
                    type_code = int(args[0], 0)
                except ValueError:
                    type_code = -1
                if not 0 < type_code < PAD_FILE_TYPE:
                    raise PackError(f"{where}: no file type {args[0]}")
            current = File(type_code, guid_bytes(args[1], where), where)
            for option in args[2:]:
                if option == "checksum":
                    current.checksum = True
                elif option == "optional":
                    current.optional = True
                elif option.startswith("align="):
                    current.align = number(option[6:], where)
                    if current.align <= 8:
                        current.align = 1
                    elif current.align not in dict(ALIGNMENTS):
                        raise PackError(f"{where}: a file's data cannot be aligned to {option[6:]}")
                else:
                    raise PackError(f"{where}: unknown file option {option}")
            if any(f.name == current.name for f in desc.files):
                raise PackError(f"{where}: a second file named {args[1]}")
            desc.files.append(current)
            continue
        if key in ("section", "data"):
            if current is None:
                raise PackError(f"{where}: {key} outside a file")
            is_raw = current.type == FILE_TYPES["RAW"]
            if key == "data":
                if not is_raw:
                    raise PackError(f"{where}: only a RAW file has plain data; use sections")
                if len(args) != 1 or current.sections:
                    raise PackError(f"{where}: a RAW file has one 'data' line")
                current.sections.append(("data", source(args[0], where, current)))
                continue
            if is_raw:
                raise PackError(f"{where}: a RAW file has no sections; use 'data'")
            if not args:
                raise PackError(f"{where}: section TYPE ...")
            kind = args[0].upper()
            if kind not in SECTION_TYPES:
                raise PackError(f"{where}: no section type {args[0]}")
            code = SECTION_TYPES[kind]
            rest = args[1:]
            if kind in LEAF_WITH_SOURCE:
                if len(rest) != 1:
                    raise PackError(f"{where}: {kind} takes one source")
                body = source(rest[0], where, current)
            elif kind == "FREEFORM_SUBTYPE_GUID":
                if len(rest) not in (1, 2):
                    raise PackError(f"{where}: FREEFORM_SUBTYPE_GUID GUID [source]")
                data = source(rest[1], where, current) if len(rest) == 2 else b""
                body = None if data is None else guid_bytes(rest[0], where) + data
            elif kind == "USER_INTERFACE":
                if len(rest) != 1:
                    raise PackError(f"{where}: USER_INTERFACE \"TEXT\"")
                body = utf16z(rest[0])
            elif kind == "VERSION":
                if len(rest) != 2:
                    raise PackError(f"{where}: VERSION BUILD-NUMBER \"TEXT\"")
                build = number(rest[0], where)
                if not 0 <= build <= 0xFFFF:
                    raise PackError(f"{where}: the build number is 16-bit")
                body = struct.pack("<H", build) + utf16z(rest[1])
            else:
                raise PackError(f"{where}: the packer does not build {kind} sections")
            current.sections.append((code, body))
            continue
        raise PackError(f"{where}: unknown keyword {key}")
    if not desc.volume_seen:
        raise PackError(f"{origin}: no 'volume'")
    for f in desc.files:
        if f.missing and not f.optional:
            raise PackError(f"{f.where}: missing {', '.join(f.missing)}")
    desc.files = [f for f in desc.files if not f.missing]
    return desc


def file_data(f):
    """The data of a file and whether it needs the large section headers."""
    if f.type == FILE_TYPES["RAW"]:
        return (f.sections[0][1] if f.sections else b""), False
    out = bytearray()
    large = False
    for code, body in f.sections:
        out += b"\0" * (align_up(len(out), 4) - len(out))
        section, big = section_bytes(code, body)
        large |= big
        out += section
    return bytes(out), large


def file_bytes(type_code, name, attributes, data, erase_polarity):
    """A file with its header, checksums and the valid state."""
    large = 24 + len(data) > MAX_24
    if large:
        attributes |= ATTRIB_LARGE_FILE
        header = bytearray(struct.pack("<16sBBBB3sBQ", name, 0, 0, type_code, attributes,
                                       b"\0\0\0", 0, 32 + len(data)))
    else:
        size = 24 + len(data)
        header = bytearray(struct.pack("<16sBBBB3sB", name, 0, 0, type_code, attributes,
                                       size.to_bytes(3, "little"), 0))
    header[16] = checksum8(header)  # with State and the file checksum still zero
    header[17] = checksum8(data) if attributes & ATTRIB_CHECKSUM else FIXED_CHECKSUM
    header[23] = (~STATE_VALID & 0xFF) if erase_polarity else STATE_VALID
    return bytes(header) + data, large


def pad_file(size, erase_polarity):
    erase = b"\xff" if erase_polarity else b"\0"
    return file_bytes(PAD_FILE_TYPE, b"\0" * 16, 0, erase * (size - 24), erase_polarity)[0]


def pack(desc):
    erase = 0xFF if desc.erase_polarity else 0x00
    body = bytearray()  # everything after the volume header
    offset = HEADER_LENGTH
    ext_offset = 0
    if desc.fv_name is not None:
        # The extended header sits in the data of a pad file, so that a reader
        # that walks files from the header finds a file there.
        ext = struct.pack("<16sI", desc.fv_name, EXT_HEADER_SIZE)
        ext_offset = offset + 24
        body += pad_file(24 + len(ext), desc.erase_polarity)[:24] + ext
        offset += 24 + len(ext)
    large_volume = False
    fv_alignment = desc.alignment
    for f in desc.files:
        data, large_sections = file_data(f)
        header_size = 32 if 24 + len(data) > MAX_24 else 24
        start = align_up(offset, 8)
        if f.align > 8:
            fv_alignment = max(fv_alignment, f.align)
            if (start + header_size) % f.align:
                pad = 24
                while (start + pad + header_size) % f.align:
                    pad += 8
                body += bytes([erase]) * (start - offset)
                body += pad_file(pad, desc.erase_polarity)
                offset = start + pad
                start = offset
        attributes = dict(ALIGNMENTS)[f.align] | (ATTRIB_CHECKSUM if f.checksum else 0)
        raw, large_file = file_bytes(f.type, f.name, attributes, data, desc.erase_polarity)
        large_volume |= large_file or large_sections
        body += bytes([erase]) * (start - offset)
        body += raw
        offset = start + len(raw)
    used = offset
    size = desc.size if desc.size is not None else align_up(used, desc.block_size)
    if size < used:
        raise PackError(f"the files need {used} bytes; the volume has {size}")
    if size % desc.block_size:
        raise PackError(f"the volume size {size} is not a whole number of {desc.block_size}-byte blocks")
    body += bytes([erase]) * (size - offset)
    attributes = (FVB2_READ_ENABLED_CAP | FVB2_READ_STATUS | FVB2_WRITE_DISABLED_CAP |
                  FVB2_MEMORY_MAPPED | (FVB2_ERASE_POLARITY if desc.erase_polarity else 0) |
                  ((fv_alignment.bit_length() - 1) << 16))
    fs_guid = uuid.UUID(FFS3_GUID if large_volume else FFS2_GUID).bytes_le
    header = bytearray(struct.pack("<16s16sQIIHHHBB", b"\0" * 16, fs_guid, size, 0x4856465F,
                                   attributes, HEADER_LENGTH, 0, ext_offset, 0, 2))
    header += struct.pack("<IIII", size // desc.block_size, desc.block_size, 0, 0)
    struct.pack_into("<H", header, 50, checksum16(bytes(header)))
    return bytes(header) + bytes(body)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Packs a firmware volume from a description.")
    ap.add_argument("description")
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--input", action="append", default=[], metavar="NAME=PATH")
    ap.add_argument("--define", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--depfile", help="write the files read, for the build's dependency tracking")
    args = ap.parse_args(argv)

    def pairs(items, what):
        out = {}
        for item in items:
            name, sep, value = item.partition("=")
            if not sep or not name:
                ap.error(f"{what} is NAME=VALUE, not {item}")
            out[name] = value
        return out

    try:
        with open(args.description, encoding="utf-8") as f:
            text = f.read()
        desc = parse(text, os.path.dirname(os.path.abspath(args.description)),
                     pairs(args.input, "--input"), pairs(args.define, "--define"),
                     os.path.basename(args.description))
        image = pack(desc)
    except (PackError, OSError) as e:
        print(f"fvpack: {e}", file=sys.stderr)
        return 1
    tmp = args.output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(image)
    os.replace(tmp, args.output)
    if args.depfile:
        deps = [os.path.abspath(args.description)] + desc.sources
        with open(args.depfile, "w") as f:
            f.write(args.output.replace(" ", "\\ ") + ": " +
                    " ".join(d.replace(" ", "\\ ") for d in deps) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
