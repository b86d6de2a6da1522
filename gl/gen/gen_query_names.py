#!/usr/bin/env python3
"""Writes the parameter-name table of the generic state queries from
gl/data/query_names.tsv: gl_gen/query_table.h (with the rows' names, from
which gl/name_index.h builds the direct index), query_table.cpp (the rows,
the constant pool and the reader of the context members the rows name) and
query_table_info.h (names and initial answers, for the tests). Outputs are rewritten only when their text changes."""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'api', 'gen'))
from glregistry import write_if_changed  # noqa: E402

KINDS = {'cap': 'kGLValueBoolean', 'bool': 'kGLValueBoolean', 'int': 'kGLValueInt',
         'float': 'kGLValueFloat', 'norm': 'kGLValueNormalized', 'int64': 'kGLValueInt64'}
DEST = {'bool': 'uint8_t', 'int': 'int32_t', 'float': 'float', 'norm': 'float', 'int64': 'int64_t'}
SOURCES = {'-': 'kGLQueryFromCapability', '@': 'kGLQueryFromField', '=': 'kGLQueryConstant',
           '~': 'kGLQueryInitialOnly', '#': 'kGLQueryComputed'}


def number(text):
    text = text.strip()
    return float(int(text, 16)) if text.lower().startswith(('0x', '-0x')) else float(text)


def read(path):
    rows = []
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            cols = line.split('\t')
            if len(cols) != 7:
                raise SystemExit(f'{path}:{n}: expected 7 columns')
            name, value, group, kind, count, source, initial = cols
            if kind not in KINDS or group not in ('list', 'row') or source[:1] not in SOURCES:
                raise SystemExit(f'{path}:{n}: bad kind, group or source')
            if (kind == 'cap') != (source == '-'):
                raise SystemExit(f'{path}:{n}: capabilities and only they are answered by glIsEnabled')
            rows.append((name, int(value, 16), group, kind, int(count), source, initial))
    values = [r[1] for r in rows]
    if values != sorted(values) or len(set(values)) != len(values):
        raise SystemExit(f'{path}: names must be unique and in ascending value order')
    return rows


def wrapped(values, per_line=8):
    return [('    ' + ', '.join(values[i:i + per_line]) + ',')
            for i in range(0, len(values), per_line)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--table', required=True)
    ap.add_argument('--out', required=True)
    a = ap.parse_args()
    rows = read(a.table)
    os.makedirs(a.out, exist_ok=True)
    computed = sorted({r[5][1:] for r in rows if r[5].startswith('#')})
    fields = []
    pool = []
    entries = []
    for name, value, group, kind, count, source, _ in rows:
        tag, rest = source[:1], source[1:]
        index = 0
        if tag == '@':
            index = len(fields)
            fields.append((rest, kind, count))
        elif tag in '=~':
            vals = [number(v) for v in rest.split(',')] if rest else []
            if len(vals) != count:
                raise SystemExit(f'{name}: {len(vals)} constant values for count {count}')
            index = len(pool)
            pool.extend(vals)
        elif tag == '#':
            index = computed.index(rest)
        entries.append(f'    {{0x{value:04X}, {KINDS[kind]}, {count}, {SOURCES[tag]}, '
                       f'{1 if group == "list" else 0}, {index}}},  // {name}')
    h = ['// Generated from gl/data/query_names.tsv; do not edit.', '#pragma once', '',
         '#include <array>', '#include <cstdint>', '', '#include "gl/query.h"', '',
         'struct GLContext;', '',
         '// Names whose answer is computed, by the name the table gives them.',
         'enum GLQueryComputedId : uint16_t {']
    h += [f'  kGLQuery{c} = {i},' for i, c in enumerate(computed)]
    h += ['};', '', f'inline constexpr uint32_t kGLQueryRowCount = {len(rows)};', '',
          'extern const GLQueryRow __glQueryRows[kGLQueryRowCount];',
          'extern const double __glQueryConstants[];', '',
          '// The parameter name of each row, ascending (the rows\' order).',
          f'inline constexpr std::array<uint32_t, {len(rows)}> kGLQueryNames = {{'] + wrapped(
              [f'0x{r[1]:04X}' for r in rows]) + ['};', '',
          '// Copies the context member of field row `field` into out, in the kind of',
          '// its row (int32_t, float, uint8_t or int64_t values).',
          'void __glQueryReadField(const GLContext* gc, uint32_t field, void* out);', '']
    c = ['// Generated from gl/data/query_names.tsv; do not edit.',
         '#include "gl_gen/query_table.h"', '', '#include "gl/context.h"',
         '#include "gl/query_field.h"', '',
         'const GLQueryRow __glQueryRows[kGLQueryRowCount] = {'] + entries + ['};', '',
         'const double __glQueryConstants[] = {']
    c += [f'    {v!r},' for v in pool] or ['    0.0,']
    c += ['};', '', 'void __glQueryReadField(const GLContext* gc, uint32_t field, void* out) {',
          '  switch (field) {']
    for i, (expr, kind, count) in enumerate(fields):
        c.append(f'    case {i}: __glQueryPut<{count}>(static_cast<{DEST[kind]}*>(out), gc->{expr}); return;')
    c += ['    default: return;', '  }', '}', '']
    info = ['// Generated from gl/data/query_names.tsv; do not edit.', '#pragma once', '',
            '#include <cstdint>', '', 'struct GLQueryRowInfo {', '  const char* name;',
            '  uint32_t value;', '  const char* kind;', '  uint8_t listed;', '  int32_t count;',
            '  const char* initial;', '};', '',
            f'inline constexpr GLQueryRowInfo kGLQueryRowInfo[{len(rows)}] = {{']
    for name, value, group, kind, count, _, initial in rows:
        info.append(f'    {{"{name}", 0x{value:04X}, "{kind}", {1 if group == "list" else 0}, {count}, '
                    f'"{initial}"}},')
    info += ['};', '']
    for fname, lines in (('query_table.h', h), ('query_table.cpp', c), ('query_table_info.h', info)):
        write_if_changed(os.path.join(a.out, fname), '\n'.join(lines))


if __name__ == '__main__':
    main()
