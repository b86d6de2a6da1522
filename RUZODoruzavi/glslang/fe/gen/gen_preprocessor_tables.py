#!/usr/bin/env python3
"""Writes fe_gen/keyword_table.h, fe_gen/directive_table.h and
fe_gen/extension_table.h from data/keywords.tsv, data/directives.tsv and
data/extensions.tsv: the keyword rows of every language version, the
directive rows with their handlers and the #extension names."""
import argparse
import os
import sys

from fe_tables import data_rows, write_if_changed


def read_rows(path, columns):
    rows = []
    for number, cells in data_rows(path):
        if len(cells) != columns:
            sys.exit('%s:%d: %d columns expected' % (path, number, columns))
        rows.append(cells)
    return rows


def write(path, lines):
    write_if_changed(path, '\n'.join(lines) + '\n')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--data', required=True)
    ap.add_argument('--out', required=True)
    args = ap.parse_args()
    out_dir = os.path.join(args.out, 'fe_gen')
    os.makedirs(out_dir, exist_ok=True)

    keywords = read_rows(os.path.join(args.data, 'keywords.tsv'), 4)
    seen = set()
    lines = ['// Generated from data/keywords.tsv by gen/gen_preprocessor_tables.py; do not edit.',
             '#pragma once', '', '#include "fe/front_end.h"', '',
             'inline constexpr int glsl_keyword_count = %d;' % len(keywords), '',
             'inline constexpr glsl_keyword glsl_keyword_table[glsl_keyword_count] = {']
    for word, rid, kmask, rmask in keywords:
        if word in seen:
            sys.exit('keywords.tsv: %s twice' % word)
        seen.add(word)
        if not 0 <= int(rid) <= 201:
            sys.exit('keywords.tsv: rid %s of %s out of range' % (rid, word))
        lines.append('    {"%s", %d, %s, %s},' % (word, int(rid), kmask, rmask))
    lines.append('};')
    write(os.path.join(out_dir, 'keyword_table.h'), lines)

    directives = read_rows(os.path.join(args.data, 'directives.tsv'), 5)
    lines = ['// Generated from data/directives.tsv by gen/gen_preprocessor_tables.py; do not edit.',
             '#pragma once', '', '#include "fe/preprocessor.h"', '']
    for _, _, _, _, handler in directives:
        lines.append('void %s(glslpp_reader* reader);' % handler)
    lines += ['', 'inline constexpr int glslpp_directive_count = %d;' % len(directives), '',
              'inline constexpr glslpp_directive glslpp_directive_table[glslpp_directive_count] = {']
    for i, (index, name, origin, flags, handler) in enumerate(directives):
        if int(index) != i:
            sys.exit('directives.tsv: index %s out of order' % index)
        lines.append('    {%s, "%s", %d, %s, %s},' % (handler, name, len(name), origin, flags))
    lines.append('};')
    write(os.path.join(out_dir, 'directive_table.h'), lines)

    extensions = read_rows(os.path.join(args.data, 'extensions.tsv'), 3)
    lines = ['// Generated from data/extensions.tsv by gen/gen_preprocessor_tables.py; do not edit.',
             '#pragma once', '', '#include <cstdint>', '',
             'struct glslpp_extension_row {', '  const char* names[4];  // null after the last',
             '  uint32_t flagBit;', '  int32_t behaviourWord;', '};', '',
             'inline constexpr int glslpp_extension_count = %d;' % len(extensions), '',
             'inline constexpr glslpp_extension_row glslpp_extension_table[glslpp_extension_count] = {']
    for names, bit, word in extensions:
        parts = names.split(',')
        if len(parts) > 4:
            sys.exit('extensions.tsv: more than four names')
        cells = ', '.join('"%s"' % n for n in parts) + ''.join(', nullptr' for _ in range(4 - len(parts)))
        lines.append('    {{%s}, %s, %d},' % (cells, bit, int(word)))
    lines.append('};')
    write(os.path.join(out_dir, 'extension_table.h'), lines)


if __name__ == '__main__':
    main()
