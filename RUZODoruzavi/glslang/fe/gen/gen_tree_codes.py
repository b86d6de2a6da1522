#!/usr/bin/env python3
"""Writes fe_gen/tree_codes.h from data/tree_codes.tsv: the tree codes as an
enum, with their names, classes, operand counts and structure kinds as
constant tables."""
import argparse
import os
import sys

from fe_tables import data_rows, write_if_changed

CLASSES = ['exceptional', 'constant', 'type', 'declaration', 'reference', 'comparison',
           'unary', 'binary', 'statement', 'vl_exp', 'expression']
# What a node of a code carries after the common header.
STRUCTURES = ['none', 'common', 'identifier', 'list', 'vec', 'block', 'int_cst', 'real_cst',
              'fixed_cst', 'vector', 'string', 'type', 'decl', 'constructor', 'exp',
              'statement_list', 'binfo', 'optimization', 'target_option']


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--data', required=True)
    ap.add_argument('--out', required=True)
    args = ap.parse_args()
    rows = []
    for _, cells in data_rows(os.path.join(args.data, 'tree_codes.tsv')):
        code, name, cls, ops, struct = cells[:5]
        if int(code) != len(rows):
            sys.exit('tree_codes.tsv: code %s out of order' % code)
        if cls not in CLASSES:
            sys.exit('tree_codes.tsv: unknown class %s' % cls)
        if struct not in STRUCTURES:
            sys.exit('tree_codes.tsv: unknown structure %s' % struct)
        rows.append((name, cls, int(ops), struct))
    out_dir = os.path.join(args.out, 'fe_gen')
    os.makedirs(out_dir, exist_ok=True)
    lines = ['// Generated from data/tree_codes.tsv by gen/gen_tree_codes.py; do not edit.',
             '#pragma once', '', '#include <cstdint>', '',
             'enum class tree_code_class : uint8_t {']
    lines += ['  %s = %d,' % (c, i) for i, c in enumerate(CLASSES)]
    lines += ['};', '', 'enum class tree_node_structure : uint8_t {']
    lines += ['  %s = %d,' % (c, i) for i, c in enumerate(STRUCTURES)]
    lines += ['};', '', 'enum class tree_code : uint16_t {']
    for i, (name, _, _, _) in enumerate(rows):
        ident = 'dummy' if name == '@dummy' else name
        lines.append('  %s = %d,' % (ident, i))
    lines += ['};', '', 'inline constexpr int kTreeCodeCount = %d;' % len(rows), '',
              'inline constexpr const char* kTreeCodeNames[kTreeCodeCount] = {']
    lines += ['    "%s",' % name for name, _, _, _ in rows]
    lines += ['};', '', 'inline constexpr tree_code_class kTreeCodeClasses[kTreeCodeCount] = {']
    lines += ['    tree_code_class::%s,' % cls for _, cls, _, _ in rows]
    lines += ['};', '', 'inline constexpr uint8_t kTreeCodeOperands[kTreeCodeCount] = {']
    lines += ['    %d,  // %s' % (ops, name) for name, _, ops, _ in rows]
    lines += ['};', '',
              'inline constexpr tree_node_structure kTreeCodeStructures[kTreeCodeCount] = {']
    lines += ['    tree_node_structure::%s,  // %s' % (st, name) for name, _, _, st in rows]
    lines += ['};', '']
    text = '\n'.join(lines)
    path = os.path.join(out_dir, 'tree_codes.h')
    write_if_changed(path, text)


if __name__ == '__main__':
    main()
