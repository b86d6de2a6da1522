#!/usr/bin/env python3
"""Writes the GPU target's constant tables from data/target_hooks.tsv and
data/insn_patterns.tsv:
  fe_gen/target_hook_record.h  the hook record's type, one 8-byte slot per
                               field, with an index constant per named slot
  fe_gen/target_hook_values.inc  the record's values in slot order
  fe_gen/insn_generators.h     the generator of every insn pattern
  fe_gen/insn_patterns.inc     the operand descriptors and the pattern rows
"""
import argparse
import os
import re
import sys

from fe_tables import data_rows, fail, write_if_changed

HOOK_SLOTS = 220
PATTERN_ROWS = 87
MODES = ['VOID', 'BLK', 'CC', 'BI', 'QI', 'HI', 'SI', 'ST', 'DI', 'TI', 'SF', 'DF',
         'V2SI', 'V3SI', 'V4SI', 'V2SF', 'V3SF', 'V4SF']


def read_hooks(path):
    slots = []
    for number, cols in data_rows(path):
        if len(cols) != 4:
            fail(path, number, 'four columns expected')
        span, name, ctype, value = cols
        first, _, last = span.partition('-')
        first = int(first)
        last = int(last) if last else first
        if first != len(slots) or last < first:
            fail(path, number, 'slot %s out of order' % span)
        if name != '-' and first != last:
            fail(path, number, 'a named line holds one slot')
        for s in range(first, last + 1):
            slots.append((s, 'slot_%d' % s if name == '-' else name, name != '-', ctype, value))
    if len(slots) != HOOK_SLOTS:
        sys.exit('target_hooks.tsv: %d slots, %d expected' % (len(slots), HOOK_SLOTS))
    names = [s[1] for s in slots]
    if len(set(names)) != len(names):
        sys.exit('target_hooks.tsv: field names are not distinct')
    return slots


def index_name(field):
    words = re.sub(r'_hook$', '', field).split('_')
    return 'kTargetHook' + ''.join(w.capitalize() for w in words)


def read_patterns(path):
    patterns = []
    for number, cols in data_rows(path):
        if len(cols) != 7:
            fail(path, number, 'seven columns expected')
        code, name, ops, dups, alts, kind, out = cols
        if int(code) != len(patterns):
            fail(path, number, 'code %s out of order' % code)
        operands = []
        if ops != '-':
            for op in ops.split(' ; '):
                pred, mode, constraint = op.split(':', 2)
                if mode not in MODES:
                    fail(path, number, 'unknown mode %s' % mode)
                elim = 1
                if constraint.endswith(',noelim'):
                    constraint, elim = constraint[:-len(',noelim')], 0
                operands.append((pred, mode, constraint, elim))
        if len(operands) > 5:
            fail(path, number, 'at most five operands')
        kind = int(kind)
        if kind not in (0, 1, 2, 3):
            fail(path, number, 'unknown output kind')
        texts = out.split(' || ') if kind == 2 else [out] if kind == 1 else []
        if kind == 2 and len(texts) != int(alts):
            fail(path, number, 'one template per alternative expected')
        patterns.append((name, operands, int(dups), int(alts), kind, texts))
    if len(patterns) != PATTERN_ROWS:
        sys.exit('insn_patterns.tsv: %d rows, %d expected' % (len(patterns), PATTERN_ROWS))
    return patterns


def c_text(text):
    # The data writes tabs and newlines as \t and \n already.
    return '"' + text.replace('"', '\\"') + '"'


