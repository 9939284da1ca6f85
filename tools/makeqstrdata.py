#!/usr/bin/env python3
"""Generate the interned-string pools.

The static pool has a fixed order (precompiled files and the special-method
tables depend on its numbers). The main pool holds every other name the sources
use, sorted by bytes. A source names a qstr as VT_QSTR_<text>; texts that are
not identifiers are listed in py/qstrdefs.h as Q(<text>) lines.

Outputs:
  qstrdefs.generated.h  the enum of VT_QSTR_ numbers
  qstrdata.generated.h  QDEF(pool, hash, len, "text") rows (32-bit hashes) for py/qstr.cpp
"""
import argparse
import os
import re
import sys

from genutil import c_string, read_sources, write_if_changed

STATIC_POOL = [
    "", "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__", "__class__",
    "__delitem__", "__enter__", "__exit__", "__getattr__", "__getitem__", "__hash__",
    "__init__", "__int__", "__iter__", "__len__", "__main__", "__module__", "__name__",
    "__new__", "__next__", "__qualname__", "__repr__", "__setitem__", "__str__",
    "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "EOFError",
    "Ellipsis", "Exception", "GeneratorExit", "ImportError", "IndentationError",
    "IndexError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError",
    "NameError", "NoneType", "NotImplementedError", "OSError", "OverflowError",
    "RuntimeError", "StopIteration", "SyntaxError", "SystemExit", "TypeError",
    "ValueError", "ZeroDivisionError", "abs", "all", "any", "append", "args", "bool",
    "builtins", "bytearray", "bytecode", "bytes", "callable", "chr", "classmethod",
    "clear", "close", "const", "copy", "count", "dict", "dir", "divmod", "end",
    "endswith", "eval", "exec", "extend", "find", "format", "from_bytes", "get",
    "getattr", "globals", "hasattr", "hash", "id", "index", "insert", "int", "isalpha",
    "isdigit", "isinstance", "islower", "isspace", "issubclass", "isupper", "items",
    "iter", "join", "key", "keys", "len", "list", "little", "locals", "lower", "lstrip",
    "main", "map", "vantic", "next", "object", "open", "ord", "pop", "popitem", "pow",
    "print", "range", "read", "readinto", "readline", "remove", "replace", "repr",
    "reverse", "rfind", "rindex", "round", "rsplit", "rstrip", "self", "send", "sep",
    "set", "setattr", "setdefault", "sort", "sorted", "split", "start", "startswith",
    "staticmethod", "step", "stop", "str", "strip", "sum", "super", "throw",
    "to_bytes", "tuple", "type", "update", "upper", "utf-8", "value", "values",
    "write", "zip", "<dictcomp>", "<genexpr>", "<lambda>", "<listcomp>", "<setcomp>",
    "__abs__", "__add__", "__and__", "__bool__", "__complex__", "__contains__",
    "__delete__", "__divmod__", "__eq__", "__float__", "__floordiv__", "__ge__",
    "__get__", "__gt__", "__iadd__", "__invert__", "__isub__", "__le__", "__lshift__",
    "__lt__", "__matmul__", "__mod__", "__mul__", "__ne__", "__neg__", "__or__",
    "__pos__", "__pow__", "__radd__", "__rand__", "__rfloordiv__", "__rlshift__",
    "__rmatmul__", "__rmod__", "__rmul__", "__ror__", "__rpow__", "__rrshift__",
    "__rshift__", "__rsub__", "__rtruediv__", "__rxor__", "__set__", "__sub__",
    "__truediv__", "__xor__",
]
assert len(STATIC_POOL) == 216, len(STATIC_POOL)  # plus entry 0, "no name"

