#!/usr/bin/env python3
"""Compiles a board's setup-data description into the setup data the
setup engine reads from its firmware file.

  sdc.py DESCRIPTION -o OUTPUT [--forms TABLES] [--listing FILE] [--depfile FILE]

The output is the setup data from its base: the build packs it behind the
setup-data GUID {FE612B72-203C-47B1-8560-A66D946EB371} as the free-form
section of the driver's file (tools/fv/fwsetup.fv.txt).

Description (one statement a line, '#' comments, words split as a shell
would):

  setup-data                          first: the settings
    engine-form-set GUID              the form set of the engine's own pages
    strings title=N version=N banner=N   the strings record (default 3 4 22)
  guid NAME GUID                      a name for a GUID used further down
  variable INDEX "NAME" GUID|NAME size=N attributes=A [flags=F,...] [varstore=N]
      INDEX counts from 0 without gaps; A joins NV, BS and RT with '+'
      (or is a number); flags: never-written, memory-only, efi-store,
      name-value
  special GUID|NAME actions=A,... [code=N] [text="TEXT"]
      actions: engine (by code), fv-file, file-path (TEXT: paths joined
      by '|'), notify-bind
  form-set GUID|NAME [class=N] [subclass=N] [package-length=N]
      the built-in form sets; package-length is the FORMS package length
      of every form set after the first

Layout (little-endian, offsets from the base):
  0   build information: "$SDT", u16 format 1, u16 header size 68,
      u32 total size, u32 CRC-32 of bytes 20 to the end, u32 variables
  20  GUID of the engine's form set
  36  0
  40  u32 offsets of: the strings record (40), the page list (44), the
      control data (48), the variable list (52), the form-set length block
      (56, up to the special list), the special GUID list (60), the
      form-set list (64)
A list is a u32 count and count u32 offsets from the list itself (the
page list's from the base). Records: the strings record (16 bytes: ids at
8, 10, 12), PageInfo (32-byte header and control offsets; the root page),
ControlInfo (64-byte head; one empty record), VariableInfo (128 bytes, on
8-byte boundaries), SpecialGuidInfo (104 bytes), FormSetInfo (20 bytes).

--forms TABLES takes the built-in tables the forms compiler made of the
board's forms (tools/forms/fc.py --tables): their form set joins the
form-set list (with its FORMS package's length and CRC-32 in the length
block), their pages follow the root page, and their controls follow the
empty first record. Each question's varstore is bound to the variable of
the same GUID and name (a name/value question to the entry named as its
value, a question without a varstore to the form set's placeholder: the
"Setup" entry of the form set's GUID without size or storage flags); the
compiler refuses a varstore whose variable is missing, of another size
or varstore id, or stored another way.

The compiler refuses what the engine could not use safely: gaps in the
indices, names over 39 characters, a name used twice for one GUID,
attributes that are zero or lack boot-service access, runtime access on
the entries that hold secrets (5 and 6) and a non-volatile HDD-security
view (6), an empty variable list.
"""
import argparse
import json
import os
import shlex
import struct
import sys
import uuid
import zlib

SETUP_DATA_GUID = "FE612B72-203C-47B1-8560-A66D946EB371"
HEADER_SIZE = 68
FORMAT = 1
MAGIC = b"$SDT"

ATTRIBUTES = {"NV": 0x1, "BS": 0x2, "RT": 0x4}
FLAGS = {"never-written": 0x0002, "memory-only": 0x0004, "efi-store": 0x1000, "name-value": 0x2000}
ACTIONS = {"engine": 0x01, "fv-file": 0x02, "file-path": 0x04, "notify-bind": 0x08}

# Indices the engine gives a meaning that constrains their attributes.
SECRET_INDICES = (5, 6)
VOLATILE_INDICES = (6,)

VARIABLE_SIZE = 128
SPECIAL_SIZE = 104
FORM_SET_SIZE = 20
PAGE_HEADER = 32
CONTROL_HEAD = 64
STRINGS_SIZE = 16
MAX_NAME = 39


class CompileError(Exception):
    pass


