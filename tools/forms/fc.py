#!/usr/bin/env python3
"""The forms compiler: a board's setup forms, written in a readable source,
become what a firmware build makes of them.

  fc.py SOURCE --strings DIR [--hii FILE] [--tables FILE] [--cpp FILE
        --symbol NAME] [--stores FILE [--stores-symbol NAME]]
        [--listing FILE] [--depfile FILE --target NAME]
        [--languages en-US,...]

  --hii FILE      the HII package list (the layout ExportPackageLists
                  writes): the FORMS package, then one STRINGS package per
                  language, English first
  --tables FILE   the built-in tables of the setup data, as JSON for
                  tools/setupdata/sdc.py: the form set (GUID, class,
                  subclass, package length and CRC-32), the pages and the
                  controls, each control pointing into the FORMS package
  --cpp FILE      the package list as a C++ source (for the emulated board)
  --stores FILE   the varstores with their standard defaults as a C++
                  source (platform/standins/board_forms.h), for a setup
                  driver that creates its missing variables

Both come from one source, so the published package and the built-in
tables cannot disagree. The control records are made exactly as the
engine's IFR parser makes them from the same package (a test parses the
package and compares).

Strings: DIR holds ids.txt (the stable id of every string and the
package list's GUID) and one LANG.txt per language, as for the driver's
own strings (tools/strings/strc.py). An id, once given, never changes.

Source: one statement a line, '#' comments, words split as a shell would.
A line ending in '{' opens a scope that a line '}' closes. String
arguments name strings of ids.txt (prompt=CPU_RATIO); numbers are
decimal or 0x hex.

  formset GUID title=S help=S [classguid=platform|driver-health|GUID,...] {
    class N | subclass N            the GUID opcodes of the form set's class
    defaultstore standard|manufacturing|N name=S
    varstore NAME id=N guid=G size=N                    a buffer store
    varstore-efi NAME id=N guid=G size=N attributes=NV+BS+RT
    varstore-name-value NAME id=N guid=G
    form ID title=S [{ ... }]
    formmap ID title=S method=standard|GUID { ... }
  }

Statements and questions (STORE is Varstore[offset], Varstore:S for a
name/value entry named by string S, or none):

  subtitle S [help=S] [{ statements }]     text S [help=S] [two=S]
  label N      image N      locked      modal
  oneof NAME STORE prompt=S help=S [size=1|2|4|8] [{ options and body }]
  numeric NAME STORE prompt=S help=S size=N min=N max=N step=N [display=hex|signed]
  checkbox NAME STORE prompt=S help=S [default] [mfg]
  password NAME STORE prompt=S help=S min=N max=N
  string NAME STORE prompt=S help=S min=N max=N [multiline]
  date NAME STORE|rtc prompt=S help=S      time NAME STORE|rtc prompt=S help=S
  orderedlist NAME STORE prompt=S help=S containers=N [type=u8|u16|u32|u64]
  action NAME prompt=S help=S [config=S]
  ref FORM prompt=S help=S [name=NAME] [question=NAME|N] [formset=GUID] [devicepath=S]
      (FORM 0: a link to no page, a row that only runs its special action)
  ref5 NAME STORE prompt=S help=S
  resetbutton S help=S store=standard|manufacturing|N
  rule NAME EXPR
  suppressif EXPR {    grayoutif EXPR {    disableif EXPR {
  inconsistentif S EXPR     nosubmitif S EXPR     warningif S timeout=N EXPR
Every question takes id=N (else the next free id from 0x1000) and
flags=readonly,interactive,reset. Inside a question's scope:
  option S VALUE [default] [mfg]
  default VALUE [store=standard|manufacturing|N]   (a number; S for a
      string; [a,b,...] for an ordered list; ref form=N [formset=G]
      [question=N] for a ref5; YYYY-MM-DD; HH:MM:SS; expr EXPR)
  refresh N      refresh-id GUID      varstore-device S     marker switch
Expressions: question names, rule(NAME), numbers, true, false, ones,
zero, one, this, not, and, or, == != < <= > >=, + - * / %, &, |, ~,
NAME in [a,b,...], parentheses.
"""
import argparse
import json
import os
import re
import shlex
import struct
import sys
import uuid
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "strings"))
import strc  # noqa: E402

# Opcodes.
OP = dict(FORM=0x01, SUBTITLE=0x02, TEXT=0x03, IMAGE=0x04, ONE_OF=0x05, CHECKBOX=0x06, NUMERIC=0x07,
          PASSWORD=0x08, ONE_OF_OPTION=0x09, SUPPRESS_IF=0x0A, LOCKED=0x0B, ACTION=0x0C, RESET_BUTTON=0x0D,
          FORM_SET=0x0E, REF=0x0F, NO_SUBMIT_IF=0x10, INCONSISTENT_IF=0x11, EQ_ID_VAL=0x12, EQ_ID_ID=0x13,
          EQ_ID_VAL_LIST=0x14, AND=0x15, OR=0x16, NOT=0x17, RULE=0x18, GRAY_OUT_IF=0x19, DATE=0x1A, TIME=0x1B,
          STRING=0x1C, REFRESH=0x1D, DISABLE_IF=0x1E, ORDERED_LIST=0x23, VARSTORE=0x24,
          VARSTORE_NAME_VALUE=0x25, VARSTORE_EFI=0x26, VARSTORE_DEVICE=0x27, END=0x29, EQUAL=0x2F,
          NOT_EQUAL=0x30, GREATER_THAN=0x31, GREATER_EQUAL=0x32, LESS_THAN=0x33, LESS_EQUAL=0x34,
          BITWISE_AND=0x35, BITWISE_OR=0x36, BITWISE_NOT=0x37, ADD=0x3A, SUBTRACT=0x3B, MULTIPLY=0x3C,
          DIVIDE=0x3D, MODULO=0x3E, RULE_REF=0x3F, QUESTION_REF1=0x40, UINT8=0x42, UINT16=0x43, UINT32=0x44,
          UINT64=0x45, TRUE=0x46, FALSE=0x47, ZERO=0x52, ONE=0x53, ONES=0x54, THIS=0x58, VALUE=0x5A,
          DEFAULT=0x5B, DEFAULTSTORE=0x5C, FORM_MAP=0x5D, GUID=0x5F, MODAL_TAG=0x61, REFRESH_ID=0x62,
          WARNING_IF=0x63)
CONDITIONS = {OP["SUPPRESS_IF"], OP["GRAY_OUT_IF"], OP["DISABLE_IF"], OP["NO_SUBMIT_IF"], OP["INCONSISTENT_IF"]}
QUESTIONS = {OP["ONE_OF"], OP["CHECKBOX"], OP["NUMERIC"], OP["PASSWORD"], OP["ACTION"], OP["REF"], OP["DATE"],
             OP["TIME"], OP["STRING"], OP["ORDERED_LIST"]}
RECORD_OPS = QUESTIONS | {OP["SUBTITLE"], OP["TEXT"], OP["LOCKED"], OP["RESET_BUTTON"], OP["NO_SUBMIT_IF"],
                          OP["INCONSISTENT_IF"], OP["RULE"], OP["MODAL_TAG"]}
KINDS = {OP["SUBTITLE"]: 8, OP["TEXT"]: 3, OP["ONE_OF"]: 6, OP["CHECKBOX"]: 10, OP["NUMERIC"]: 11,
         OP["PASSWORD"]: 13, OP["ACTION"]: 27, OP["RESET_BUTTON"]: 28, OP["REF"]: 1, OP["NO_SUBMIT_IF"]: 22,
         OP["INCONSISTENT_IF"]: 9, OP["RULE"]: 29, OP["DATE"]: 4, OP["TIME"]: 5, OP["STRING"]: 19,
         OP["ORDERED_LIST"]: 15, OP["LOCKED"]: 0, OP["MODAL_TAG"]: 0}

PLATFORM_SETUP = "93039971-8545-4B04-B45E-32EB8326040E"
DRIVER_HEALTH = "F22FC20C-8CF4-45EB-8E06-AD4E50B95DD3"
STANDARD_FORM = "3BD2F4EC-E524-46E4-A9D8-510117425562"
TIANO = "0F0B1735-87A0-4193-B266-538C38AF48CE"
CHECKBOX_KIND = "7FDE1BF0-D936-4E50-AEF6-56A16D461CB6"
ATTRIBUTES = {"NV": 1, "BS": 2, "RT": 4}
STORES = {"standard": 0, "manufacturing": 1}
TYPES = {"u8": 0, "u16": 1, "u32": 2, "u64": 3}
WIDTH_TYPE = {1: 0, 2: 1, 4: 2, 8: 3}
FLAGS = {"readonly": 0x01, "interactive": 0x04, "reset": 0x10}

# The engine's record flags.
USABLE, READ_ONLY_FLAG, INTERACTIVE_FLAG, RESET_FLAG = 0x1, 0x10, 0x20, 0x08
EXPRESSION_DEFAULT, REFRESH_ID_FLAG, MAP_FLAG = 0x40, 0x10000, 0x20000
PAGE_MODAL, PAGE_STANDARD_MAP = 0x10, 0x40
NO_PAGE = 0xFFFF


