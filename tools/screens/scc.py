#!/usr/bin/env python3
"""The screen table compiler: a screen's nodes and property sets, written as
text, into the node and property records the firmware reads
(gui/setup/tables/screen_table.h), as a C++ source and its header.

  scc.py SOURCE.screen --kinds property_kinds.inc --cpp OUT.cpp --header OUT.h
         [--include PATH-OF-HEADER-IN-CPP]

The source, one statement a line ('#' starts a comment):

  screen NAME                 the table's C++ name: gui::screens::kNAMEScreen
  node ID TYPE PARENT [set=ID] [string=ID] [kind=N] [handler=NAME]
                              one widget; TYPE is a NodeType code or its name
                              (label, button, ...; see NODE_TYPES); PARENT 0
                              for the screen's root
  set ID                      a property set: PROPERTY VALUE lines up to 'end'
    PROPERTY VALUE            PROPERTY is an id or a name (x, y, width, ...;
                              see PROPERTY_NAMES); VALUE a number (decimal,
                              0x hex, negative where the property is signed),
                              a GUID {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} or
                              GuiImageResource for 16-byte properties
  end

Positions and sizes are those of a 1024 x 768 screen (the firmware scales
them). Handlers are functions `void NAME()` in gui::screens that the screen's
builder defines.

A malformed table is refused, with its line, and no output is written: an
unknown node type or property id, a value outside its property's range or of
the wrong form, a node id or set id given twice or 0, a parent or a set that
no statement defines, a property given twice in one set, no root or more than
one, a node that does not lead to the root (a cycle), a string id above
0xFFFF.
"""
import argparse
import os
import re
import sys
import uuid

NODE_TYPES = {
    "label": 1001, "button": 1002, "switch": 1003, "listbox": 1004, "image": 1005, "edit": 1006,
    "view": 1007, "combo": 1008, "scale": 1009, "date": 1010, "time": 1011, "progress": 1012,
    "item": 1013, "none": 1014, "clock": 1015, "graph": 1016, "imagetext": 1017, "separator": 1018,
    "animicon": 1019, "selector": 1020, "checkbox": 1021, "iconbutton": 1022,
    "page": 2001, "vlist": 2002, "hlist": 2003, "frame": 2004, "panel": 2005, "drag": 2006,
    "draglist": 2007, "tree": 2008, "fancurve": 2009, "popup": 2010, "setuppage": 2011,
}

# Names of the common properties (any id may also be given as a number).
PROPERTY_NAMES = {
    "x": 301, "y": 302, "width": 303, "height": 304, "fg": 305, "bg": 306, "font": 309,
    "font-size": 310, "align-x": 312, "image-file": 313, "text-focused": 314, "text-disabled": 315,
    "text-hovered": 316, "text-hovered-focused": 317, "inner-x": 322, "inner-y": 323,
    "align-y": 328, "alpha": 329, "auto-height": 330, "auto-width": 331, "auto-size": 332,
    "focusable": 335, "bg-focused": 336, "bg-hovered": 337, "bg-hovered-focused": 338,
    "bg-disabled": 339, "image-set": 367, "image-set-focused": 368, "image-set-hovered": 370,
    "image-set-hovered-focused": 371, "image": 372, "image-focused": 373, "image-hovered": 375,
    "image-hovered-focused": 376, "draw-fill": 393, "draw-frame": 394, "draw-shadow": 395,
    "frame-normal": 1000, "frame-focused": 1001, "frame-disabled": 1002, "frame-hovered": 1003,
    "frame-hovered-focused": 1004, "fill-normal": 1005, "fill-focused": 1006,
    "fill-disabled": 1007, "fill-hovered": 1008, "fill-hovered-focused": 1009,
}

GUIDS = {"guiimageresource": uuid.UUID("CC5840D2-D8EA-459E-BAF4-349AC710EBBE")}
SIZES = {"kCopy1": 1, "kCopy2": 2, "kCopy8": 8, "kCopy16": 16}
SIGNED = {"kScaleSignedX", "kScaleSignedY", "kScaleOffsetX", "kScaleOffsetY"}
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class TableError(Exception):
    def __init__(self, line, message):
        super().__init__(f"line {line}: {message}")