def guid_bytes(text, where):
    try:
        return uuid.UUID(text).bytes_le
    except ValueError:
        raise CompileError(f"{where}: not a GUID: {text}") from None


def number(text, where, bits=32):
    try:
        value = int(text, 0)
    except ValueError:
        raise CompileError(f"{where}: not a number: {text}") from None
    if not 0 <= value < (1 << bits):
        raise CompileError(f"{where}: {text} does not fit {bits} bits")
    return value


def utf16_field(text, where, chars=40):
    if len(text) > chars - 1:
        raise CompileError(f"{where}: '{text}' is longer than {chars - 1} characters")
    if any(ord(c) > 0xFFFF for c in text):
        raise CompileError(f"{where}: '{text}' has characters outside UTF-16's basic plane")
    data = text.encode("utf-16-le")
    return data + b"\0" * (2 * chars - len(data))


def options(words, where, allowed):
    out = {}
    for w in words:
        key, sep, value = w.partition("=")
        if not sep or key not in allowed:
            raise CompileError(f"{where}: unknown option {w} (takes {', '.join(allowed)})")
        if key in out:
            raise CompileError(f"{where}: {key} given twice")
        out[key] = value
    return out


class Description:
    def __init__(self):
        self.form_set_guid = None
        self.strings = (3, 4, 22)
        self.guids = {}
        self.variables = []  # (name, guid bytes, size, attributes, flags, varstore)
        self.specials = []   # (guid bytes, text, actions, code)
        self.form_sets = []  # (guid bytes, class, subclass, package length, CRC-32)
        self.pages = []      # (PageInfo header bytes without the count, [control record bytes])
        self.name_string_ids = {}  # variable index -> string id naming a name/value entry


