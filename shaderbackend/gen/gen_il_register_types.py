#!/usr/bin/env python3
"""Writes the IL register-type table header from data/il_register_types.tsv:
one row per register-type code with its name, and the map from SM4/5
operand types to codes."""
import argparse
import sys

from tsv_tables import data_lines, write_if_changed

SM4_TYPES = 43  # operand types 0-42; larger ones have no code


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--table', required=True)
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    rows = []
    header = None
    for number, cells in data_lines(args.table):
        if header is None:
            header = cells
            continue
        row = dict(zip(header, cells))
        try:
            row['code'] = int(row['code'])
            row['sm4'] = [] if row['sm4'] == '-' else [int(x) for x in row['sm4'].split(',')]
        except (KeyError, ValueError):
            sys.exit('%s:%d: malformed row' % (args.table, number))
        rows.append(row)
    sm4 = [None] * SM4_TYPES
    for r in rows:
        for t in r['sm4']:
            if t >= SM4_TYPES or sm4[t] is not None:
                sys.exit('%s: SM4 operand type %d mapped twice or out of range' % (args.table, t))
            sm4[t] = r['code']
    if None in sm4:
        sys.exit('%s: SM4 operand type %d has no code' % (args.table, sm4.index(None)))
    codes = [r['code'] for r in rows]
    if codes != sorted(set(codes)):
        sys.exit('%s: codes must be unique and in order' % args.table)

    lines = ['// Generated from shaderbackend/data/il_register_types.tsv by gen_il_register_types.py.',
             '#pragma once', '', '#include <cstdint>', '',
             'struct ScIlRegisterTypeRow {', '  uint8_t code;', '  uint8_t sm3;', '  const char* name;', '};', '',
             'inline constexpr uint32_t kScIlRegisterTypeRowCount = %d;' % len(rows),
             'inline constexpr ScIlRegisterTypeRow kScIlRegisterTypeRows[kScIlRegisterTypeRowCount] = {']
    for r in rows:
        lines.append('    {%d, %d, "%s"},' % (r['code'], 1 if r['sm3'] == 'yes' else 0, r['name']))
    lines += ['};', '',
              '// The register-type code of each SM4/5 operand type 0-%d.' % (SM4_TYPES - 1),
              'inline constexpr uint32_t kScSm4OperandTypeCount = %d;' % SM4_TYPES,
              'inline constexpr uint8_t kScSm4OperandToIlType[kScSm4OperandTypeCount] = {']
    for i in range(0, SM4_TYPES, 10):
        lines.append('    ' + ', '.join(str(x) for x in sm4[i:i + 10]) + ',')
    lines += ['};', '']
    text = '\n'.join(lines)
    write_if_changed(args.out, text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