def read_kinds(path):
    """The property id ranges of property_kinds.inc: {id: kind}."""
    kinds = {}
    with open(path, encoding="utf-8") as f:
        for m in re.finditer(r"^FW_PROPERTY_KIND\((\d+),\s*(\d+),\s*(\w+)\)", f.read(), re.M):
            for pid in range(int(m.group(1)), int(m.group(2)) + 1):
                if pid in kinds:
                    raise SystemExit(f"{path}: property {pid} in two rows")
                kinds[pid] = m.group(3)
    if not kinds:
        raise SystemExit(f"{path}: no property kinds")
    return kinds


def number(text, line, what):
    try:
        return int(text, 0)
    except ValueError:
        raise TableError(line, f"{what} '{text}' is not a number") from None


def value_bytes(pid, kind, text, line):
    """The 16 value bytes of a property record."""
    size = SIZES.get(kind, 4)
    if size == 16:
        key = text.lower()
        if key in GUIDS:
            g = GUIDS[key]
        else:
            m = re.fullmatch(r"\{([0-9A-Fa-f-]{36})\}", text)
            if not m:
                raise TableError(line, f"property {pid} takes a GUID, not '{text}'")
            try:
                g = uuid.UUID(m.group(1))
            except ValueError:
                raise TableError(line, f"'{text}' is not a GUID") from None
        return g.bytes_le
    v = number(text, line, f"the value of property {pid}")
    low = -(1 << 31) if kind in SIGNED or kind == "kCopy4" else 0
    high = (1 << 31) - 1 if kind in SIGNED else (1 << (8 * size)) - 1
    if not low <= v <= high:
        raise TableError(line, f"property {pid} takes {low}..{high}, not {v}")
    return (v & ((1 << (8 * size)) - 1)).to_bytes(size, "little") + bytes(16 - size)


def parse(text, kinds):
    screen = None
    nodes, sets, order = [], {}, []
    current = None
    for n, raw in enumerate(text.splitlines(), 1):
        words = raw.split("#", 1)[0].split()
        if not words:
            continue
        head = words[0]
        if current is not None:
            if head == "end":
                if len(words) != 1:
                    raise TableError(n, "'end' takes nothing")
                current = None
                continue
            if len(words) != 2:
                raise TableError(n, "a property line is PROPERTY VALUE")
            pid = PROPERTY_NAMES.get(head.lower())
            if pid is None:
                pid = number(head, n, "property")
            if pid not in kinds:
                raise TableError(n, f"property {head} is not one the firmware copies")
            props = sets[current]["props"]
            if any(p == pid for p, _, _ in props):
                raise TableError(n, f"property {pid} twice in set {current:#x}")
            props.append((pid, value_bytes(pid, kinds[pid], words[1], n), n))
            continue
        if head == "screen":
            if screen is not None:
                raise TableError(n, "a second 'screen'")
            if len(words) != 2 or not IDENT.match(words[1]):
                raise TableError(n, "'screen' takes one C++ name")
            screen = words[1]
        elif head == "node":
            if len(words) < 4:
                raise TableError(n, "'node' takes ID TYPE PARENT")
            node = {"id": number(words[1], n, "node id"), "parent": number(words[3], n, "parent id"),
                    "set": 0, "string": 0, "kind": 0, "handler": None, "line": n}
            t = words[2].lower()
            try:
                node["type"] = NODE_TYPES[t] if t in NODE_TYPES else int(words[2], 0)
            except ValueError:
                node["type"] = None
            if node["type"] not in NODE_TYPES.values():
                raise TableError(n, f"node type {words[2]} is not a NodeType")
            for opt in words[4:]:
                key, _, val = opt.partition("=")
                if key == "handler":
                    if not IDENT.match(val):
                        raise TableError(n, f"handler '{val}' is not a C++ name")
                    node["handler"] = val
                elif key in ("set", "string", "kind"):
                    node[key] = number(val, n, key)
                else:
                    raise TableError(n, f"unknown node option '{opt}'")
            for key in ("id", "parent", "set", "kind"):
                if not 0 <= node[key] <= 0xFFFFFFFF:
                    raise TableError(n, f"{key} {node[key]} does not fit 32 bits")
            if node["id"] == 0:
                raise TableError(n, "node id 0")
            if not 0 <= node["string"] <= 0xFFFF:
                raise TableError(n, f"string id {node['string']} is above 0xFFFF")
            if any(o["id"] == node["id"] for o in nodes):
                raise TableError(n, f"node {node['id']} twice")
            nodes.append(node)
        elif head == "set":
            if len(words) != 2:
                raise TableError(n, "'set' takes one id")
            sid = number(words[1], n, "set id")
            if not 0 < sid <= 0xFFFFFFFF:
                raise TableError(n, f"set id {sid} is 0 or does not fit 32 bits")
            if sid in sets:
                raise TableError(n, f"set {sid:#x} twice")
            sets[sid] = {"props": [], "line": n}
            order.append(sid)
            current = sid
        else:
            raise TableError(n, f"unknown statement '{head}'")
    last = len(text.splitlines())
    if current is not None:
        raise TableError(sets[current]["line"], f"set {current:#x} has no 'end'")
    if screen is None:
        raise TableError(last, "no 'screen'")
    ids = {o["id"]: o for o in nodes}
    roots = [o for o in nodes if o["parent"] == 0]
    if nodes and len(roots) != 1:
        raise TableError(roots[1]["line"] if roots else nodes[0]["line"],
                         "more than one root" if roots else "no root (a node with parent 0)")
    for o in nodes:
        if o["parent"] and o["parent"] not in ids:
            raise TableError(o["line"], f"parent {o['parent']} is no node")
        if o["set"] and o["set"] not in sets:
            raise TableError(o["line"], f"set {o['set']:#x} is not defined")
        seen, p = set(), o
        while p["parent"]:
            if p["id"] in seen:
                raise TableError(o["line"], f"node {o['id']} is in a cycle")
            seen.add(p["id"])
            p = ids[p["parent"]]
    return screen, nodes, [(sid, sets[sid]["props"]) for sid in order]


