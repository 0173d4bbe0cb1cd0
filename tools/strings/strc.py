#!/usr/bin/env python3
"""String-package compiler of fwsetup.

Reads resources/strings/ids.txt (the stable id of every string, and the
package list's GUID) and one source file per language (LANG.txt, UTF-8),
and writes:
  --header FILE    the C++ header of string ids (checked in; with --check the
                   build fails when it is not up to date)
  --package-list F the HII package list: one string package per language,
                   English first, then an END package
  --cpp FILE       the package list as a C++ source (symbol --symbol) for the
                   emulator

Language files hold lines `NAME = "text"`; a further line holding only a
quoted text continues the previous one. Escapes: \\n \\r \\t \\" \\\\ \\uXXXX.
Lines starting with '#' are comments. Every id must have an English text;
other languages may leave ids out (the firmware then falls back to English,
and the compiler warns). A translation must keep the English text's
conversions (%d, %ld, %04x, %s, ...) exactly and in the same order: the
engine formats every language's text with the same arguments.
"""
import argparse
import os
import re
import struct
import sys
import uuid

LANGUAGES = ["en-US", "fr-FR", "de-DE", "es-ES", "ru-RU", "zh-Hans", "zh-Hant", "ja-JP", "ko-KR"]
LANGUAGE_NAME_ID = 1

SIBT_END, SIBT_STRING_UCS2, SIBT_SKIP1, SIBT_SKIP2 = 0x00, 0x14, 0x22, 0x21
PACKAGE_STRINGS, PACKAGE_END = 0x04, 0xDF


class Error(Exception):
    pass


def parse_ids(path):
    guid = None
    ids, names = {}, {}
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            m = re.fullmatch(r"package-list-guid\s*=\s*([0-9A-Fa-f-]{36})", line)
            if m:
                guid = uuid.UUID(m.group(1))
                continue
            m = re.fullmatch(r"(\d+)\s+([A-Z][A-Z0-9_]*)", line)
            if not m:
                raise Error(f"{path}:{n}: expected 'ID NAME'")
            sid, name = int(m.group(1)), m.group(2)
            if not 1 <= sid <= 0xFFFF:
                raise Error(f"{path}:{n}: id {sid} out of range")
            if sid in ids:
                raise Error(f"{path}:{n}: id {sid} given twice ({ids[sid]} and {name})")
            if name in names:
                raise Error(f"{path}:{n}: name {name} given twice")
            ids[sid], names[name] = name, sid
    if guid is None:
        raise Error(f"{path}: no package-list-guid")
    if names.get("LANGUAGE_NAME") != LANGUAGE_NAME_ID:
        raise Error(f"{path}: LANGUAGE_NAME must be id {LANGUAGE_NAME_ID}")
    return guid, names


def unescape(text, where):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        if i + 1 >= len(text):
            raise Error(f"{where}: dangling backslash")
        e = text[i + 1]
        simple = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}
        if e in simple:
            out.append(simple[e])
            i += 2
        elif e == "u" and re.fullmatch(r"[0-9A-Fa-f]{4}", text[i + 2:i + 6] or ""):
            out.append(chr(int(text[i + 2:i + 6], 16)))
            i += 6
        else:
            raise Error(f"{where}: unknown escape \\{e}")
    return "".join(out)


def parse_language(path, names):
    texts = {}
    last = None
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.strip()
            where = f"{path}:{n}"
            if not line or line.startswith("#"):
                continue
            m = re.fullmatch(r'([A-Z][A-Z0-9_]*)\s*=\s*"((?:[^"\\]|\\.)*)"', line)
            if m:
                name = m.group(1)
                if name not in names:
                    raise Error(f"{where}: {name} has no id in ids.txt")
                if name in texts:
                    raise Error(f"{where}: {name} given twice")
                texts[name] = unescape(m.group(2), where)
                last = name
                continue
            m = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', line)
            if m and last:
                texts[last] += unescape(m.group(1), where)
                continue
            raise Error(f"{where}: expected NAME = \"text\"")
    for name, text in texts.items():
        if any(ord(c) > 0xFFFF for c in text):
            raise Error(f"{path}: {name} has a character outside the BMP")
    return texts


# A conversion as the engine's formatter reads it: %, an optional 0, a width
# (digits or *), an optional l, the conversion character. Only the ones
# that take an argument matter; any other character after % prints itself.
CONVERSION = re.compile(r"%0?(?:\*|[0-9]*)l?(.)")
ARGUMENT_CONVERSIONS = set("sSacgGrdixX")


def conversions(text):
    return [m.group(0) for m in CONVERSION.finditer(text) if m.group(1) in ARGUMENT_CONVERSIONS]


def check_translation(path, english, texts, names):
    """Refuses conversions that differ from English; returns warnings."""
    for name, text in texts.items():
        if name in english and conversions(text) != conversions(english[name]):
            raise Error(f"{path}: {name} has the conversions {' '.join(conversions(text)) or '(none)'}, "
                        f"English {' '.join(conversions(english[name])) or '(none)'}")
    missing = sorted(set(english) - set(texts), key=lambda k: names[k])
    return [f"{path}: no text for " + ", ".join(missing) + " (English is shown)"] if missing else []