class Error(Exception):
    pass


def guid_bytes(text, where):
    try:
        return uuid.UUID(text).bytes_le
    except ValueError:
        raise Error(f"{where}: not a GUID: {text}") from None


def number(text, where, bits=64):
    try:
        v = int(text, 0)
    except (ValueError, TypeError):
        raise Error(f"{where}: not a number: {text}") from None
    if not 0 <= v < (1 << bits):
        raise Error(f"{where}: {text} does not fit {bits} bits")
    return v


class Op:
    """One IFR opcode: its bytes are opcode, length|scope, body."""

    def __init__(self, opcode, body=b"", scope=False, note=None):
        self.opcode, self.body, self.scope, self.note = opcode, bytes(body), scope, note
        if len(self.body) + 2 > 0x7F:
            raise Error(f"opcode 0x{opcode:02X} longer than 127 bytes")
        self.offset = None

    def bytes(self):
        return bytes([self.opcode, (len(self.body) + 2) | (0x80 if self.scope else 0)]) + self.body

    @property
    def length(self):
        return len(self.body) + 2


def end():
    return Op(OP["END"])


# ---------------------------------------------------------------------------
# Source reading


class Line:
    def __init__(self, where, words, opens, expr_text):
        self.where, self.words, self.opens, self.expr_text = where, words, opens, expr_text
        self.children = []


def read_source(text, filename):
    root = Line(filename, [], True, "")
    stack = [root]
    for n, raw in enumerate(text.splitlines(), 1):
        where = f"{filename}:{n}"
        line = raw.split("#", 1)[0].strip() if '"' not in raw else raw.strip()
        if line.startswith("#") or not line:
            continue
        if line == "}":
            if len(stack) == 1:
                raise Error(f"{where}: '}}' without an open scope")
            stack.pop()
            continue
        opens = line.endswith("{")
        if opens:
            line = line[:-1].rstrip()
        try:
            words = shlex.split(line, comments=True)
        except ValueError as e:
            raise Error(f"{where}: {e}") from None
        if not words:
            continue
        node = Line(where, words, opens, line[len(words[0]):].strip())
        stack[-1].children.append(node)
        if opens:
            stack.append(node)
    if len(stack) != 1:
        raise Error(f"{filename}: {len(stack) - 1} scope(s) left open at the end")
    return root.children


def split_options(words, where, allowed, flags=()):
    opts, positional, seen_flags = {}, [], set()
    for w in words:
        key, sep, value = w.partition("=")
        if sep:
            if key not in allowed:
                raise Error(f"{where}: unknown option {key}= (takes {', '.join(sorted(allowed)) or 'none'})")
            if key in opts:
                raise Error(f"{where}: {key}= given twice")
            opts[key] = value
        elif w in flags:
            seen_flags.add(w)
        else:
            positional.append(w)
    return opts, positional, seen_flags


# ---------------------------------------------------------------------------
# Expressions

TOKEN = re.compile(r"\s*(?:(0x[0-9A-Fa-f]+|\d+)|([A-Za-z_][A-Za-z0-9_]*)|(==|!=|<=|>=|[<>()+\-*/%&|~\[\],]))")


def tokenize(text, where):
    out, pos = [], 0
    text = text.strip()
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            raise Error(f"{where}: cannot read the expression at '{text[pos:]}'")
        out.append(m.group(1) or m.group(2) or m.group(3))
        pos = m.end()
    return out


class ExprCompiler:
    """Infix expressions to IFR postfix opcodes."""

    def __init__(self, questions, rules, where):
        self.questions, self.rules, self.where = questions, rules, where

    def compile(self, text):
        self.tokens, self.pos = tokenize(text, self.where), 0
        if not self.tokens:
            raise Error(f"{self.where}: an expression is missing")
        ops = self.or_()
        if self.pos != len(self.tokens):
            raise Error(f"{self.where}: unexpected '{self.tokens[self.pos]}' in the expression")
        return ops

    def peek(self):
        return self.tokens[self.pos] if self.pos < len(self.tokens) else None

    def take(self, expected=None):
        t = self.peek()
        if t is None or (expected and t != expected):
            raise Error(f"{self.where}: expected {expected or 'more'} in the expression")
        self.pos += 1
        return t

    def or_(self):
        ops = self.and_()
        while self.peek() == "or":
            self.take()
            ops += self.and_() + [Op(OP["OR"])]
        return ops

    def and_(self):
        ops = self.not_()
        while self.peek() == "and":
            self.take()
            ops += self.not_() + [Op(OP["AND"])]
        return ops

    def not_(self):
        if self.peek() == "not":
            self.take()
            return self.not_() + [Op(OP["NOT"])]
        return self.compare()

    def question(self, name):
        if name not in self.questions:
            raise Error(f"{self.where}: no question {name}")
        return self.questions[name]

    def compare(self):
        start = self.pos
        left_tok = self.peek()
        # NAME in [a, b, ...]
        if left_tok in self.questions and self.pos + 1 < len(self.tokens) and self.tokens[self.pos + 1] == "in":
            self.pos += 2
            self.take("[")
            values = []
            while True:
                values.append(number(self.take(), self.where, 16))
                if self.peek() == ",":
                    self.take()
                    continue
                self.take("]")
                break
            body = struct.pack("<HH", self.question(left_tok), len(values)) + b"".join(struct.pack("<H", v) for v in values)
            return [Op(OP["EQ_ID_VAL_LIST"], body)]
        left = self.sum_()
        op = self.peek()
        table = {"==": "EQUAL", "!=": "NOT_EQUAL", "<": "LESS_THAN", "<=": "LESS_EQUAL", ">": "GREATER_THAN",
                 ">=": "GREATER_EQUAL"}
        if op not in table:
            return left
        self.take()
        right_start = self.pos
        right = self.sum_()
        simple_left = right_start - start == 2 and left_tok in self.questions
        right_tok = self.tokens[right_start] if self.pos - right_start == 1 else None
        if simple_left and op in ("==", "!=") and right_tok is not None:
            qid = self.question(left_tok)
            if right_tok in self.questions:
                ops = [Op(OP["EQ_ID_ID"], struct.pack("<HH", qid, self.question(right_tok)))]
            elif re.fullmatch(r"0x[0-9A-Fa-f]+|\d+", right_tok) and int(right_tok, 0) <= 0xFFFF:
                ops = [Op(OP["EQ_ID_VAL"], struct.pack("<HH", qid, int(right_tok, 0)))]
            else:
                ops = None
            if ops:
                return ops + ([Op(OP["NOT"])] if op == "!=" else [])
        return left + right + [Op(OP[table[op]])]

    def sum_(self):
        ops = self.term()
        while self.peek() in ("+", "-", "|", "&"):
            t = self.take()
            ops += self.term() + [Op(OP[{"+": "ADD", "-": "SUBTRACT", "|": "BITWISE_OR", "&": "BITWISE_AND"}[t]])]
        return ops

    def term(self):
        ops = self.unary()
        while self.peek() in ("*", "/", "%"):
            t = self.take()
            ops += self.unary() + [Op(OP[{"*": "MULTIPLY", "/": "DIVIDE", "%": "MODULO"}[t]])]
        return ops

    def unary(self):
        if self.peek() == "~":
            self.take()
            return self.unary() + [Op(OP["BITWISE_NOT"])]
        return self.primary()

    def primary(self):
        t = self.take()
        if t == "(":
            ops = self.or_()
            self.take(")")
            return ops
        if re.fullmatch(r"0x[0-9A-Fa-f]+|\d+", t):
            v = number(t, self.where)
            for op, width in (("UINT8", 1), ("UINT16", 2), ("UINT32", 4), ("UINT64", 8)):
                if v < (1 << (8 * width)):
                    return [Op(OP[op], v.to_bytes(width, "little"))]
        keywords = {"true": "TRUE", "false": "FALSE", "ones": "ONES", "zero": "ZERO", "one": "ONE", "this": "THIS"}
        if t in keywords:
            return [Op(OP[keywords[t]])]
        if t == "rule":
            self.take("(")
            name = self.take()
            self.take(")")
            if name not in self.rules:
                raise Error(f"{self.where}: no rule {name}")
            return [Op(OP["RULE_REF"], bytes([self.rules[name]]))]
        if t in self.questions:
            return [Op(OP["QUESTION_REF1"], struct.pack("<H", self.questions[t]))]
        raise Error(f"{self.where}: cannot read '{t}' in the expression")


# ---------------------------------------------------------------------------
# Compiling the source to opcodes


class Varstore:
    def __init__(self, kind, name, vid, guid, size, attributes):
        self.kind, self.name, self.id, self.guid, self.size, self.attributes = kind, name, vid, guid, size, attributes


