#!/usr/bin/env python3
"""Writes the IL opcode table header from the opcode space (data/il_opcodes.tsv):
one row per IL opcode in opcode order, the row lookup by opcode, and a named
constant per opcode (kScIl3* for the SM1-3 space, kScIl4* for SM4/5, kScIlG*
for the GLSL encoder's private opcodes), and the X-macro SC_IL_OPCODE_SLOTS
naming each row's decode, check, prepare and lower function, from which the
descriptor tables are built."""
import argparse
import re
import sys

from tsv_tables import data_lines, write_if_changed

KINDS = {'op': 'Op', 'nocode': 'NoCode', 'refused': 'Refused', 'hole': 'Hole'}
SLOTS = ('decode', 'check', 'prepare', 'lower')
SLOT_PREFIX = {'decode': 'scDecode', 'check': 'scCheck', 'prepare': 'scPrepare', 'lower': 'scLower'}
SPACES = ((0x000, 0x075, 'kScIl3'), (0x080, 0x15B, 'kScIl4'), (0x280, 0x2A7, 'kScIlG'))


def read_rows(path):
    rows = []
    header = None
    for number, cells in data_lines(path):
        if header is None:
            header = cells
            continue
        row = dict(zip(header, cells))
        try:
            row['opcode'] = int(row['opcode'], 16)
            for k in ('dsts', 'srcs', 'flow'):
                row[k] = int(row[k])
        except (KeyError, ValueError):
            sys.exit('%s:%d: malformed row' % (path, number))
        for slot in SLOTS:
            name = row.get(slot, '')
            if not re.fullmatch(SLOT_PREFIX[slot] + r'[A-Za-z0-9]+', name):
                sys.exit('%s:%d: bad %s function %r' % (path, number, slot, name))
        if row['kind'] not in KINDS:
            sys.exit('%s:%d: unknown kind %r' % (path, number, row['kind']))
        rows.append(row)
    return rows


def check_rows(rows, path):
    expected = [op for lo, hi, _ in SPACES for op in range(lo, hi + 1)]
    got = [r['opcode'] for r in rows]
    if got != expected:
        missing = sorted(set(expected) - set(got))
        extra = sorted(set(got) - set(expected))
        sys.exit('%s: rows must cover the opcode space in order (missing %s, extra %s)' %
                 (path, [hex(x) for x in missing[:8]], [hex(x) for x in extra[:8]]))
    # The kind and the slots must agree: no-code rows accept and emit
    # nothing, refused rows refuse at check and lower.
    for r in rows:
        slots = (r['check'], r['lower'])
        nocode = slots == ('scCheckDefault', 'scLowerEmpty')
        refused = slots == ('scCheckSm3Reserved', 'scLowerSm3Reserved')
        if nocode != (r['kind'] == 'nocode') or refused != (r['kind'] in ('refused', 'hole')):
            sys.exit('%s: row 0x%03x: kind %s disagrees with its check and lower functions' %
                     (path, r['opcode'], r['kind']))


def constant_name(prefix, mnemonic):
    words = re.split(r'[^0-9A-Za-z]+', mnemonic)
    return prefix + ''.join(w[:1].upper() + w[1:] for w in words if w)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--table', required=True)
    parser.add_argument('--out', required=True, help='header to write')
    args = parser.parse_args()
    rows = read_rows(args.table)
    check_rows(rows, args.table)

    lines = ['// Generated from shaderbackend/data/il_opcodes.tsv by gen_il_opcodes.py.',
             '#pragma once', '', '#include <cstdint>', '',
             'enum class ScIlOpKind : uint8_t { Op, NoCode, Refused, Hole };', '',
             'struct ScIlOpcodeRow {', '  uint16_t opcode;', '  uint8_t dsts;', '  uint8_t srcs;',
             '  uint8_t flow;', '  ScIlOpKind kind;', '  const char* mnemonic;', '};', '',
             'inline constexpr uint32_t kScIlOpcodeRowCount = %d;' % len(rows),
             'inline constexpr ScIlOpcodeRow kScIlOpcodeRows[kScIlOpcodeRowCount] = {']
    for r in rows:
        lines.append('    {0x%03x, %d, %d, %d, ScIlOpKind::%s, "%s"},' % (
            r['opcode'], r['dsts'], r['srcs'], r['flow'], KINDS[r['kind']], r['mnemonic']))
    lines += ['};', '',
              '// The row of an IL opcode, or null for a number without one.',
              'constexpr const ScIlOpcodeRow* scIlOpcodeRow(uint32_t opcode) {']
    base = 0
    for lo, hi, _ in SPACES:
        low = '' if lo == 0 else 'opcode >= 0x%03x && ' % lo
        lines.append('  if (%sopcode <= 0x%03x) return &kScIlOpcodeRows[%d + (opcode - 0x%03x)];'
                     % (low, hi, base, lo))
        base += hi - lo + 1
    lines += ['  return nullptr;', '}', '', '// Named IL opcodes.', 'enum ScIlOpcode : uint32_t {']
    seen = set()
    for lo, hi, prefix in SPACES:
        for r in rows:
            if not lo <= r['opcode'] <= hi or r['kind'] == 'hole' or r['mnemonic'] == '(unnamed)':
                continue
            name = constant_name(prefix, r['mnemonic'])
            if name in seen:
                name += '_%03x' % r['opcode']
            seen.add(name)
            lines.append('  %s = 0x%03x,' % (name, r['opcode']))
    lines += ['};', '',
              '// Per row in table order: X(opcode, decode, check, prepare, lower).',
              '#define SC_IL_OPCODE_SLOTS(X) \\']
    for r in rows:
        lines.append('  X(0x%03x, %s, %s, %s, %s) \\' % (
            r['opcode'], r['decode'], r['check'], r['prepare'], r['lower']))
    lines += ['', '']
    text = '\n'.join(lines)
    write_if_changed(args.out, text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