def parse(text, filename):
    d = Description()
    in_settings = False
    seen_settings = False
    names = set()
    for lineno, raw in enumerate(text.splitlines(), 1):
        where = f"{filename}:{lineno}"
        try:
            words = shlex.split(raw, comments=True)
        except ValueError as e:
            raise CompileError(f"{where}: {e}") from None
        if not words:
            continue
        key, args = words[0], words[1:]

        def guid_or_name(word):
            return d.guids[word] if word in d.guids else guid_bytes(word, where)

        if key == "setup-data":
            if seen_settings or d.variables:
                raise CompileError(f"{where}: 'setup-data' comes once, first")
            in_settings = seen_settings = True
            continue
        if not seen_settings:
            raise CompileError(f"{where}: the description starts with 'setup-data'")
        if key == "engine-form-set":
            if not in_settings or len(args) != 1:
                raise CompileError(f"{where}: engine-form-set GUID, in the settings")
            d.form_set_guid = guid_bytes(args[0], where)
            continue
        if key == "strings":
            if not in_settings:
                raise CompileError(f"{where}: strings belongs to the settings")
            o = options(args, where, ("title", "version", "banner"))
            d.strings = tuple(number(o.get(k, str(v)), where, 16)
                              for k, v in zip(("title", "version", "banner"), d.strings))
            continue
        in_settings = False
        if key == "guid":
            if len(args) != 2:
                raise CompileError(f"{where}: guid NAME GUID")
            if args[0] in d.guids:
                raise CompileError(f"{where}: the GUID name {args[0]} is taken")
            d.guids[args[0]] = guid_bytes(args[1], where)
        elif key == "variable":
            if len(args) < 3:
                raise CompileError(f"{where}: variable INDEX NAME GUID size=N attributes=A ...")
            index = number(args[0], where)
            if index != len(d.variables):
                raise CompileError(f"{where}: variable {index} where {len(d.variables)} comes next")
            name, guid = args[1], guid_or_name(args[2])
            if not name:
                raise CompileError(f"{where}: a variable needs a name")
            if (name, guid) in names:
                raise CompileError(f"{where}: a second variable {name} of that GUID")
            names.add((name, guid))
            utf16_field(name, where)
            o = options(args[3:], where, ("size", "attributes", "flags", "varstore"))
            for required in ("size", "attributes"):
                if required not in o:
                    raise CompileError(f"{where}: variable {index} needs {required}=")
            size = number(o["size"], where, 16)
            attributes = 0
            for part in o["attributes"].split("+"):
                if part.upper() in ATTRIBUTES:
                    attributes |= ATTRIBUTES[part.upper()]
                else:
                    attributes |= number(part, where)
            if not attributes & ATTRIBUTES["BS"]:
                raise CompileError(f"{where}: variable {index} needs boot-service access (BS)")
            if index in SECRET_INDICES and attributes & ATTRIBUTES["RT"]:
                raise CompileError(f"{where}: variable {index} holds secrets: no runtime access (RT)")
            if index in VOLATILE_INDICES and attributes & ATTRIBUTES["NV"]:
                raise CompileError(f"{where}: variable {index} holds secrets: it is not non-volatile (NV)")
            flags = 0
            for f in filter(None, o.get("flags", "").split(",")):
                if f not in FLAGS:
                    raise CompileError(f"{where}: unknown flag {f} (flags: {', '.join(FLAGS)})")
                flags |= FLAGS[f]
            if flags & FLAGS["efi-store"] and flags & FLAGS["name-value"]:
                raise CompileError(f"{where}: a variable is an EFI store or a name/value entry, not both")
            varstore = number(o.get("varstore", "0"), where, 16)
            d.variables.append((name, guid, size, attributes, flags, varstore))
        elif key == "special":
            if not args:
                raise CompileError(f"{where}: special GUID actions=A,...")
            guid = guid_or_name(args[0])
            o = options(args[1:], where, ("actions", "code", "text"))
            actions = 0
            for a in filter(None, o.get("actions", "").split(",")):
                if a not in ACTIONS:
                    raise CompileError(f"{where}: unknown action {a} (actions: {', '.join(ACTIONS)})")
                actions |= ACTIONS[a]
            if not actions:
                raise CompileError(f"{where}: a special GUID needs actions=")
            if actions & ACTIONS["engine"] and "code" not in o:
                raise CompileError(f"{where}: the engine action needs code=")
            text_value = o.get("text", "")
            utf16_field(text_value, where)
            d.specials.append((guid, text_value, actions, number(o.get("code", "0"), where)))
        elif key == "form-set":
            if not args:
                raise CompileError(f"{where}: form-set GUID [class=N] [subclass=N] [package-length=N]")
            o = options(args[1:], where, ("class", "subclass", "package-length"))
            d.form_sets.append((guid_or_name(args[0]), number(o.get("class", "0"), where, 16),
                                number(o.get("subclass", "0"), where, 16),
                                number(o.get("package-length", "0"), where), 0))
        else:
            raise CompileError(f"{where}: unknown statement {key}")
    if not seen_settings:
        raise CompileError(f"{filename}: the description starts with 'setup-data'")
    if d.form_set_guid is None:
        raise CompileError(f"{filename}: the settings need engine-form-set")
    if not d.variables:
        raise CompileError(f"{filename}: no variables: the engine cannot start without them")
    return d


def align(blob, boundary):
    blob.extend(b"\0" * (-len(blob) % boundary))


def list_with_records(records, record_align):
    """A list whose offsets count from the list: count, offsets, records."""
    out = bytearray(struct.pack("<I", len(records)) + b"\0" * (4 * len(records)))
    for i, rec in enumerate(records):
        align(out, record_align)
        struct.pack_into("<I", out, 4 + 4 * i, len(out))
        out += rec
    return out


# The storage rule of the engine: NVRAM for the efi-store flag and for the
# indices 1-15, 22-25 and 47-54.
def is_nvram(index, flags):
    return bool(flags & FLAGS["efi-store"]) or 1 <= index <= 15 or 22 <= index <= 25 or 47 <= index <= 54