class Compiler:
    def __init__(self, names):
        self.names = names  # string name -> id
        self.ops = []
        self.varstores = {}
        self.questions = {}  # name -> question id
        self.rules = {}
        self.next_qid = 0x1000
        self.used_qids = set()
        self.form_ids = []
        self.formset = None

    def string(self, name, where, allow_zero=False):
        if name is None:
            if allow_zero:
                return 0
            raise Error(f"{where}: a string is missing")
        if name not in self.names:
            raise Error(f"{where}: no string {name} in ids.txt")
        return self.names[name]

    def emit(self, op):
        self.ops.append(op)
        return op

    # The questions are named before any code is made, so that an
    # expression may name a question that comes later.
    def collect(self, lines):
        for line in lines:
            kind = line.words[0]
            if kind in ("oneof", "numeric", "checkbox", "password", "string", "date", "time", "orderedlist",
                        "action", "ref5"):
                if len(line.words) < 2:
                    raise Error(f"{line.where}: {kind} NAME ...")
                name = line.words[1]
                opts, _, _ = split_options(line.words[2:], line.where, {"id", "prompt", "help", "size", "min", "max",
                                                                       "step", "flags", "display", "containers",
                                                                       "type", "config"},
                                           ("default", "mfg", "multiline", "rtc"))
                self.name_question(name, opts.get("id"), line.where)
            elif kind == "ref":
                opts, _, _ = split_options(line.words[2:], line.where, {"prompt", "help", "name", "question",
                                                                       "formset", "devicepath", "id", "flags"})
                if "name" in opts:
                    self.name_question(opts["name"], opts.get("id"), line.where)
            elif kind == "rule":
                if len(line.words) < 3:
                    raise Error(f"{line.where}: rule NAME EXPR")
                if line.words[1] in self.rules:
                    raise Error(f"{line.where}: a second rule {line.words[1]}")
                self.rules[line.words[1]] = len(self.rules) + 1
            self.collect(line.children)

    def name_question(self, name, fixed, where):
        if name in self.questions:
            raise Error(f"{where}: a second question {name}")
        if fixed is not None:
            qid = number(fixed, where, 16)
        else:
            while self.next_qid in self.used_qids:
                self.next_qid += 1
            qid = self.next_qid
            self.next_qid += 1
        if qid in self.used_qids or qid == 0:
            raise Error(f"{where}: question id {qid:#x} is taken")
        self.used_qids.add(qid)
        self.questions[name] = qid

    def question_id(self, name, where):
        if name.isidentifier() and name in self.questions:
            return self.questions[name]
        return number(name, where, 16)

    def expr(self, text, where):
        return ExprCompiler(self.questions, self.rules, where).compile(text)

    def compile(self, lines):
        if len(lines) != 1 or lines[0].words[0] != "formset":
            raise Error("the source holds one formset")
        self.collect(lines)
        self.local_refs = []
        self.formset_(lines[0])
        # A REF within the form set must lead to one of its forms.
        for fid, where in self.local_refs:
            if fid not in self.form_ids:
                raise Error(f"{where}: no form {fid} in this formset")
        return self.ops

    def formset_(self, line):
        w = line.where
        opts, pos, _ = split_options(line.words[1:], w, {"title", "help", "classguid"})
        if len(pos) != 1 or not line.opens:
            raise Error(f"{w}: formset GUID title=S help=S {{")
        self.formset = dict(guid=pos[0].upper(), title=self.string(opts.get("title"), w),
                            help=self.string(opts.get("help"), w))
        classes = []
        for c in (opts.get("classguid") or "platform").split(","):
            classes.append(guid_bytes({"platform": PLATFORM_SETUP, "driver-health": DRIVER_HEALTH}.get(c, c), w))
        if len(classes) > 3:
            raise Error(f"{w}: at most three class GUIDs")
        body = guid_bytes(pos[0], w) + struct.pack("<HHB", self.formset["title"], self.formset["help"], len(classes))
        self.emit(Op(OP["FORM_SET"], body + b"".join(classes), True))
        for child in line.children:
            self.formset_item(child)
        self.emit(end())

    def formset_item(self, line):
        k, w = line.words[0], line.where
        if k in ("class", "subclass"):
            v = number(line.words[1], w, 16)
            body = guid_bytes(TIANO, w) + bytes([3 if k == "class" else 4]) + struct.pack("<H", v)
            self.emit(Op(OP["GUID"], body))
        elif k == "defaultstore":
            opts, pos, _ = split_options(line.words[1:], w, {"name"})
            store = STORES.get(pos[0]) if pos else None
            store = store if store is not None else number(pos[0], w, 16)
            self.emit(Op(OP["DEFAULTSTORE"], struct.pack("<HH", self.string(opts.get("name"), w), store)))
        elif k in ("varstore", "varstore-efi", "varstore-name-value"):
            opts, pos, _ = split_options(line.words[1:], w, {"id", "guid", "size", "attributes"})
            if len(pos) != 1:
                raise Error(f"{w}: {k} NAME id=N guid=G ...")
            name, vid, guid = pos[0], number(opts.get("id"), w, 16), guid_bytes(opts.get("guid"), w)
            if name in self.varstores or any(v.id == vid for v in self.varstores.values()):
                raise Error(f"{w}: varstore {name} or id {vid} given twice")
            size = number(opts.get("size", "0"), w, 16)
            attributes = 0
            if k == "varstore-efi":
                for part in opts.get("attributes", "NV+BS").split("+"):
                    attributes |= ATTRIBUTES[part] if part in ATTRIBUTES else number(part, w, 32)
            kind = {"varstore": "buffer", "varstore-efi": "efi", "varstore-name-value": "name-value"}[k]
            if kind != "name-value" and not size:
                raise Error(f"{w}: {k} needs size=")
            self.varstores[name] = Varstore(kind, name, vid, opts.get("guid").upper(), size, attributes)
            ascii_name = name.encode("ascii") + b"\0"
            if kind == "buffer":
                self.emit(Op(OP["VARSTORE"], guid + struct.pack("<HH", vid, size) + ascii_name))
            elif kind == "efi":
                self.emit(Op(OP["VARSTORE_EFI"], struct.pack("<H", vid) + guid + struct.pack("<IH", attributes, size) +
                             ascii_name))
            else:
                self.emit(Op(OP["VARSTORE_NAME_VALUE"], struct.pack("<H", vid) + guid))
        elif k in ("form", "formmap"):
            self.form(line)
        elif k in ("suppressif", "grayoutif", "disableif"):
            self.condition(line, self.form)
        else:
            raise Error(f"{w}: {k} does not belong in a formset")

    def form(self, line):
        k, w = line.words[0], line.where
        opts, pos, flags = split_options(line.words[1:], w, {"title", "method"})
        if len(pos) != 1:
            raise Error(f"{w}: {k} ID title=S")
        fid = number(pos[0], w, 16)
        if fid in self.form_ids:
            raise Error(f"{w}: form {fid} given twice")
        self.form_ids.append(fid)
        title = self.string(opts.get("title"), w)
        if k == "form":
            self.emit(Op(OP["FORM"], struct.pack("<HH", fid, title), True))
        else:
            method = opts.get("method", "standard")
            method = STANDARD_FORM if method == "standard" else method
            self.emit(Op(OP["FORM_MAP"], struct.pack("<HH", fid, title) + guid_bytes(method, w), True))
        for child in line.children:
            self.statement(child)
        self.emit(end())

    def condition(self, line, inner):
        k, w = line.words[0], line.where
        if not line.opens:
            raise Error(f"{w}: {k} EXPR {{")
        opcode = {"suppressif": "SUPPRESS_IF", "grayoutif": "GRAY_OUT_IF", "disableif": "DISABLE_IF"}[k]
        self.emit(Op(OP[opcode], scope=True))
        for op in self.expr(line.expr_text, w):
            self.emit(op)
        for child in line.children:
            inner(child)
        self.emit(end())

    def check(self, line):
        k, w = line.words[0], line.where
        if len(line.words) < 3:
            raise Error(f"{w}: {k} S EXPR")
        error = self.string(line.words[1], w)
        text = line.expr_text[len(line.words[1]):].strip()
        if k == "warningif":
            m = re.match(r"timeout=(\d+)\s+(.*)", text)
            if not m:
                raise Error(f"{w}: warningif S timeout=N EXPR")
            self.emit(Op(OP["WARNING_IF"], struct.pack("<HB", error, int(m.group(1))), True))
            text = m.group(2)
        else:
            opcode = "INCONSISTENT_IF" if k == "inconsistentif" else "NO_SUBMIT_IF"
            self.emit(Op(OP[opcode], struct.pack("<H", error), True))
        for op in self.expr(text, w):
            self.emit(op)
        self.emit(end())

    def storage(self, text, where):
        """(varstore id, info, varstore) of a STORE word."""
        if text == "none":
            return 0, 0, None
        m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*)\[(\w+)\]", text)
        if m:
            store = self.varstores.get(m.group(1))
            if not store or store.kind == "name-value":
                raise Error(f"{where}: no buffer or EFI varstore {m.group(1)}")
            return store.id, number(m.group(2), where, 16), store
        m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*):([A-Z][A-Z0-9_]*)", text)
        if m:
            store = self.varstores.get(m.group(1))
            if not store or store.kind != "name-value":
                raise Error(f"{where}: no name/value varstore {m.group(1)}")
            return store.id, self.string(m.group(2), where), store
        raise Error(f"{where}: storage is Varstore[offset], Varstore:NAME or none, not {text}")

    def question_header(self, name, opts, store_word, where):
        vid, info, store = self.storage(store_word, where)
        flags = 0
        for f in filter(None, opts.get("flags", "").split(",")):
            if f not in FLAGS:
                raise Error(f"{where}: unknown flag {f}")
            flags |= FLAGS[f]
        prompt, help_ = self.string(opts.get("prompt"), where), self.string(opts.get("help"), where, True)
        return struct.pack("<HHHHHB", prompt, help_, self.questions[name], vid, info, flags), store, info

    def statement(self, line):
        k, w = line.words[0], line.where
        words = line.words[1:]
        if k in ("suppressif", "grayoutif", "disableif"):
            return self.condition(line, self.statement)
        if k in ("inconsistentif", "nosubmitif", "warningif"):
            return self.check(line)
        if k == "subtitle":
            opts, pos, _ = split_options(words, w, {"help"})
            body = struct.pack("<HHB", self.string(pos[0] if pos else None, w), self.string(opts.get("help"), w, True), 0)
            self.emit(Op(OP["SUBTITLE"], body, line.opens))
            if line.opens:
                for child in line.children:
                    self.statement(child)
                self.emit(end())
            return
        if k == "text":
            opts, pos, _ = split_options(words, w, {"help", "two"})
            self.emit(Op(OP["TEXT"], struct.pack("<HHH", self.string(pos[0] if pos else None, w),
                                                 self.string(opts.get("help"), w, True),
                                                 self.string(opts.get("two"), w, True))))
            return
        if k == "label":
            self.emit(Op(OP["GUID"], guid_bytes(TIANO, w) + bytes([0]) + struct.pack("<H", number(words[0], w, 16))))
            return
        if k == "image":
            self.emit(Op(OP["IMAGE"], struct.pack("<H", number(words[0], w, 16))))
            return
        if k == "locked":
            self.emit(Op(OP["LOCKED"]))
            return
        if k == "modal":
            self.emit(Op(OP["MODAL_TAG"]))
            return
        if k == "rule":
            self.emit(Op(OP["RULE"], bytes([self.rules[words[0]]]), True))
            for op in self.expr(line.expr_text[len(words[0]):], w):
                self.emit(op)
            self.emit(end())
            return
        if k == "resetbutton":
            opts, pos, _ = split_options(words, w, {"help", "store"})
            store = STORES.get(opts.get("store", "standard"))
            store = store if store is not None else number(opts.get("store"), w, 16)
            self.emit(Op(OP["RESET_BUTTON"], struct.pack("<HHH", self.string(pos[0] if pos else None, w),
                                                         self.string(opts.get("help"), w, True), store)))
            return
        if k == "ref":
            return self.ref(line)
        self.question(line)

    def ref(self, line):
        w = line.where
        opts, pos, _ = split_options(line.words[1:], w, {"prompt", "help", "name", "question", "formset", "devicepath",
                                                        "id", "flags"})
        if len(pos) != 1:
            raise Error(f"{w}: ref FORM prompt=S help=S ...")
        name = opts.get("name")
        if not name:
            name = f"__ref{len(self.questions)}"
            self.name_question(name, opts.get("id"), w)
        header, _, _ = self.question_header(name, opts, "none", w)
        body = header + struct.pack("<H", number(pos[0], w, 16))
        # Form 0 is a link to no page (a row that only runs its action).
        if "formset" not in opts and "devicepath" not in opts and number(pos[0], w, 16) != 0:
            self.local_refs.append((number(pos[0], w, 16), w))
        if "question" in opts or "formset" in opts or "devicepath" in opts:
            body += struct.pack("<H", self.question_id(opts["question"], w) if "question" in opts else 0)
        if "formset" in opts or "devicepath" in opts:
            body += guid_bytes(opts["formset"], w) if "formset" in opts else bytes(16)
        if "devicepath" in opts:
            body += struct.pack("<H", self.string(opts["devicepath"], w))
        self.emit(Op(OP["REF"], body, line.opens))
        if line.opens:
            for child in line.children:
                self.question_body(child, None)
            self.emit(end())

    def question(self, line):
        k, w = line.words[0], line.where
        allowed = {"id", "prompt", "help", "size", "min", "max", "step", "flags", "display", "containers", "type",
                   "config"}
        opts, pos, flags = split_options(line.words[2:], w, allowed, ("default", "mfg", "multiline", "rtc"))
        name = line.words[1]
        store_word = pos[0] if pos else "none"
        if k in ("date", "time") and store_word == "rtc":
            store_word = "none"
            flags.add("rtc")
        header, store, info = self.question_header(name, opts, store_word, w)
        size = number(opts.get("size", "1"), w)
        if size not in WIDTH_TYPE:
            raise Error(f"{w}: size is 1, 2, 4 or 8")
        q = dict(kind=k, size=size, store=store, info=info, name=name,
                 type=TYPES.get(opts.get("type", "u8"), None))
        if k in ("oneof", "numeric"):
            display = {"": 0x10, "dec": 0x10, "hex": 0x20, "signed": 0x00}[opts.get("display", "")]
            flagbyte = WIDTH_TYPE[size] | display
            lo, hi, step = (number(opts.get(x, "0"), w, 8 * size) for x in ("min", "max", "step"))
            if k == "numeric" and "max" not in opts:
                raise Error(f"{w}: numeric needs max=")
            data = b"".join(v.to_bytes(size, "little") for v in (lo, hi, step))
            op = Op(OP["ONE_OF" if k == "oneof" else "NUMERIC"], header + bytes([flagbyte]) + data,
                    k == "oneof" or line.opens)
        elif k == "checkbox":
            cflags = (1 if "default" in flags else 0) | (2 if "mfg" in flags else 0)
            op = Op(OP["CHECKBOX"], header + bytes([cflags]), line.opens)
        elif k == "password":
            op = Op(OP["PASSWORD"], header + struct.pack("<HH", number(opts.get("min", "0"), w, 16),
                                                         number(opts.get("max"), w, 16)), line.opens)
        elif k == "string":
            op = Op(OP["STRING"], header + bytes([number(opts.get("min", "0"), w, 8), number(opts.get("max"), w, 8),
                                                  1 if "multiline" in flags else 0]), line.opens)
        elif k in ("date", "time"):
            op = Op(OP["DATE" if k == "date" else "TIME"], header + bytes([0x10 if "rtc" in flags else 0]), line.opens)
        elif k == "orderedlist":
            if q["type"] is None:
                raise Error(f"{w}: type is u8, u16, u32 or u64")
            op = Op(OP["ORDERED_LIST"], header + bytes([number(opts.get("containers"), w, 8), 0]), True)
        elif k == "action":
            config = struct.pack("<H", self.string(opts["config"], w)) if "config" in opts else b""
            op = Op(OP["ACTION"], header + config, line.opens)
        elif k == "ref5":
            op = Op(OP["REF"], header, line.opens)
        else:
            raise Error(f"{w}: unknown statement {k}")
        self.emit(op)
        if op.scope:
            for child in line.children:
                self.question_body(child, q)
            self.emit(end())
        elif line.children:
            raise Error(f"{w}: {k} without '{{' has no body")

    def value_bytes(self, q, text, where):
        """(type, bytes) of a default or option value for question q."""
        kind = q["kind"] if q else ""
        if kind == "string":
            return 7, struct.pack("<H", self.string(text, where))
        if kind == "date":
            y, mo, d = (int(x) for x in text.split("-"))
            return 6, struct.pack("<HBB", y, mo, d)
        if kind == "time":
            h, mi, s = (int(x) for x in text.split(":"))
            return 5, bytes([h, mi, s])
        if kind == "checkbox":
            return 4, bytes([number(text, where, 1)])
        if kind == "orderedlist":
            width = 1 << q["type"]
            values = [number(x, where, 8 * width) for x in text.strip("[]").split(",") if x.strip()]
            return 11, b"".join(v.to_bytes(width, "little") for v in values)
        size = q["size"] if q else 1
        return WIDTH_TYPE[size], number(text, where, 8 * size).to_bytes(size, "little")

    def question_body(self, line, q):
        k, w = line.words[0], line.where
        words = line.words[1:]
        if k in ("suppressif", "grayoutif", "disableif"):
            return self.condition(line, lambda child: self.question_body(child, q))
        if k in ("inconsistentif", "nosubmitif", "warningif"):
            return self.check(line)
        if k == "option":
            opts, pos, flags = split_options(words, w, set(), ("default", "mfg"))
            if len(pos) != 2:
                raise Error(f"{w}: option S VALUE [default] [mfg]")
            oflags = (0x10 if "default" in flags else 0) | (0x20 if "mfg" in flags else 0)
            if q and q["kind"] == "orderedlist":
                width = 1 << q["type"]
                vtype, value = q["type"], number(pos[1], w, 8 * width).to_bytes(width, "little")
            else:
                vtype, value = self.value_bytes(q, pos[1], w)
            self.emit(Op(OP["ONE_OF_OPTION"], struct.pack("<HBB", self.string(pos[0], w), oflags, vtype) + value))
            return
        if k == "default":
            store_text = "standard"
            rest = line.expr_text
            m = re.search(r"\s+store=(\w+)\s*$", rest)
            if m:
                store_text = m.group(1)
                rest = rest[:m.start()]
            store = STORES.get(store_text)
            store = store if store is not None else number(store_text, w, 16)
            rest = rest.strip()
            if rest.startswith("expr "):
                self.emit(Op(OP["DEFAULT"], struct.pack("<HB", store, 8), True))
                self.emit(Op(OP["VALUE"], scope=True))
                for op in self.expr(rest[5:], w):
                    self.emit(op)
                self.emit(end())
                self.emit(end())
                return
            if rest.startswith("ref "):
                o, _, _ = split_options(shlex.split(rest[4:]), w, {"form", "formset", "question", "devicepath"})
                value = struct.pack("<HH", number(o.get("question", "0"), w, 16), number(o.get("form", "0"), w, 16))
                value += guid_bytes(o["formset"], w) if "formset" in o else bytes(16)
                value += struct.pack("<H", self.string(o["devicepath"], w) if "devicepath" in o else 0)
                self.emit(Op(OP["DEFAULT"], struct.pack("<HB", store, 12) + value))
                return
            vtype, value = self.value_bytes(q, rest, w)
            self.emit(Op(OP["DEFAULT"], struct.pack("<HB", store, vtype) + value))
            return
        if k == "refresh":
            self.emit(Op(OP["REFRESH"], bytes([number(words[0], w, 8)])))
            return
        if k == "refresh-id":
            self.emit(Op(OP["REFRESH_ID"], guid_bytes(words[0], w)))
            return
        if k == "varstore-device":
            self.emit(Op(OP["VARSTORE_DEVICE"], struct.pack("<H", self.string(words[0], w))))
            return
        if k == "marker":
            if words != ["switch"]:
                raise Error(f"{w}: marker switch")
            self.emit(Op(OP["GUID"], guid_bytes(CHECKBOX_KIND, w)))
            return
        raise Error(f"{w}: {k} does not belong in a question")