def c_bytes(b):
    return "{" + ", ".join(f"0x{x:02X}" for x in b) + "}"


def emit(source_name, screen, nodes, sets, include):
    handlers = sorted({o["handler"] for o in nodes if o["handler"]})
    out = [f"// Generated by tools/screens/scc.py from {source_name}: do not edit.",
           f'#include "{include}"', "", "namespace gui::screens {", ""]
    out += [f"void {h}();" for h in handlers]
    out += ["", "namespace {", ""]
    if nodes:
        out.append(f"constexpr ScreenNodeRecord kNodes[{len(nodes)}] = {{")
        for o in nodes:
            handler = f"&{o['handler']}" if o["handler"] else "nullptr"
            out.append(f"    {{{handler}, {o['string']}, {o['kind']}, {o['type']}, {o['parent']}, {o['id']}, "
                       f"0x{o['set']:X}}},")
        out.append("};")
    records = []
    for sid, props in sets:
        for pid, value, _ in props:
            records.append(f"    {{0x{sid:X}, {pid}, {c_bytes(value)}}},")
        records.append(f"    {{0x{sid:X}, 0, {{}}}},  // end of set 0x{sid:X}")
    out.append(f"constexpr PropertyRecord kProperties[{len(records) + 1}] = {{")
    out += records
    out += ["    {0, 0, {}},", "};", "", "}  // namespace", ""]
    node_ref = "kNodes" if nodes else "nullptr"
    out.append(f"extern const ScreenTable k{screen}Screen = {{{node_ref}, {len(nodes)}, kProperties, {len(records)}}};")
    out += ["", "}  // namespace gui::screens", ""]
    return "\n".join(out)


def emit_header(source_name, screen, include):
    return "\n".join([f"// Generated by tools/screens/scc.py from {source_name}: do not edit.", "#pragma once", "",
                      f'#include "{include}"', "", "namespace gui::screens {", "",
                      f"extern const ScreenTable k{screen}Screen;", "", "}  // namespace gui::screens", ""])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("source")
    ap.add_argument("--kinds", required=True)
    ap.add_argument("--cpp", required=True)
    ap.add_argument("--header", required=True)
    ap.add_argument("--include", default="gui/setup/tables/screen_table.h")
    args = ap.parse_args()
    kinds = read_kinds(args.kinds)
    with open(args.source, encoding="utf-8") as f:
        text = f.read()
    name = os.path.basename(args.source)
    try:
        screen, nodes, sets = parse(text, kinds)
    except TableError as e:
        print(f"{args.source}: {e}", file=sys.stderr)
        for path in (args.cpp, args.header):
            if os.path.exists(path):
                os.remove(path)
        return 1
    for path, body in ((args.cpp, emit(name, screen, nodes, sets, args.include)),
                       (args.header, emit_header(name, screen, args.include))):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(body)
    return 0


if __name__ == "__main__":
    sys.exit(main())
