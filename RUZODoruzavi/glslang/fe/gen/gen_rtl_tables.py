#!/usr/bin/env python3
"""Writes fe_gen/rtx_codes.h and fe_gen/machine_modes.h from data/rtx_codes.tsv
and data/machine_modes.tsv: the RTL codes and machine modes as enums, with
their properties as constant tables."""
import argparse
import os
import re
import sys

from fe_tables import data_rows, fail, write_if_changed

CODE_COUNT = 222
MODE_COUNT = 39
FORMAT_LETTERS = set('eEVuinwsStB0*')
# Mode classes by number; 3 and 6 to 9 have no mode.
MODE_CLASSES = {0: 'MODE_RANDOM', 1: 'MODE_CC', 2: 'MODE_INT', 3: 'MODE_PARTIAL_INT',
                4: 'MODE_FLOAT', 5: 'MODE_VECTOR_INT', 10: 'MODE_VECTOR_FLOAT',
                11: 'MODE_MATRIX_FLOAT', 12: 'MODE_VECTOR_DOUBLE', 13: 'MODE_MATRIX_DOUBLE'}
RTX_CLASSES = ['RTX_COMPARE', 'RTX_COMM_COMPARE', 'RTX_BIN_ARITH', 'RTX_COMM_ARITH',
               'RTX_UNARY', 'RTX_EXTRA', 'RTX_MATCH', 'RTX_INSN', 'RTX_OBJ',
               'RTX_CONST_OBJ', 'RTX_TERNARY', 'RTX_BITFIELD_OPS', 'RTX_AUTOINC']


def enumerator(name):
    return re.sub(r'(?<=[a-z0-9])(?=[A-Z])', '_', name).upper()


def read_codes(path):
    codes = []
    for number, cols in data_rows(path):
        if len(cols) != 5:
            fail(path, number, 'five columns expected')
        code, name, ident, fmt, cls = cols
        if int(code) != len(codes):
            fail(path, number, 'code %s out of order' % code)
        fmt = '' if fmt == '-' else fmt
        if set(fmt) - FORMAT_LETTERS:
            fail(path, number, 'unknown format letter in %s' % fmt)
        if not 0 <= int(cls) < len(RTX_CLASSES):
            fail(path, number, 'unknown class %s' % cls)
        codes.append((name, enumerator(name) if ident == '-' else ident, fmt, int(cls)))
    if len(codes) != CODE_COUNT:
        sys.exit('rtx_codes.tsv: %d codes, %d expected' % (len(codes), CODE_COUNT))
    idents = [c[1] for c in codes]
    if len(set(idents)) != len(idents):
        sys.exit('rtx_codes.tsv: enumerators are not distinct')
    return codes


def read_modes(path):
    modes = []
    for number, cols in data_rows(path):
        if len(cols) != 9:
            fail(path, number, 'nine columns expected')
        if int(cols[0]) != len(modes):
            fail(path, number, 'mode %s out of order' % cols[0])
        name, cls, size, prec, units, wider, inner, align = cols[1:]
        if int(cls) not in MODE_CLASSES:
            fail(path, number, 'unknown mode class %s' % cls)
        modes.append([name, int(cls), int(size), int(prec), int(units), wider, inner, int(align)])
    if len(modes) != MODE_COUNT:
        sys.exit('machine_modes.tsv: %d modes, %d expected' % (len(modes), MODE_COUNT))
    names = {m[0]: i for i, m in enumerate(modes)}
    for m in modes:
        for k in (5, 6):
            if m[k] != '-' and m[k] not in names:
                sys.exit('machine_modes.tsv: unknown mode %s' % m[k])
    return modes, names