def layout(ops):
    """Gives every opcode its offset in the package and returns the package."""
    data = bytearray(4)
    for op in ops:
        op.offset = len(data)
        data += op.bytes()
    if len(data) >= 1 << 24:
        raise Error("the FORMS package is larger than 16 MB")
    struct.pack_into("<I", data, 0, len(data) | (0x02 << 24))
    return bytes(data)


# ---------------------------------------------------------------------------
# The built-in records: what the engine's IFR parser makes of the package
# (engine/forms/ifr_parser.cpp), so that the built-in pages and a parse of
# the published package agree.


def u16(op, at):
    body = op.bytes()
    return struct.unpack_from("<H", body, at)[0] if at + 2 <= len(body) else 0


def u8(op, at):
    body = op.bytes()
    return body[at] if at < len(body) else 0


def scope_end(ops, i):
    """Index of the END that closes ops[i]'s scope (i itself without one)."""
    if not ops[i].scope:
        return i
    depth = 0
    for j in range(i, len(ops)):
        if ops[j].opcode == OP["END"]:
            depth -= 1
            if depth == 0:
                return j
        elif ops[j].scope:
            depth += 1
    raise Error("a scope is left open")


def decode_value(vtype, value, buffer_length):
    widths = {0: 1, 4: 1, 1: 2, 7: 2, 2: 4, 6: 4, 3: 8, 5: 3, 11: buffer_length, 12: 22}
    width = widths.get(vtype, 0)
    if len(value) < width:
        width = 0
    return value[:width]


