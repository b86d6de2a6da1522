#!/usr/bin/env python3
"""Writes the hardware instruction-set headers from data/hw_opcodes.tsv: the
named opcode words (namespace schw, one constant per named row) and the row
initialisers of the lookup table, in the data file's order."""
import argparse
import re
import sys

from tsv_tables import data_lines, write_if_changed

END_WORD = 0x7fffffff
MNEMONIC_BYTES = 20  # NUL included
NAME = re.compile(r'^k[A-Z][A-Za-z0-9]*$')
MNEMONIC = re.compile(r'^[A-Z][A-Z0-9_]*$')


def read_rows(path):
    rows = []
    header = None
    for number, cells in data_lines(path):
        if header is None:
            header = cells
            continue
        if len(cells) != len(header):
            sys.exit('%s:%d: expected %d cells' % (path, number, len(header)))
        row = dict(zip(header, cells))
        try:
            row['row'] = int(row['row'])
            row['word'] = int(row['word'], 16)
            row['format'] = int(row['format'], 16)
            row['alu'] = int(row['alu'])
        except (KeyError, ValueError):
            sys.exit('%s:%d: malformed row' % (path, number))
        if row['row'] != len(rows):
            sys.exit('%s:%d: row %d out of order' % (path, number, row['row']))
        if not MNEMONIC.match(row['mnemonic']) or len(row['mnemonic']) >= MNEMONIC_BYTES:
            sys.exit('%s:%d: bad mnemonic' % (path, number))
        if row['alu'] not in (0, 1) or row['word'] > 0xffffffff or row['format'] > 0xffff:
            sys.exit('%s:%d: value out of range' % (path, number))
        if row['name'] != '-' and not NAME.match(row['name']):
            sys.exit('%s:%d: bad constant name' % (path, number))
        rows.append(row)
    return rows


def check(path, rows):
    if not rows or rows[-1]['word'] != END_WORD or rows[-1]['mnemonic'] != 'DUMMY':
        sys.exit('%s: the last row must be the end row DUMMY 0x%x' % (path, END_WORD))
    end = rows[-1]
    if end['format'] or end['alu'] or end['name'] != '-':
        sys.exit('%s: the end row carries no format, issue flag or name' % path)
    names = set()
    for r in rows[:-1]:
        if r['word'] == END_WORD or not r['word'] & 0x80000000:
            sys.exit('%s: row %d is no instruction word' % (path, r['row']))
        if r['name'] == '-':
            continue
        if r['name'] in names:
            sys.exit('%s: constant %s named twice' % (path, r['name']))
        names.add(r['name'])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--table', required=True)
    parser.add_argument('--words', required=True, help='the header of named opcode words')
    parser.add_argument('--rows', required=True, help='the row initialisers')
    args = parser.parse_args()
    rows = read_rows(args.table)
    check(args.table, rows)

    origin = '// Generated from shaderbackend/data/hw_opcodes.tsv by gen_hw_opcodes.py.'
    lines = [origin, '#pragma once', '', '#include <cstdint>', '',
             '// The number of rows, the end row included.',
             'inline constexpr uint32_t kScHwOpcodeRowCount = %d;' % len(rows), '',
             'namespace schw {']
    for r in rows:
        if r['name'] != '-':
            lines.append('inline constexpr uint32_t %s = 0x%08x;  // row %d %s'
                         % (r['name'], r['word'], r['row'], r['mnemonic']))
    lines += ['}  // namespace schw', '']
    write_if_changed(args.words, '\n'.join(lines))

    lines = [origin, '// Row initialisers of ScHwOpcodeInfo: word, mnemonic, format, 0, issue, 0.']
    for r in rows:
        lines.append('{0x%08x, "%s", 0x%04x, 0, %d, 0},' % (r['word'], r['mnemonic'], r['format'], r['alu']))
    lines.append('')
    write_if_changed(args.rows, '\n'.join(lines))
    return 0


if __name__ == '__main__':
    sys.exit(main())