# Escapes that turn a text into the suffix of its VT_QSTR_ name.
CHAR_NAMES = {
    " ": "space", "!": "bang", '"': "dquote", "#": "hash", "$": "dollar", "%": "percent",
    "&": "amp", "'": "squot", "(": "paren_open", ")": "paren_close", "*": "star",
    "+": "plus", ",": "comma", "-": "dash", ".": "dot", "/": "slash", ":": "colon",
    ";": "semicolon", "<": "lt", "=": "equal", ">": "gt", "?": "question", "@": "at",
    "[": "bracket_open", "\\": "backslash", "]": "bracket_close", "^": "caret",
    "{": "brace_open", "|": "pipe", "}": "brace_close", "~": "tilde",
}


def ident_of(text):
    if re.fullmatch(r"[A-Za-z0-9_]*", text):
        return text
    out = []
    for ch in text:
        if ch.isalnum() and ch.isascii() or ch == "_":
            out.append(ch)
        elif ch in CHAR_NAMES:
            out.append("_" + CHAR_NAMES[ch] + "_")
        else:
            out.append("_0x%02x_" % ord(ch))
    return "".join(out)


def compute_hash(data):
    h = 5381
    for c in data:
        h = ((h * 33) ^ c) & 0xFFFFFFFF
    return h or 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qstrdefs", action="append", default=[], help="files with Q(text) lines")
    ap.add_argument("--outdir", required=True)
    ap.add_argument("--sources-file", help="file listing the sources to scan, one per line")
    ap.add_argument("sources", nargs="*")
    args = ap.parse_args()

    sources = read_sources(args)

    explicit = {}  # ident -> text, for texts that are not identifiers
    for path in args.qstrdefs:
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = re.match(r"^Q\((.*)\)\s*$", line)
                if m:
                    text = m.group(1).encode().decode("unicode_escape") if "\\" in m.group(1) else m.group(1)
                    explicit[ident_of(text)] = text
    for text in STATIC_POOL:
        explicit.setdefault(ident_of(text), text)

    used = set()
    pat = re.compile(r"\bVT_QSTR_([A-Za-z0-9_]*)")
    for path in sources:
        with open(path, encoding="utf-8", errors="replace") as f:
            for m in pat.finditer(f.read()):
                ident = m.group(1)
                if ident == "NULL" or ident == "number_of":
                    continue
                used.add(explicit.get(ident, ident))
    for text in explicit.values():
        used.add(text)

    static_set = set(STATIC_POOL)
    main_pool = sorted((t for t in used if t not in static_set), key=lambda t: t.encode())
    for t in main_pool:
        if len(t.encode()) > 255:
            sys.exit("qstr too long: %r" % t)

    enum_lines = ["// Generated by tools/makeqstrdata.py; do not edit.", "#pragma once", "",
                  "enum : qstr_short_t {", "    VT_QSTR_NULL,"]
    data_lines = ["// Generated by tools/makeqstrdata.py; do not edit.",
                  "// QDEF(pool, hash, len, text): pool 0 is the static pool, 1 the main pool.",
                  'QDEF(0, 0, 0, "")']
    for text in STATIC_POOL:
        enum_lines.append("    VT_QSTR_%s," % ident_of(text))
        b = text.encode()
        data_lines.append("QDEF(0, 0x%08xu, %d, %s)" % (compute_hash(b), len(b), c_string(b)))
    for text in main_pool:
        enum_lines.append("    VT_QSTR_%s," % ident_of(text))
        b = text.encode()
        data_lines.append("QDEF(1, 0x%08xu, %d, %s)" % (compute_hash(b), len(b), c_string(b)))
    enum_lines.append("    VT_QSTRnumber_of,")
    enum_lines.append("};")
    enum_lines.append("")
    enum_lines.append("#define VT_STATIC_QSTR_POOL_LEN %d" % (len(STATIC_POOL) + 1))
    enum_lines.append("#define VT_MAIN_QSTR_POOL_LEN %d" % len(main_pool))
    enum_lines.append("")

    os.makedirs(args.outdir, exist_ok=True)
    write_if_changed(os.path.join(args.outdir, "qstrdefs.generated.h"), "\n".join(enum_lines))
    write_if_changed(os.path.join(args.outdir, "qstrdata.generated.h"), "\n".join(data_lines) + "\n")


if __name__ == "__main__":
    main()