class Replica:
    def __init__(self, ops, compiler):
        self.ops, self.c = ops, compiler
        self.store_by_id = {v.id: v for v in compiler.varstores.values()}
        self.records = []
        self.pages = []

    def variable(self, vid, info):
        if not vid or vid not in self.store_by_id:
            # No varstore: the form set's "Setup" placeholder, as the parser
            # binds it.
            return dict(store="Setup", kind="placeholder", guid=self.c.formset["guid"], size=0, varstore=0)
        s = self.store_by_id[vid]
        ref = dict(store=s.name, kind=s.kind, guid=s.guid, size=s.size, varstore=s.id)
        if s.kind == "name-value":
            ref["value_name_id"] = info
        return ref

    def form_table(self, first_page):
        ops = self.ops
        forms, order = {}, []
        page = first_page
        current_page = current_form = None
        first_form = None
        for op in ops:
            if op.opcode in (OP["FORM"], OP["FORM_MAP"]):
                fid = u16(op, 2)
                if first_form is None:
                    first_form = fid
                if fid not in forms:
                    forms[fid] = dict(parent=0 if fid == first_form else first_page, page=0)
                forms[fid]["page"] = page
                order.append(fid)
                current_page, current_form = page, fid
                page += 1
            elif op.opcode == OP["REF"] and op.length >= 15 and first_form is not None:
                fid = u16(op, 13)
                if fid in forms:
                    if fid != first_form and fid != current_form:
                        forms[fid]["parent"] = current_page
                else:
                    forms[fid] = dict(parent=current_page, page=0)
        by_page = {first_page + k: fid for k, fid in enumerate(order)}
        for fid in sorted(forms):
            rec = forms[fid]
            if not rec["parent"]:
                continue
            seen = {fid}
            parent = rec["parent"]
            while parent and parent != first_page:
                if parent not in by_page:
                    break
                at = by_page[parent]
                if at in seen:
                    rec["parent"] = first_page
                    break
                seen.add(at)
                parent = forms[at]["parent"]
        self.forms, self.by_page, self.first_form = forms, by_page, first_form

    def page_for_form(self, fid):
        rec = self.forms.get(fid)
        return rec["page"] if rec else 0

    def parent_of(self, page):
        fid = self.by_page.get(page)
        if fid is None:
            return 0
        rec = self.forms[fid]
        return rec["parent"] if rec["page"] == page else 0

    def run(self, first_page=1):
        ops = self.ops
        self.form_table(first_page)
        self.formset_condition = None
        stack = []
        i = 0
        page_index = first_page
        while i < len(ops):
            op = ops[i]
            if op.opcode in (OP["FORM"], OP["FORM_MAP"]):
                self.parse_form(i, page_index)
                page_index += 1
                i = scope_end(ops, i) + 1
                continue
            if op.opcode in (OP["SUPPRESS_IF"], OP["GRAY_OUT_IF"], OP["DISABLE_IF"]) and op.scope:
                if self.formset_condition is None:
                    self.formset_condition = i
            if op.opcode == OP["END"]:
                popped = stack.pop()
                if popped in CONDITIONS:
                    self.formset_condition = None
                if popped == OP["FORM_SET"]:
                    break
            elif op.scope:
                stack.append(op.opcode)
            i += 1

    def parse_form(self, i, page_index):
        op = self.ops[i]
        page = dict(form_id=u16(op, 2), index=page_index, parent=self.parent_of(page_index), flags=0,
                    title=u16(op, 4), controls=[])
        if op.opcode == OP["FORM_MAP"]:
            body = op.bytes()
            for at in range(4, len(body) - 17, 18):
                if body[at + 2:at + 18] == uuid.UUID(STANDARD_FORM).bytes_le:
                    page["title"] = struct.unpack_from("<H", body, at)[0]
                    page["flags"] |= PAGE_STANDARD_MAP
                    break
        self.page = page
        self.pass_(i, scope_end(self.ops, i) + 1, nested=False, first_index=0)
        self.pages.append(page)

    def pass_(self, begin, end_, nested, first_index):
        ops = self.ops
        outermost, cond_depth, counter, locked = None, 0, 0, False
        stack = []
        position = first_index
        i = begin
        while i < end_:
            op = ops[i]
            if op.opcode == OP["END"]:
                popped = stack.pop()
                if popped in CONDITIONS and cond_depth:
                    cond_depth -= 1
                    if cond_depth == 0:
                        outermost = None
                if popped in (OP["FORM"], OP["FORM_MAP"]):
                    return
                i += 1
                position += 1
                continue
            if op.scope:
                stack.append(op.opcode)
            if op.opcode in CONDITIONS and op.scope:
                if not cond_depth:
                    outermost = i
                cond_depth += 1
            if op.opcode == OP["LOCKED"]:
                locked = True
            if op.opcode == OP["MODAL_TAG"]:
                self.page["flags"] |= PAGE_MODAL
            if op.opcode not in RECORD_OPS:
                i += 1
                position += 1
                continue
            condition = self.formset_condition if self.formset_condition is not None and not nested else outermost
            self.record(i, condition, nested, position, counter, locked)
            if not op.scope:
                i += 1
                position += 1
                continue
            empty = ops[i + 1].opcode == OP["END"]
            if op.opcode == OP["SUBTITLE"] and not empty:
                i += 1
                position += 1
                continue
            close = scope_end(ops, i)
            skipped = close - i - 1
            counter = (counter + skipped + 1) & 0xFFFF
            position += skipped + 1
            i = close  # the END is popped normally

    def record(self, i, condition, nested, position, counter, locked):
        ops = self.ops
        op = ops[i]
        opc = op.opcode
        question = opc in QUESTIONS
        check = opc in (OP["NO_SUBMIT_IF"], OP["INCONSISTENT_IF"])
        if opc == OP["RULE"]:
            condition = i + 1
        d = dict(variable=None, value_width=0, std=None, mfg=None, decoded=0, extras=[], flags=USABLE,
                 qflags=0, read_only=False, inconsistent=False, nosubmit=False, refresh=None, map=False,
                 device_path=0)
        close = scope_end(ops, i)
        if question:
            self.details(i, close, condition, nested, d)
        elif op.scope and opc not in (OP["LOCKED"], OP["MODAL_TAG"]):
            for j in range(i + 1, close + 1):
                if ops[j].opcode == OP["VARSTORE_DEVICE"] and not d["device_path"]:
                    d["device_path"] = u16(ops[j], 2)
                if ops[j].opcode in (0x22, 0x2D, 0x2E):
                    d["map"] = True
        if locked:
            d["flags"] |= READ_ONLY_FLAG
        any_default = d["std"] is not None or d["mfg"] is not None or d["extras"]
        width = (d["value_width"] or d["decoded"]) if any_default else 0
        kind = KINDS[opc]
        if opc == OP["CHECKBOX"] and any(o.opcode == OP["GUID"] and o.body[:16] == uuid.UUID(CHECKBOX_KIND).bytes_le
                                         for o in ops[i + 1:close + 1]):
            kind = 31
        rec = dict(kind=kind, page=self.page["index"], var=d["variable"] if question else None,
                   question_id=u16(op, 6) if question else (u8(op, 2) if opc == OP["RULE"] else 0),
                   device_path=d["device_path"], extra_count=len(d["extras"]), target_qid=0, dest=NO_PAGE,
                   flags=d["flags"], help=0, position=position & 0xFFFF, scope_counter=counter, prompt=0,
                   question=None if check else op.offset, width=width)
        statement = opc in (OP["SUBTITLE"], OP["TEXT"], OP["RESET_BUTTON"])
        if opc == OP["REF"]:
            rec["dest"] = self.page_for_form(u16(op, 13)) if op.length >= 15 else NO_PAGE
            if op.length > 16:
                rec["target_qid"] = u16(op, 15)
        if question or (statement and opc != OP["SUBTITLE"]):
            rec["help"] = u16(op, 4)
        if question or statement:
            rec["prompt"] = u16(op, 2)
        rec["second_key"] = rec["question_id"] if question else (u16(op, 2) if check else rec["prompt"])
        if condition is None:
            rec["condition"] = 0
        else:
            target = ops[condition].offset
            rec["condition"] = target - op.offset if rec["question"] is not None else target
        # The defaults: W bytes manufacturing, W standard, then the extras.
        blob = bytearray()
        if width:
            for slot in (d["mfg"], d["std"]):
                value = (slot or b"")[:width]
                blob += value + bytes(width - len(value))
            for store, value in d["extras"]:
                value = value[:width]
                blob += struct.pack("<H", store) + value + bytes(width - len(value))
        rec["defaults"] = bytes(blob)
        if kind and op.scope and (self.page["flags"] & PAGE_STANDARD_MAP) and d["map"]:
            nonempty_subtitle = opc == OP["SUBTITLE"] and ops[i + 1].opcode != OP["END"]
            if not nonempty_subtitle:
                rec["flags"] |= MAP_FLAG
        self.page["controls"].append(rec)
        if op.scope and (d["inconsistent"] or d["nosubmit"]):
            if d["inconsistent"]:
                self.pass_(i + 1, close, True, position + 1)
            if d["nosubmit"]:
                self.pass_(i + 1, close, True, position + 1)

    def details(self, i, close, condition, nested, d):
        ops = self.ops
        op = ops[i]
        opc = op.opcode
        refresh = None
        if opc in (OP["ONE_OF"], OP["NUMERIC"], OP["CHECKBOX"], OP["PASSWORD"], OP["STRING"], OP["DATE"], OP["TIME"],
                   OP["ORDERED_LIST"], OP["ACTION"], OP["REF"]):
            d["variable"] = self.variable(u16(op, 8), u16(op, 10))
            d["qflags"] = u8(op, 12)
        if opc in (OP["ONE_OF"], OP["NUMERIC"]):
            d["value_width"] = 1 << (u8(op, 13) & 3)
        elif opc == OP["CHECKBOX"]:
            f = u8(op, 13)
            if f & 1:
                d["std"] = b"\1"
            if f & 2:
                d["mfg"] = b"\1"
            if f & 3:
                d["decoded"] = 1
            d["value_width"] = 1
        elif opc in (OP["DATE"], OP["TIME"]):
            if u8(op, 13) & 0x30 == 0x10:
                refresh = 5
        elif opc == OP["ORDERED_LIST"]:
            width = 1
            for j in range(i + 1, close):
                if ops[j].opcode == OP["ONE_OF_OPTION"]:
                    width = {1: 2, 2: 4, 3: 8}.get(u8(ops[j], 5), 1)
                    break
            d["value_width"] = width * u8(op, 13)
        elif opc == OP["ACTION"]:
            if condition is not None and ops[condition].opcode == OP["SUPPRESS_IF"] and \
                    self.suppress_value(condition, i) == 11:
                refresh = 1
        for j in range(i + 1, close + 1):
            o = ops[j]
            if o.opcode == OP["ONE_OF_OPTION"]:
                f = u8(o, 4)
                if f & 0x30:
                    value = decode_value(u8(o, 5), o.bytes()[6:], 0)
                    if value:
                        if f & 0x10:
                            d["std"] = value
                        if f & 0x20:
                            d["mfg"] = value
                        d["decoded"] = max(d["decoded"], len(value))
            elif o.opcode == OP["LOCKED"]:
                d["read_only"] = True
            elif o.opcode == OP["INCONSISTENT_IF"] and not nested:
                d["inconsistent"] = True
            elif o.opcode == OP["NO_SUBMIT_IF"] and not nested:
                d["nosubmit"] = True
            elif o.opcode == OP["REFRESH"]:
                interval = u8(o, 2)
                refresh = 255 if interval >= 52 else interval * 5
            elif o.opcode == OP["DEFAULT"]:
                self.default(j, d)
            elif o.opcode == OP["REFRESH_ID"]:
                d["flags"] |= REFRESH_ID_FLAG
            elif o.opcode == OP["VARSTORE_DEVICE"]:
                if not d["device_path"]:
                    d["device_path"] = u16(o, 2)
            elif o.opcode in (0x22, 0x2D, 0x2E):
                d["map"] = True
        if refresh is not None:
            d["flags"] = (d["flags"] & ~0xFF00) | (refresh << 8)
        d["flags"] &= ~(READ_ONLY_FLAG | INTERACTIVE_FLAG | RESET_FLAG)
        if d["qflags"] & 0x01 or d["read_only"]:
            d["flags"] |= READ_ONLY_FLAG
        if d["qflags"] & 0x04:
            d["flags"] |= INTERACTIVE_FLAG
        if d["qflags"] & 0x10:
            d["flags"] |= RESET_FLAG

    def suppress_value(self, start, position):
        ops = self.ops
        open_ = []
        depth = 0
        for j in range(start, position):
            o = ops[j]
            if o.opcode == OP["END"]:
                if open_ and open_[-1][1] == depth:
                    open_.pop()
                depth -= 1
                if depth == 0:
                    return 0xFFFF
            else:
                if o.opcode == OP["SUPPRESS_IF"] and o.scope:
                    open_.append((j, depth + 1))
                if o.scope:
                    depth += 1
        if not open_:
            return 0xFFFF
        k = open_[-1][0]
        for j in range(k, scope_end(ops, k) + 1):
            if ops[j].opcode == OP["EQ_ID_VAL"]:
                return u16(ops[j], 4)
        return 0xFFFF

    def default(self, j, d):
        ops = self.ops
        o = ops[j]
        store, vtype = u16(o, 2), u8(o, 4)
        value = b""
        if o.scope and vtype > 11:
            d["flags"] |= EXPRESSION_DEFAULT
        else:
            value = decode_value(vtype, o.bytes()[5:], max(o.length - 5, 0))
            if not value and o.scope:
                nxt, const = ops[j + 1], ops[j + 2] if j + 2 < len(ops) else None
                widths = {OP["UINT8"]: 1, OP["UINT16"]: 2, OP["UINT32"]: 4, OP["UINT64"]: 8}
                if nxt.opcode == OP["VALUE"] and const is not None and const.opcode in widths:
                    value = const.body[:widths[const.opcode]]
                else:
                    d["flags"] |= EXPRESSION_DEFAULT
            elif not value and vtype == 8:
                d["flags"] |= EXPRESSION_DEFAULT
            if value:
                if store == 0:
                    d["std"] = value
                elif store == 1:
                    d["mfg"] = value
                d["decoded"] = max(d["decoded"], len(value))
        if len(d["extras"]) >= 255:
            raise Error("a question with more than 255 defaults")
        d["extras"].append((store, value))


