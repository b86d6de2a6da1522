#!/usr/bin/env python3
"""Turns option_keys.tsv into the C++ key table of the option reader.

Usage: gen_option_table.py option_keys.tsv option_table.cpp
"""
import re
import sys

FIELD = re.compile(r"^(=|-|[A-Za-z_][A-Za-z0-9_]*(\.(lo|hi))?)$")
RULE = re.compile(r"^(-|[A-Z][A-Za-z0-9]*)$")


def fail(line_no, message):
    sys.exit(f"option_keys.tsv:{line_no}: {message}")


def write_if_changed(path, text):
    """Writes text to path unless the file already holds it, so that what
    includes or compiles the output is not rebuilt for nothing."""
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rows = []
    keys = set()
    with open(sys.argv[1], encoding="utf-8") as tsv:
        for line_no, line in enumerate(tsv, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 4:
                fail(line_no, "expected 4 tab-separated columns")
            key, field, default, rule = cols
            if not re.match(r"^Q7[A-Za-z0-9_]+$", key):
                fail(line_no, f"bad key {key!r}")
            if key in keys:
                fail(line_no, f"duplicate key {key}")
            keys.add(key)
            if not FIELD.match(field):
                fail(line_no, f"bad field {field!r}")
            if not RULE.match(rule):
                fail(line_no, f"bad rule {rule!r}")
            try:
                value = int(default, 0)
            except ValueError:
                fail(line_no, f"bad default {default!r}")
            if not 0 <= value <= 0xFFFFFFFF:
                fail(line_no, f"default {default} out of 32 bits")
            rows.append((key, field, value, rule))

    out = []
    out.append("// Generated from platform/data/option_keys.tsv by gen_option_table.py.")
    out.append("#include <cstddef>\n")
    out.append('#include "platform/options.h"\n')
    out.append("const OptionKeyRow kOptionKeyTable[] = {")
    checks = []
    previous = None
    for key, field, value, rule in rows:
        if field == "-":
            offset = "kOptionNoWord"
        else:
            member = key if field == "=" else field.split(".")[0]
            half = " + 4" if field.endswith(".hi") else ""
            offset = f"uint32_t(offsetof(HwOptionBlock, {member})){half}"
            if field == "=":
                checks.append(f"static_assert(sizeof(HwOptionBlock::{member}) == 4);")
            elif "." in field:
                checks.append(f"static_assert(sizeof(HwOptionBlock::{member}) == 8);")
            if previous is not None and previous != member:
                checks.append(
                    f"static_assert(offsetof(HwOptionBlock, {member}) > "
                    f"offsetof(HwOptionBlock, {previous}));")
            previous = member
        enum = "kNone" if rule == "-" else "k" + rule
        out.append(f'    {{"{key}", {offset}, 0x{value:X}u, OptionRule::{enum}}},')
    out.append("};")
    out.append(f"const uint32_t kOptionKeyCount = {len(rows)};\n")
    out.append("// The block's words follow the table's order.")
    out.extend(dict.fromkeys(checks))
    out.append("")
    write_if_changed(sys.argv[2], "\n".join(out))


if __name__ == "__main__":
    main()
