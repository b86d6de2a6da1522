#!/usr/bin/env python3
"""Writes the three extension tables and their row constants from
gl/data/extensions.tsv: gl_gen/extension_tables.h and extension_tables.cpp."""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'api', 'gen'))
from glregistry import write_if_changed  # noqa: E402

TABLES = [('GL', '__glExtensionsGL', 'kExtGL_'), ('ES2', '__glExtensionsES2', 'kExtES2_'),
          ('ES1', '__glExtensionsES1', 'kExtES1_')]


def read(path):
    rows = {t: [] for t, _, _ in TABLES}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            table, row, name, listed, enabled = line.split('\t')
            rows[table].append((int(row), name, int(listed), int(enabled)))
    for t, lst in rows.items():
        for i, (row, *_rest) in enumerate(lst):
            if row != i:
                raise SystemExit(f'{path}: table {t} row {row} out of order (expected {i})')
    return rows


def ident(prefix, name, row, seen):
    base = prefix + re.sub(r'[^A-Za-z0-9_]', '_', name.strip())
    if base in seen:
        base = f'{base}_{row}'
    seen.add(base)
    return base


def cstr(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--table', required=True)
    ap.add_argument('--out', required=True)
    a = ap.parse_args()
    rows = read(a.table)
    os.makedirs(a.out, exist_ok=True)
    h = ['// Generated from gl/data/extensions.tsv; do not edit.', '#pragma once', '',
         '#include <cstdint>', '']
    for t, var, prefix in TABLES:
        seen = set()
        h.append(f'// Row numbers of {var}.')
        h.append(f'enum : uint32_t {{')
        for row, name, _, _ in rows[t]:
            h.append(f'  {ident(prefix, name, row, seen)} = {row},')
        h.append(f'  {prefix}RowCount = {len(rows[t])},')
        h.append('};')
        h.append('')
    c = ['// Generated from gl/data/extensions.tsv; do not edit.',
         '#include "gl/strings.h"', '']
    for t, var, prefix in TABLES:
        c.append(f'GLExtensionInfo {var}[{len(rows[t]) + 1}] = {{')
        for row, name, listed, enabled in rows[t]:
            c.append(f'    {{{row}, {cstr(name)}, {listed}, {enabled}, -1, -1}},')
        c.append(f'    {{{len(rows[t])}, nullptr, 0, 0, -1, -1}},')
        c.append('};')
        c.append('')
    write_if_changed(os.path.join(a.out, 'extension_tables.h'), '\n'.join(h) + '\n')
    write_if_changed(os.path.join(a.out, 'extension_tables.cpp'), '\n'.join(c) + '\n')


if __name__ == '__main__':
    main()