# ---------------------------------------------------------------------------
# Outputs


def tables_json(compiler, package, replica):
    fs = compiler.formset
    cls = sub = 0
    for op in compiler.ops:
        if op.opcode == OP["GUID"] and op.body[:16] == uuid.UUID(TIANO).bytes_le:
            if op.body[16] == 3:
                cls = struct.unpack_from("<H", op.body, 17)[0]
            elif op.body[16] == 4:
                sub = struct.unpack_from("<H", op.body, 17)[0]
                break
    pages = []
    for p in replica.pages:
        controls = []
        for r in p["controls"]:
            r = dict(r)
            r["defaults"] = r["defaults"].hex()
            controls.append(r)
        pages.append(dict(form_id=p["form_id"], index=p["index"], parent=p["parent"], flags=p["flags"],
                          title=p["title"], controls=controls))
    varstores = [dict(name=v.name, kind=v.kind, id=v.id, guid=v.guid, size=v.size, attributes=v.attributes)
                 for v in compiler.varstores.values()]
    return dict(formset=dict(guid=fs["guid"], title=fs["title"], help=fs["help"], **{"class": cls}, subclass=sub,
                             package_length=len(package), crc32=zlib.crc32(package) & 0xFFFFFFFF),
                varstores=varstores, pages=pages)