def generator_arity(code, operands):
    return 2 if code in (69, 70) else len(operands)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--data', required=True)
    ap.add_argument('--out', required=True)
    args = ap.parse_args()
    slots = read_hooks(os.path.join(args.data, 'target_hooks.tsv'))
    patterns = read_patterns(os.path.join(args.data, 'insn_patterns.tsv'))
    out = os.path.join(args.out, 'fe_gen')
    os.makedirs(out, exist_ok=True)

    h = ['// Generated from data/target_hooks.tsv: do not edit.', '#pragma once', '',
         '#include <cstddef>', '#include <cstdint>', '',
         'inline constexpr int kTargetHookSlots = %d;' % HOOK_SLOTS,
         'inline constexpr int kTargetHookNamedSlots = %d;' % sum(1 for s in slots if s[2]), '',
         'struct target_hook_record_type {']
    for s, field, _, ctype, _ in slots:
        h.append('  %s %s;  // %d' % (ctype, field, s))
    h += ['};', 'static_assert(sizeof(target_hook_record_type) == 8 * kTargetHookSlots);', '']
    for s, field, named, _, _ in slots:
        if named:
            h.append('inline constexpr int %s = %d;' % (index_name(field), s))
            h.append('static_assert(offsetof(target_hook_record_type, %s) == 8 * %d);' % (field, s))
    write_if_changed(os.path.join(out, 'target_hook_record.h'), '\n'.join(h) + '\n')

    v = ['// Generated from data/target_hooks.tsv: do not edit.']
    for s, field, _, _, value in slots:
        v.append('    /* %d */ .%s = %s,' % (s, field, value))
    write_if_changed(os.path.join(out, 'target_hook_values.inc'), '\n'.join(v) + '\n')

    g = ['// Generated from data/insn_patterns.tsv: do not edit.', '#pragma once', '',
         '#include "fe/rtl.h"', '',
         'inline constexpr int kInsnPatternRows = %d;' % PATTERN_ROWS]
    for code, (name, operands, *_rest) in enumerate(patterns):
        n = generator_arity(code, operands)
        g.append('rtx md_gen_%s(%s);' % (name, ', '.join(['rtx'] * n)))
    for code, (name, operands, *_rest) in enumerate(patterns):
        g.append('inline constexpr int32_t kInsnCode_%s = %d;' % (name, code))
    write_if_changed(os.path.join(out, 'insn_generators.h'), '\n'.join(g) + '\n')

    # Descriptor arrays: a row's operands are a prefix of a shared array when
    # one holds them; the longest lists come first.
    arrays = []
    placement = {}
    for code in sorted(range(PATTERN_ROWS), key=lambda c: -len(patterns[c][1])):
        ops = patterns[code][1]
        if not ops:
            continue
        for i, a in enumerate(arrays):
            if a[:len(ops)] == ops:
                placement[code] = i
                break
        else:
            placement[code] = len(arrays)
            arrays.append(ops)
    p = ['// Generated from data/insn_patterns.tsv: do not edit.', 'namespace {',
         'inline constexpr int kInsnOperandArrays = %d;' % len(arrays),
         'const insn_operand_descriptor kNoOperands[1] = {{nullptr, "", VOIDmode, 0, 0}};']
    for i, ops in enumerate(arrays):
        p.append('const insn_operand_descriptor kOperands%d[%d] = {' % (i, len(ops)))
        for pred, mode, constraint, elim in ops:
            p.append('    {%s, %s, %smode, 0, %d},' % ('nullptr' if pred == '-' else pred,
                                                     c_text(constraint), mode, elim))
        p.append('};')
    for code, (name, operands, dups, alts, kind, texts) in enumerate(patterns):
        if kind == 2:
            p.append('const char* const kOutputs%d[] = {%s};' % (code, ', '.join(map(c_text, texts))))
        n = generator_arity(code, operands)
        params = ', '.join('rtx op%d' % i if i < n else 'rtx' for i in range(5))
        p.append('rtx generate_%d(%s) { return md_gen_%s(%s); }' %
                 (code, params, name, ', '.join('op%d' % i for i in range(n))))
    p.append('}  // namespace')
    p.append('const insn_pattern insn_pattern_table[kInsnPatternRows] = {')
    for code, (name, operands, dups, alts, kind, texts) in enumerate(patterns):
        template = c_text(texts[0]) if kind == 1 else 'nullptr'
        templates = 'kOutputs%d' % code if kind == 2 else 'nullptr'
        function = 'md_output_%s' % name if kind == 3 else 'nullptr'
        array = 'kOperands%d' % placement[code] if operands else 'kNoOperands'
        p.append('    {"%s", %s, %s, %s, generate_%d, %s, %d, %d, %d, %d},' %
                 (name, template, templates, function, code, array, len(operands), dups, alts, kind))
    p.append('};')
    write_if_changed(os.path.join(out, 'insn_patterns.inc'), '\n'.join(p) + '\n')


if __name__ == '__main__':
    main()
