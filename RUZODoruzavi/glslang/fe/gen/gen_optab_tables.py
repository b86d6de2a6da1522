#!/usr/bin/env python3
"""Writes fe_gen/optab_tables.h from data/optabs.tsv and
data/conversion_optabs.tsv: the operation and conversion tables in their
fixed order, with their rtx codes, library base names, suffixes and the
generators that name their library routines."""
import argparse
import os
import sys

from fe_tables import data_rows, fail, write_if_changed

OPTAB_COUNT = 118
CONVERSION_COUNT = 17
OPTAB_GENERATORS = ['-', 'integer', 'floating', 'int_or_float', 'trapping', 'integer_like']
CONVERSION_GENERATORS = ['-', 'no_routine', 'narrowing', 'widening', 'to_integer', 'to_float',
                         'to_unsigned_float']


def c_string(text):
    return 'nullptr' if text == '-' else '"%s"' % text


def code_of(text):
    if text == '-':
        return 'kOptabNoCode'
    if text == '*':
        return 'kOptabUninitialised'
    return 'int16_t(%s)' % text


def read_optabs(path):
    rows = []
    for number, cols in data_rows(path):
        if len(cols) != 7:
            fail(path, number, 'seven columns expected')
        index, code, trapping, lib, suffix, gen, _ = cols
        if int(index) != len(rows):
            fail(path, number, 'index %s out of order' % index)
        if trapping not in ('0', '1'):
            fail(path, number, 'trapping is 0 or 1')
        if gen not in OPTAB_GENERATORS:
            fail(path, number, 'unknown generator %s' % gen)
        if (lib == '-') != (gen == '-') or (lib == '-') != (suffix == '-'):
            fail(path, number, 'a library name needs its suffix and generator')
        if suffix not in ('-', '2', '3', '4'):
            fail(path, number, 'suffix is 2, 3 or 4')
        rows.append((code, int(trapping), lib, suffix, gen))
    if len(rows) != OPTAB_COUNT:
        sys.exit('optabs.tsv: %d tables, %d expected' % (len(rows), OPTAB_COUNT))
    return rows


def read_conversions(path):
    rows = []
    for number, cols in data_rows(path):
        if len(cols) != 5:
            fail(path, number, 'five columns expected')
        index, code, lib, gen, _ = cols
        if int(index) != len(rows):
            fail(path, number, 'index %s out of order' % index)
        if gen not in CONVERSION_GENERATORS:
            fail(path, number, 'unknown generator %s' % gen)
        rows.append((code, lib, gen))
    if len(rows) != CONVERSION_COUNT:
        sys.exit('conversion_optabs.tsv: %d tables, %d expected' % (len(rows), CONVERSION_COUNT))
    return rows


def header(optabs, conversions):
    out = ['// Generated from data/optabs.tsv and data/conversion_optabs.tsv by',
           '// gen/gen_optab_tables.py; do not edit.', '#pragma once', '', '#include <cstdint>', '',
           '#include "fe_gen/rtx_codes.h"', '',
           'inline constexpr int kOptabCount = %d;' % OPTAB_COUNT,
           'inline constexpr int kConversionOptabCount = %d;' % CONVERSION_COUNT,
           '// A table without an rtx code, and one the initialisation leaves alone.',
           'inline constexpr int16_t kOptabNoCode = -1;',
           'inline constexpr int16_t kOptabUninitialised = -2;', '',
           '// Who names the library routines of a table.',
           'enum class optab_library_kind : uint8_t {']
    out += ['  %s,' % ('none' if g == '-' else g) for g in OPTAB_GENERATORS]
    out += ['};', 'enum class conversion_library_kind : uint8_t {']
    out += ['  %s,' % ('none' if g == '-' else g) for g in CONVERSION_GENERATORS]
    out += ['};', '',
            'struct optab_row {', '  int16_t code;', '  uint8_t trapping;  // takes its twin\'s code, not registered',
            '  char suffix;', '  const char* library;', '  optab_library_kind generator;', '};',
            'inline constexpr optab_row optab_rows[kOptabCount] = {']
    for code, trap, lib, suffix, gen in optabs:
        out.append('    {%s, %d, %s, %s, optab_library_kind::%s},' % (
            code_of(code), trap, "'%s'" % suffix if suffix != '-' else "'\\0'", c_string(lib),
            'none' if gen == '-' else gen))
    out += ['};', '', 'struct conversion_optab_row {', '  int16_t code;', '  const char* library;',
            '  conversion_library_kind generator;', '};',
            'inline constexpr conversion_optab_row conversion_optab_rows[kConversionOptabCount] = {']
    for code, lib, gen in conversions:
        out.append('    {%s, %s, conversion_library_kind::%s},' % (
            code_of(code), c_string(lib), 'none' if gen == '-' else gen))
    out += ['};', '']
    return '\n'.join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--data', required=True)
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    optabs = read_optabs(os.path.join(args.data, 'optabs.tsv'))
    conversions = read_conversions(os.path.join(args.data, 'conversion_optabs.tsv'))
    os.makedirs(os.path.join(args.out, 'fe_gen'), exist_ok=True)
    write_if_changed(os.path.join(args.out, 'fe_gen', 'optab_tables.h'), header(optabs, conversions))


if __name__ == '__main__':
    main()