# ---------------------------------------------------------------------------
# The varstores and their standard defaults, for a setup driver that serves
# the stores from NVRAM and creates missing variables (the QEMU launcher's
# stand-in): what the emulated board's forms driver reads from the same
# package (platform/emu/hii/forms_driver.cpp), so that both boards start
# from the same values.

BUFFER_ATTRIBUTES = 0x3  # a buffer store's variable: non-volatile, boot-service access
VALUE_WIDTHS = {0: 1, 4: 1, 1: 2, 7: 2, 2: 4, 6: 4, 3: 8, 5: 3, 12: 22}


def fold_expression(codes, read):
    """The value of an expression (its opcodes' bytes, postfix, as inside
    a VALUE scope) with question references read through read(question
    id) (None: not known). None when an opcode is not one a build can
    evaluate, a reference is not known, or it divides by zero. Numbers are
    64-bit and wrap, as the browser's are."""
    mask = (1 << 64) - 1
    binary = {OP["ADD"]: lambda a, b: (a + b) & mask, OP["SUBTRACT"]: lambda a, b: (a - b) & mask,
              OP["MULTIPLY"]: lambda a, b: (a * b) & mask, OP["DIVIDE"]: lambda a, b: a // b if b else None,
              OP["MODULO"]: lambda a, b: a % b if b else None, OP["BITWISE_AND"]: lambda a, b: a & b,
              OP["BITWISE_OR"]: lambda a, b: a | b, OP["AND"]: lambda a, b: int(bool(a) and bool(b)),
              OP["OR"]: lambda a, b: int(bool(a) or bool(b)), OP["EQUAL"]: lambda a, b: int(a == b),
              OP["NOT_EQUAL"]: lambda a, b: int(a != b), OP["GREATER_THAN"]: lambda a, b: int(a > b),
              OP["GREATER_EQUAL"]: lambda a, b: int(a >= b), OP["LESS_THAN"]: lambda a, b: int(a < b),
              OP["LESS_EQUAL"]: lambda a, b: int(a <= b)}
    constants = {OP["TRUE"]: 1, OP["ONE"]: 1, OP["FALSE"]: 0, OP["ZERO"]: 0, OP["ONES"]: mask}
    stack = []
    for b in codes:
        code = b[0]
        if OP["UINT8"] <= code <= OP["UINT64"]:
            w = 1 << (code - OP["UINT8"])
            if len(b) < 2 + w:
                return None
            stack.append(int.from_bytes(b[2:2 + w], "little"))
        elif code in constants:
            stack.append(constants[code])
        elif code in (OP["QUESTION_REF1"], OP["EQ_ID_VAL"]) and len(b) >= 4:
            v = read(struct.unpack_from("<H", b, 2)[0])
            if v is None:
                return None
            if code == OP["EQ_ID_VAL"]:
                if len(b) < 6:
                    return None
                v = int(v == struct.unpack_from("<H", b, 4)[0])
            stack.append(v)
        elif code in (OP["NOT"], OP["BITWISE_NOT"]) and stack:
            a = stack.pop()
            stack.append(int(not a) if code == OP["NOT"] else ~a & mask)
        elif code in binary and len(stack) >= 2:
            right, left = stack.pop(), stack.pop()
            v = binary[code](left, right)
            if v is None:
                return None
            stack.append(v)
        else:
            return None
    return stack[0] if len(stack) == 1 else None


def store_defaults(ops, text_of):
    """The stores in declaration order: dicts with kind (buffer, efi,
    name-value), id, guid (16 bytes), name, attributes, size, defaults
    (bytes) and names (name/value entries: name, width, value). text_of
    gives a string id's English text.

    A standard default given by an expression is folded in when it can be:
    its references read the other questions' defaults (so "DRAM voltage
    x 3 / 4" starts from the DRAM voltage's default), as the browser's
    Load Defaults computes it. What cannot be folded stays zero."""
    stores, by_id = [], {}
    current, element_width, pending_expr = None, 0, False
    # The question being read's default expression: its opcodes, and the
    # scope depth inside its VALUE (None: not inside one).
    expr_codes, expr_depth = None, None
    questions = {}  # question id -> (store, offset, width) in a buffer store
    folds = []  # (store, offset, width, opcodes) of the expression defaults

    def finish():
        nonlocal current, element_width, pending_expr, expr_codes
        q, current = current, None
        width = q["width"] * ((element_width or 1) if q["opcode"] == OP["ORDERED_LIST"] else 1)
        element_width, pending_expr = 0, False
        codes, expr_codes = expr_codes, None
        s = by_id.get(q["store"])
        if not s or not width:
            return
        value = (q["value"] + bytes(width))[:width]
        if s["kind"] == "name-value":
            name = text_of(q["info"])
            if not name:
                return
            for n in s["names"]:
                if n["name"] == name:
                    if q["has_default"]:
                        n["value"] = value
                    return
            s["names"].append(dict(name=name, width=width, value=value))
            return
        if q["info"] + width > s["size"]:
            return
        if q["id"]:
            questions[q["id"]] = (s, q["info"], width)
        if q["has_default"]:
            d = s["defaults"]
            d[q["info"]:q["info"] + width] = value
        elif codes:
            folds.append((s, q["info"], width, codes))

    depth = 0
    for op in ops:
        b = op.bytes()
        code, n = b[0], len(b)
        scope_depth = depth + (1 if op.scope else 0)
        if code == OP["VARSTORE"] and n >= 22:
            size = struct.unpack_from("<H", b, 20)[0]
            s = dict(kind="buffer", id=struct.unpack_from("<H", b, 18)[0], guid=b[2:18],
                     name=b[22:].split(b"\0")[0].decode("ascii"), attributes=BUFFER_ATTRIBUTES, size=size,
                     defaults=bytearray(size), names=[])
        elif code == OP["VARSTORE_EFI"] and n >= 26:
            size = struct.unpack_from("<H", b, 24)[0]
            s = dict(kind="efi", id=struct.unpack_from("<H", b, 2)[0], guid=b[4:20],
                     name=b[26:].split(b"\0")[0].decode("ascii"), attributes=struct.unpack_from("<I", b, 20)[0],
                     size=size, defaults=bytearray(size), names=[])
        elif code == OP["VARSTORE_NAME_VALUE"] and n >= 20:
            s = dict(kind="name-value", id=struct.unpack_from("<H", b, 2)[0], guid=b[4:20], name="",
                     attributes=BUFFER_ATTRIBUTES, size=0, defaults=bytearray(), names=[])
        else:
            s = None
        if s:
            stores.append(s)
            by_id.setdefault(s["id"], s)
        elif current is None and n >= 13 and code in QUESTIONS:
            width = 0
            if code in (OP["ONE_OF"], OP["NUMERIC"]) and n >= 14:
                width = 1 << (b[13] & 3)
            elif code == OP["CHECKBOX"]:
                width = 1
            elif code == OP["STRING"] and n >= 15:
                width = b[14] * 2
            elif code == OP["PASSWORD"] and n >= 17:
                width = struct.unpack_from("<H", b, 15)[0] * 2
            elif code == OP["DATE"]:
                width = 4
            elif code == OP["TIME"]:
                width = 3
            elif code == OP["ORDERED_LIST"] and n >= 14:
                width = b[13]
            elif code == OP["REF"] and n == 13:
                width = 22
            if width:
                current = dict(opcode=code, id=struct.unpack_from("<H", b, 6)[0],
                               store=struct.unpack_from("<H", b, 8)[0], info=struct.unpack_from("<H", b, 10)[0],
                               width=width, value=b"", has_default=False, depth=scope_depth)
                if code == OP["CHECKBOX"] and n >= 14 and b[13] & 0x01:
                    current["value"], current["has_default"] = b"\x01", True
                if not op.scope:
                    finish()
        elif current is not None and expr_depth is not None:
            # Inside the default's VALUE: its expression, up to the END
            # that closes the VALUE.
            if code == OP["END"] and depth == expr_depth:
                expr_depth = None
            elif not expr_codes and OP["UINT8"] <= code <= OP["UINT64"] and 2 + (1 << (code - OP["UINT8"])) <= n:
                # A constant first is the default, as the engine's parser
                # takes it.
                current["value"], current["has_default"] = b[2:2 + (1 << (code - OP["UINT8"]))], True
                expr_codes.append(b)
            else:
                expr_codes.append(b)
        elif current is not None:
            if code == OP["ONE_OF_OPTION"] and n >= 6:
                w = VALUE_WIDTHS.get(b[5], 0)
                if current["opcode"] == OP["ORDERED_LIST"] and not element_width:
                    element_width = w or 1
                if b[4] & 0x10 and w and 6 + w <= n:
                    current["value"], current["has_default"] = b[6:6 + w], True
            elif code == OP["DEFAULT"] and n >= 5 and struct.unpack_from("<H", b, 2)[0] == 0:
                w = n - 5 if b[4] == 11 else VALUE_WIDTHS.get(b[4], 0)
                if w and 5 + w <= n:
                    if b[4] == 7 and current["opcode"] == OP["STRING"]:
                        current["value"] = text_of(struct.unpack_from("<H", b, 5)[0]).encode("utf-16-le")
                    else:
                        current["value"] = b[5:5 + w]
                    current["has_default"] = True
                else:
                    pending_expr = True  # a constant VALUE expression may follow
            elif pending_expr and code == OP["VALUE"] and op.scope and expr_codes is None:
                expr_codes, expr_depth = [], scope_depth
                pending_expr = False
            elif code != OP["VALUE"]:
                pending_expr = False
        if code == OP["END"]:
            if current is not None and current["depth"] == depth:
                finish()
            depth -= 1
        elif op.scope:
            depth += 1
    # Expressions of expressions: as many rounds as it takes.
    folded = set()
    waiting = {(id(s), offset) for s, offset, _, _ in folds}
    for _ in range(len(folds)):
        progress = False
        for k, (s, offset, width, codes) in enumerate(folds):
            if k in folded:
                continue

            def read(qid):
                if qid not in questions:
                    return None
                rs, roff, rwidth = questions[qid]
                if (id(rs), roff) in waiting:
                    return None
                return int.from_bytes(rs["defaults"][roff:roff + rwidth], "little")

            v = fold_expression(codes, read)
            if v is None:
                continue
            s["defaults"][offset:offset + width] = (v & ((1 << (8 * width)) - 1)).to_bytes(width, "little")
            folded.add(k)
            waiting.discard((id(s), offset))
            progress = True
        if not progress:
            break
    return stores