def bind_variable(d, ref, where):
    """The variable-list index of a question's varstore."""
    guid = uuid.UUID(ref["guid"]).bytes_le
    kind = ref["kind"]
    name = ref.get("value_name") if kind == "name-value" else ref["store"]
    for index, (vname, vguid, size, _, flags, varstore) in enumerate(d.variables):
        if vguid != guid or vname != name:
            continue
        what = f"{where}: varstore {ref['store']} ({name}) and variable {index}"
        if kind == "placeholder":
            if size or flags:
                raise CompileError(f"{what}: a form set's placeholder has no size and no storage flags")
            return index
        if kind == "name-value":
            if not flags & FLAGS["name-value"]:
                raise CompileError(f"{what}: the variable is not a name/value entry")
        else:
            if size and size != ref["size"]:
                raise CompileError(f"{what}: {ref['size']} bytes against {size}")
            if (kind == "efi") != is_nvram(index, flags):
                raise CompileError(f"{what}: one is kept in NVRAM, the other is routed")
        if varstore != ref["varstore"]:
            raise CompileError(f"{what}: varstore id {ref['varstore']} against {varstore}")
        return index
    raise CompileError(f"{where}: no variable {name} of {ref['guid']} for varstore {ref['store']}")


def add_forms(d, tables, where):
    """The built-in form set, pages and controls of the forms compiler's tables."""
    fs = tables["formset"]
    d.form_sets.append((uuid.UUID(fs["guid"]).bytes_le, fs["class"], fs["subclass"], fs["package_length"],
                        fs["crc32"]))
    form_set_index = len(d.form_sets) - 1
    for v in tables["varstores"]:
        if v["kind"] != "name-value":
            bind_variable(d, dict(store=v["name"], kind=v["kind"], guid=v["guid"], size=v["size"],
                                  varstore=v["id"]), where)
    for n, page in enumerate(tables["pages"], 1):
        if page["index"] != n:
            raise CompileError(f"{where}: page {page['index']} out of order")
        controls = []
        for c in page["controls"]:
            index = bind_variable(d, c["var"], where) if c["var"] else 0
            if c["var"] and c["var"]["kind"] == "name-value":
                d.name_string_ids[index] = c["var"]["value_name_id"]
            defaults = bytes.fromhex(c["defaults"])
            width, extras = c["width"], c["extra_count"]
            if len(defaults) != 2 * width + extras * (width + 2):
                raise CompileError(f"{where}: a control's defaults do not match its width")
            head = struct.pack("<QIHHBBHHHHHIHHHH", 0, index, c["question_id"], c["device_path"], extras, 0,
                               c["target_qid"], c["kind"], c["page"], c["dest"], 0, c["flags"], c["help"],
                               c["position"], c["scope_counter"], c["second_key"])
            head += struct.pack("<Qq", c["question"] or 0, c["condition"])
            head += struct.pack("<HHHH", width, width, c["prompt"], 0)
            assert len(head) == CONTROL_HEAD
            controls.append(head + defaults)
        header = struct.pack("<QHHHHHHII", 0, form_set_index, page["form_id"], 0, page["title"], n, page["parent"],
                             page["flags"], 0)
        d.pages.append((header, controls))