def string_package(language, texts, names):
    by_id = {names[k]: v for k, v in texts.items()}
    top = max(names.values())
    blocks = bytearray()
    sid = 1
    while sid <= top:
        if sid in by_id:
            blocks += bytes([SIBT_STRING_UCS2]) + by_id[sid].encode("utf-16-le") + b"\0\0"
            sid += 1
            continue
        run = 0
        while sid + run <= top and (sid + run) not in by_id and run < 0xFFFF:
            run += 1
        blocks += bytes([SIBT_SKIP1, run]) if run <= 0xFF else bytes([SIBT_SKIP2]) + struct.pack("<H", run)
        sid += run
    blocks += bytes([SIBT_END])
    lang = language.encode("ascii") + b"\0"
    hdr_size = 46 + len(lang)
    header = struct.pack("<II", hdr_size, hdr_size) + bytes(32) + struct.pack("<H", LANGUAGE_NAME_ID) + lang
    body = header + blocks
    length = len(body) + 4
    return struct.pack("<I", length | (PACKAGE_STRINGS << 24)) + body


def package_list(guid, packages):
    data = b"".join(packages) + struct.pack("<I", 4 | (PACKAGE_END << 24))
    return guid.bytes_le + struct.pack("<I", 20 + len(data)) + data


def camel(name):
    return "".join(part.capitalize() for part in name.split("_"))


def header_text(guid, names):
    f = guid.fields
    d4 = guid.bytes[8:]
    lines = [
        "// String ids of the fwsetup driver's own HII strings and the GUID of its",
        "// package list. Generated from resources/strings/ids.txt by",
        "// tools/strings/strc.py --header; the build checks that it is current.",
        "#pragma once",
        "",
        '#include "uefi/protocols/hii_database.h"',
        "",
        "namespace fw::str {",
        "",
        "inline constexpr EFI_GUID kPackageListGuid = {",
        "    0x%08X, 0x%04X, 0x%04X, {%s}};" % (f[0], f[1], f[2], ", ".join("0x%02X" % b for b in d4)),
        "",
    ]
    for name, sid in sorted(names.items(), key=lambda kv: kv[1]):
        lines.append("inline constexpr EFI_STRING_ID kStr%s = %d;" % (camel(name), sid))
    lines += ["", "}  // namespace fw::str", ""]
    return "\n".join(lines)


def cpp_text(symbol, data):
    out = ["// Generated by tools/strings/strc.py. Do not edit.", "#include <cstddef>", "",
           "extern const unsigned char %s[];" % symbol, "extern const size_t %sSize;" % symbol,
           "const size_t %sSize = %d;" % (symbol, len(data)),
           "alignas(8) const unsigned char %s[] = {" % symbol]
    for i in range(0, len(data), 16):
        out.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    out += ["};", ""]
    return "\n".join(out)


def write_if_changed(path, data):
    mode = "wb" if isinstance(data, bytes) else "w"
    if os.path.exists(path):
        with open(path, "rb" if mode == "wb" else "r", **({} if mode == "wb" else {"encoding": "utf-8"})) as f:
            if f.read() == data:
                return
    with open(path, mode, **({} if mode == "wb" else {"encoding": "utf-8", "newline": "\n"})) as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", required=True, help="folder with ids.txt and LANG.txt files")
    ap.add_argument("--header")
    ap.add_argument("--check", action="store_true", help="fail when --header is not up to date")
    ap.add_argument("--package-list")
    ap.add_argument("--cpp")
    ap.add_argument("--symbol", default="kFwSetupHiiPackageList")
    a = ap.parse_args()
    try:
        guid, names = parse_ids(os.path.join(a.source, "ids.txt"))
        packages = []
        english = None
        for lang in LANGUAGES:
            path = os.path.join(a.source, lang + ".txt")
            if not os.path.exists(path):
                raise Error(f"{path}: missing")
            texts = parse_language(path, names)
            if lang == "en-US":
                missing = sorted(set(names) - set(texts), key=lambda k: names[k])
                if missing:
                    raise Error(f"{path}: no English text for " + ", ".join(missing))
                english = texts
            else:
                for warning in check_translation(path, english, texts, names):
                    print(f"strc: warning: {warning}", file=sys.stderr)
            packages.append(string_package(lang, texts, names))
        data = package_list(guid, packages)
        if a.header:
            text = header_text(guid, names)
            if a.check:
                current = open(a.header, encoding="utf-8").read() if os.path.exists(a.header) else ""
                if current != text:
                    raise Error(f"{a.header} is out of date: run tools/strings/strc.py "
                                f"--source {a.source} --header {a.header}")
            else:
                write_if_changed(a.header, text)
        if a.package_list:
            write_if_changed(a.package_list, data)
        if a.cpp:
            write_if_changed(a.cpp, cpp_text(a.symbol, data))
    except Error as e:
        sys.exit(f"strc: error: {e}")


if __name__ == "__main__":
    main()