def codes_header(codes):
    out = ['// Generated from data/rtx_codes.tsv by gen/gen_rtl_tables.py; do not edit.',
           '#pragma once', '', '#include <cstdint>', '',
           '// Classes of RTL codes.', 'enum rtx_class : uint32_t {']
    out += ['  %s = %d,' % (c, i) for i, c in enumerate(RTX_CLASSES)]
    out += ['};', '', 'enum rtx_code : uint16_t {']
    out += ['  %s = %d,  // %s' % (ident, i, name) for i, (name, ident, _, _) in enumerate(codes)]
    out += ['};', '', 'inline constexpr int NUM_RTX_CODE = %d;' % len(codes), '',
            '// One row per code: print name, operand format, operand count, record',
            '// size in bytes (the 8-byte header and one 8-byte slot per operand), class.',
            'struct rtx_code_info {', '  const char* name;', '  const char* format;',
            '  uint8_t length;', '  uint8_t size;', '  rtx_class cls;', '};', '',
            'inline constexpr rtx_code_info rtx_code_table[NUM_RTX_CODE] = {']
    for name, _, fmt, cls in codes:
        out.append('    {"%s", "%s", %d, %d, %s},' % (name, fmt, len(fmt), 8 + 8 * len(fmt),
                                                      RTX_CLASSES[cls]))
    out += ['};', '']
    return '\n'.join(out)


def modes_header(modes, names):
    out = ['// Generated from data/machine_modes.tsv by gen/gen_rtl_tables.py; do not edit.',
           '#pragma once', '', '#include <cstdint>', '', 'enum mode_class : uint8_t {']
    out += ['  %s = %d,' % (n, k) for k, n in sorted(MODE_CLASSES.items())]
    out += ['};', 'inline constexpr int MAX_MODE_CLASS = 14;', '',
            'enum machine_mode : uint8_t {']
    out += ['  %smode = %d,' % (m[0], i) for i, m in enumerate(modes)]
    out += ['};', '', 'inline constexpr int NUM_MACHINE_MODES = %d;' % len(modes), '',
            '// One row per mode: name, class, size in bytes, precision in bits, units',
            '// (components of a vector, columns of a matrix), the next wider mode of',
            '// the class (VOID: none), the inner (component or column) mode, and the',
            '// base alignment in bytes.',
            'struct machine_mode_info {', '  const char* name;', '  mode_class cls;',
            '  uint8_t size;', '  uint16_t precision;', '  uint8_t units;',
            '  machine_mode wider;', '  machine_mode inner;', '  uint8_t alignment;', '};', '',
            'inline constexpr machine_mode_info machine_mode_table[NUM_MACHINE_MODES] = {']
    for name, cls, size, prec, units, wider, inner, align in modes:
        mode = lambda n: 'VOIDmode' if n == '-' else n + 'mode'
        out.append('    {"%s", %s, %d, %d, %d, %s, %s, %d},' % (
            name, MODE_CLASSES[cls], size, prec, units, mode(wider), mode(inner), align))
    out += ['};', '', '// All ones for 64 bits or more, else the low `precision` bits.',
            'inline constexpr uint64_t machine_mode_mask[NUM_MACHINE_MODES] = {']
    for m in modes:
        prec = m[3]
        mask = (1 << 64) - 1 if prec >= 64 else (1 << prec) - 1
        out.append('    0x%xull,  // %s' % (mask, m[0]))
    # The narrowest mode of a class: its first full-width mode (BI, one bit
    # in a byte, is not the narrowest integer mode); VOID for class 0 and for
    # classes without modes.
    narrowest = ['VOIDmode'] * 14
    for i, m in reversed(list(enumerate(modes))):
        if m[1] != 0 and m[3] == 8 * m[2]:
            narrowest[m[1]] = m[0] + 'mode'
    out += ['};', '', 'inline constexpr machine_mode narrowest_mode_of_class[MAX_MODE_CLASS] = {']
    out += ['    %s,' % n for n in narrowest]
    out += ['};', '']
    return '\n'.join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--data', required=True)
    ap.add_argument('--out', required=True)
    args = ap.parse_args()
    codes = read_codes(os.path.join(args.data, 'rtx_codes.tsv'))
    modes, names = read_modes(os.path.join(args.data, 'machine_modes.tsv'))
    out_dir = os.path.join(args.out, 'fe_gen')
    os.makedirs(out_dir, exist_ok=True)
    write_if_changed(os.path.join(out_dir, 'rtx_codes.h'), codes_header(codes))
    write_if_changed(os.path.join(out_dir, 'machine_modes.h'), modes_header(modes, names))


if __name__ == '__main__':
    main()