def stores_cpp(symbol, stores):
    """The stores as C++ data of platform/standins/board_forms.h."""
    kinds = {"buffer": "kBoardStoreBuffer", "efi": "kBoardStoreEfi", "name-value": "kBoardStoreNameValue"}

    def array(name, data):
        return f"const UINT8 {name}[] = {{{', '.join('0x%02x' % v for v in data)}}};" if data else \
            f"const UINT8 {name}[1] = {{}};"

    def guid(b):
        d1, d2, d3 = struct.unpack_from("<IHH", b, 0)
        return "{0x%08X, 0x%04X, 0x%04X, {%s}}" % (d1, d2, d3, ", ".join("0x%02X" % v for v in b[8:16]))

    def text(t):
        if not all(32 <= ord(c) < 127 and c not in '"\\' for c in t):
            raise Error(f"store or entry name {t!r}: only plain ASCII is written")
        return f'u"{t}"'

    out = ["// Generated by tools/forms/fc.py. Do not edit.", '#include "platform/standins/board_forms.h"', "",
           "namespace {", ""]
    rows = []
    for i, s in enumerate(stores):
        out.append(array(f"kDefaults{i}", s["defaults"]))
        names = "nullptr"
        if s["names"]:
            for k, n in enumerate(s["names"]):
                out.append(array(f"kValue{i}_{k}", n["value"]))
            out.append(f"const BoardFormsName kNames{i}[] = {{")
            out += [f"    {{{text(n['name'])}, {n['width']}, kValue{i}_{k}}}," for k, n in enumerate(s["names"])]
            out.append("};")
            names = f"kNames{i}"
        rows.append(f"    {{{kinds[s['kind']]}, {s['id']}, {guid(s['guid'])}, {text(s['name'])}, 0x{s['attributes']:X}, "
                    f"{s['size']}, kDefaults{i}, {names}, {len(s['names'])}}},")
    out += ["", "}  // namespace", "", f"extern const BoardFormsStore {symbol}[] = {{"] + rows + ["};",
            f"extern const UINTN {symbol}Count = {len(stores)};", ""]
    return "\n".join(out)


def listing_text(tables, names):
    by_id = {v: k for k, v in names.items()}
    lines = [f"form set {tables['formset']['guid']} class {tables['formset']['class']} "
             f"subclass {tables['formset']['subclass']}: {len(tables['pages'])} forms, "
             f"{tables['formset']['package_length']} bytes"]
    for p in tables["pages"]:
        lines.append(f"page {p['index']:3} form {p['form_id']:5} parent {p['parent']:3} "
                     f"{by_id.get(p['title'], p['title'])}: {len(p['controls'])} controls")
        for c in p["controls"]:
            var = c["var"]
            where = "" if not var else f" {var['store']}" + (f"[{c['question']}]" if False else "")
            lines.append(f"    kind {c['kind']:2} id {c['question_id']:#06x} {by_id.get(c['prompt'], '-')}{where}")
    return "\n".join(lines) + "\n"


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("source")
    ap.add_argument("--strings", required=True, help="folder with ids.txt and LANG.txt")
    ap.add_argument("--hii")
    ap.add_argument("--tables")
    ap.add_argument("--cpp")
    ap.add_argument("--symbol", default="kBoardFormsPackageList")
    ap.add_argument("--stores", help="the varstores and their standard defaults as a C++ source")
    ap.add_argument("--stores-symbol", default="kBoardFormsStores")
    ap.add_argument("--listing")
    ap.add_argument("--depfile")
    ap.add_argument("--target", help="the output the depfile names")
    ap.add_argument("--languages", default=",".join(strc.LANGUAGES),
                    help="the languages to package, English first (default: all nine); "
                         "an add-in driver's forms may have English alone")
    a = ap.parse_args(argv)
    try:
        guid, names = strc.parse_ids(os.path.join(a.strings, "ids.txt"))
        with open(a.source, encoding="utf-8") as f:
            text = f.read()
        compiler = Compiler(names)
        ops = compiler.compile(read_source(text, os.path.basename(a.source)))
        package = layout(ops)
        replica = Replica(ops, compiler)
        replica.run()
        string_packages, english, inputs = [], None, [a.source, os.path.join(a.strings, "ids.txt")]
        # Texts every language shares (names, values, units).
        common_path = os.path.join(a.strings, "common.txt")
        common = {}
        if os.path.exists(common_path):
            inputs.append(common_path)
            common = strc.parse_language(common_path, names)
        languages = [lang for lang in a.languages.split(",") if lang]
        unknown = [lang for lang in languages if lang not in strc.LANGUAGES]
        if unknown or not languages or languages[0] != "en-US":
            raise Error("--languages: en-US first, then any of " + ", ".join(strc.LANGUAGES[1:]))
        for lang in languages:
            path = os.path.join(a.strings, lang + ".txt")
            inputs.append(path)
            if not os.path.exists(path):
                raise Error(f"{path}: missing")
            texts = strc.parse_language(path, names)
            if lang == "en-US":
                missing = sorted(set(names) - set(texts) - set(common), key=lambda k: names[k])
                if missing:
                    raise Error(f"{path}: no English text for " + ", ".join(missing))
                english = texts
            else:
                for warning in strc.check_translation(path, english, texts, names):
                    print(f"fc: warning: {warning}", file=sys.stderr)
            string_packages.append(strc.string_package(lang, {**common, **texts}, names))
        english = {**common, **english}
        package_list = strc.package_list(guid, [package] + string_packages)
        # A name/value entry is named by its name string's text.
        by_id = {v: k for k, v in names.items()}
        for page in replica.pages:
            for c in page["controls"]:
                if c["var"] and c["var"]["kind"] == "name-value":
                    c["var"]["value_name"] = english[by_id[c["var"]["value_name_id"]]]
        tables = tables_json(compiler, package, replica)
        if a.hii:
            strc.write_if_changed(a.hii, package_list)
        if a.tables:
            strc.write_if_changed(a.tables, json.dumps(tables, indent=1, sort_keys=True) + "\n")
        if a.cpp:
            strc.write_if_changed(a.cpp, strc.cpp_text(a.symbol, package_list).replace("strc.py", "fc.py"))
        if a.stores:
            strc.write_if_changed(a.stores, stores_cpp(a.stores_symbol, store_defaults(
                ops, lambda sid: english.get(by_id.get(sid), ""))))
        if a.listing:
            strc.write_if_changed(a.listing, listing_text(tables, names))
        if a.depfile:
            target = a.target or a.hii or a.tables or a.cpp
            strc.write_if_changed(a.depfile, target.replace(" ", "\\ ") + ": " +
                                  " ".join(os.path.abspath(p).replace(" ", "\\ ") for p in inputs) + "\n")
    except (Error, strc.Error, OSError) as e:
        print(f"fc: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