def build(d):
    blob = bytearray(HEADER_SIZE)
    offsets = {}

    def place(name, data, boundary=8):
        align(blob, boundary)
        offsets[name] = len(blob)
        blob.extend(data)

    strings = bytearray(STRINGS_SIZE)
    struct.pack_into("<HHH", strings, 8, *d.strings)
    place("strings", strings)

    # The control data: one empty 64-byte record (kind 0, no default; the
    # root page's separators show it), then the built-in forms' controls,
    # each at an 8-byte boundary.
    control_data = bytearray(CONTROL_HEAD)
    page_offsets = []
    for _, controls in d.pages:
        at = []
        for rec in controls:
            align(control_data, 8)
            at.append(len(control_data))
            control_data += rec
        page_offsets.append(at)

    # The page list: the root page (page 0), with room for one control
    # offset, then the built-in forms' pages. Offsets count from the base.
    align(blob, 8)
    page_list = len(blob)
    count = 1 + len(d.pages)
    table = bytearray(4 + 4 * count)
    struct.pack_into("<I", table, 0, count)
    blob.extend(table)
    align(blob, 8)
    struct.pack_into("<I", blob, page_list + 4, len(blob))
    # HII handle 0, form set 0, form 0, title 0, page 0, parent 0, flags 0, no controls.
    blob.extend(bytearray(PAGE_HEADER + 4))
    for n, ((header, _), at) in enumerate(zip(d.pages, page_offsets), 1):
        align(blob, 8)
        struct.pack_into("<I", blob, page_list + 4 + 4 * n, len(blob))
        blob.extend(header + struct.pack("<I", len(at)) + b"".join(struct.pack("<I", o) for o in at))
    offsets["pages"] = page_list

    place("controls", bytes(control_data))

    variables = []
    for index, (name, guid, size, attributes, flags, varstore) in enumerate(d.variables):
        rec = bytearray(VARIABLE_SIZE)
        rec[0:16] = guid
        rec[16:96] = utf16_field(name, "")
        struct.pack_into("<IHHI", rec, 96, attributes, varstore, 0, flags)
        struct.pack_into("<H", rec, 108, d.name_string_ids.get(index, 0))
        struct.pack_into("<H", rec, 120, size)
        variables.append(bytes(rec))
    place("variables", list_with_records(variables, 8))

    lengths = b"".join(struct.pack("<II", fs[3], fs[4]) for fs in d.form_sets[1:])
    place("lengths", lengths)

    specials = []
    for guid, text, actions, code in d.specials:
        rec = bytearray(SPECIAL_SIZE)
        rec[0:16] = guid
        rec[16:96] = utf16_field(text, "")
        rec[96] = actions
        struct.pack_into("<I", rec, 100, code)
        specials.append(bytes(rec))
    # The length block ends where the special list begins: no padding
    # between them (both sizes are multiples of 8).
    offsets["specials"] = len(blob)
    blob.extend(list_with_records(specials, 8))

    form_sets = [guid + struct.pack("<HH", cls, sub) for guid, cls, sub, _, _ in d.form_sets]
    place("form_sets", list_with_records(form_sets, 4))
    align(blob, 8)

    struct.pack_into("<7I", blob, 40, offsets["strings"], offsets["pages"], offsets["controls"],
                     offsets["variables"], offsets["lengths"], offsets["specials"], offsets["form_sets"])
    blob[20:36] = d.form_set_guid
    crc = zlib.crc32(bytes(blob[20:])) & 0xFFFFFFFF
    blob[0:20] = MAGIC + struct.pack("<HHIII", FORMAT, HEADER_SIZE, len(blob), crc, len(d.variables))
    return bytes(blob)


def listing(d):
    names = {v: k for k, v in d.guids.items()}
    lines = ["index  name                 GUID                                  size  attr  flags   varstore"]
    for i, (name, guid, size, attributes, flags, varstore) in enumerate(d.variables):
        g = str(uuid.UUID(bytes_le=guid)).upper()
        lines.append(f"{i:5}  {name:20} {g} {size:5}  0x{attributes:X}   0x{flags:04X}  0x{varstore:04X}"
                     f"  {names.get(guid, '')}")
    return "\n".join(lines) + "\n"


def main(argv=None):
    ap = argparse.ArgumentParser(description="Compiles a setup-data description.")
    ap.add_argument("description")
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--forms", help="the built-in tables of the board's forms (fc.py --tables)")
    ap.add_argument("--listing", help="write a table of the variables")
    ap.add_argument("--depfile", help="write the files read, for the build's dependency tracking")
    args = ap.parse_args(argv)
    try:
        with open(args.description, encoding="utf-8") as f:
            text = f.read()
        d = parse(text, os.path.basename(args.description))
        if args.forms:
            with open(args.forms, encoding="utf-8") as f:
                add_forms(d, json.load(f), os.path.basename(args.forms))
        data = build(d)
    except (CompileError, OSError) as e:
        print(f"sdc: {e}", file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    tmp = args.output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, args.output)
    if args.listing:
        with open(args.listing, "w") as f:
            f.write(listing(d))
    if args.depfile:
        with open(args.depfile, "w") as f:
            inputs = [args.description] + ([args.forms] if args.forms else [])
            f.write(args.output.replace(" ", "\\ ") + ": " +
                    " ".join(os.path.abspath(p).replace(" ", "\\ ") for p in inputs) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
