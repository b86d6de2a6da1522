#!/usr/bin/env python3
"""Writes fe_gen/builtin_tables.inc from data/builtins.tsv and
data/builtin_variables.tsv: the built-in functions with their full names,
guards and function types, the distinct function types, and the built-in
variables, constants and structure types in declaration order."""
import argparse
import os
import sys

from fe_tables import data_rows, write_if_changed

STAGES = {'-': -1, 'vertex': 0, 'fragment': 4}
CLASSES = {'-': 0, 'in': 6, 'out': 7, 'uniform': 14}
VAR_KINDS = ['limit', 'vector', 'struct', 'var', 'structvar', 'structarray', 'array',
             'arrayarray']

# Value-type codes by overload-suffix token; 4 has no type.
TOKENS = {'b1': 1, 'i1': 2, 'u1': 3, 'f1': 5, 'd1': 6,
          'i2': 7, 'i3': 8, 'i4': 9, 'u2': 10, 'u3': 11, 'u4': 12,
          'b2': 13, 'b3': 14, 'b4': 15, 'f2': 16, 'f3': 17, 'f4': 18,
          'm2': 19, 'm3': 20, 'm4': 21, 'm23': 22, 'm24': 23, 'm32': 24, 'm34': 25,
          'm42': 26, 'm43': 27}
SAMPLERS = ['s1', 's2', 's3', 'sc', 's1s', 's2s', 'sr', 'srs', 's1a', 's2a', 's1as', 's2as',
            'scs', 'is1', 'is2', 'is3', 'isc', 'isr', 'is1a', 'is2a', 'us1', 'us2', 'us3',
            'usc', 'usr', 'us1a', 'us2a', 'sb', 'isb', 'usb', 's2ms', 's2msa', 'is2ms',
            'is2msa', 'us2ms', 'us2msa', 'sca', 'scas', 'isca', 'iscas', 'usca', 'uscas',
            'seo']
for _i, _s in enumerate(SAMPLERS):
    TOKENS[_s] = 28 + _i
SHADOW = {'s1s', 's2s', 'srs', 's1as', 's2as', 'scs', 'scas', 'iscas', 'uscas'}
# Value types by GLSL name.
NAMES = {'void': 0, 'bool': 1, 'int': 2, 'uint': 3, 'float': 5, 'double': 6,
         'ivec2': 7, 'ivec3': 8, 'ivec4': 9, 'uvec2': 10, 'uvec3': 11, 'uvec4': 12,
         'bvec2': 13, 'bvec3': 14, 'bvec4': 15, 'vec2': 16, 'vec3': 17, 'vec4': 18,
         'mat2': 19, 'mat3': 20, 'mat4': 21}
OUT_OF = {5: 71, 16: 72, 17: 73, 18: 74}  # the out-qualified float types


def components(code):
    for group in ((1, 13), (2, 7), (3, 10), (5, 16)):
        base, vec = group
        if code == base:
            return 1
        if vec <= code < vec + 3:
            return code - vec + 2
    return 1


def vector_of(scalar, n):
    base = {1: 13, 2: 7, 3: 10, 5: 16}[scalar]
    return scalar if n == 1 else base + n - 2


MATRIX = {(2, 2): 19, (3, 3): 20, (4, 4): 21, (2, 3): 22, (2, 4): 23, (3, 2): 24, (3, 4): 25,
          (4, 2): 26, (4, 3): 27}  # (columns, rows)
TRANSPOSE = {19: 19, 20: 20, 21: 21, 22: 24, 24: 22, 23: 26, 26: 23, 25: 27, 27: 25}


def sampler_result(token, shadow_float):
    if token in SHADOW:
        return 5 if shadow_float else 18
    if token.startswith('i'):
        return 9
    if token.startswith('u'):
        return 12
    return 18


def texture_size(token):
    plain = token.lstrip('iu')
    if plain in ('s1', 's1s', 'sb'):
        return 2
    if plain in ('s3', 's2a', 'sca', 's2as', 'scas'):
        return 8
    return 7


def result_code(rule, tokens, params, where):
    if rule in NAMES:
        return NAMES[rule]
    if rule == 'T1':
        return TOKENS[tokens[0]]
    if rule == 'TL':
        return TOKENS[tokens[-1]]
    if rule in ('BV', 'IV', 'UV', 'FV'):
        scalar = {'BV': 1, 'IV': 2, 'UV': 3, 'FV': 5}[rule]
        return vector_of(scalar, components(params[0]))
    if rule in ('G4', 'G4S'):
        return sampler_result(tokens[0], rule == 'G4S')
    if rule == 'OP':
        return MATRIX[(components(params[1]), components(params[0]))]
    if rule == 'TR':
        return TRANSPOSE[params[0]]
    if rule == 'TS':
        return texture_size(tokens[0])
    sys.exit('builtins.tsv: %s: unknown return rule %s' % (where, rule))


def read_functions(path):
    entries = []  # (full name, mask, stage, return, params)
    groups = 0
    for number, cells in data_rows(path):
        if len(cells) != 8:
            sys.exit('builtins.tsv:%d: 8 columns expected' % number)
        first, last, name, rule, mask, stage, outp, overloads = cells
        first, last = int(first), int(last)
        if first != len(entries):
            sys.exit('builtins.tsv:%d: code %d out of order' % (number, first))
        items = overloads.split(' ')
        if last - first + 1 != len(items):
            sys.exit('builtins.tsv:%d: %d overloads for codes %d-%d' %
                     (number, len(items), first, last))
        groups += 1
        group = []
        for item in items:
            parts = item.split('@')
            token = parts[0]
            own_mask = int(parts[1], 16) if len(parts) > 1 else int(mask, 16)
            own_stage = STAGES[parts[2]] if len(parts) > 2 else (
                -1 if len(parts) > 1 else STAGES[stage])
            if token == 'bare':
                group.append([name, own_mask, own_stage, None, None, True])
                continue
            tokens = token.split('_')
            try:
                params = [TOKENS[t] for t in tokens]
            except KeyError as e:
                sys.exit('builtins.tsv:%d: unknown token %s' % (number, e))
            if outp != '-':
                i = int(outp) - 1
                params[i] = OUT_OF[params[i]]
            ret = result_code(rule, tokens, params, '%d' % number)
            group.append([name + '_' + token, own_mask, own_stage, ret, params, False])
        # A bare entry takes the type and guard of the entry after it; the
        # single-entry names have no parameters.
        for i, e in enumerate(group):
            if not e[5]:
                continue
            if i + 1 < len(group):
                nxt = group[i + 1]
                e[1], e[2], e[3], e[4] = nxt[1], nxt[2], nxt[3], nxt[4]
            else:
                e[3] = result_code(rule, [], [], '%d' % number)
                e[4] = []
        entries += group
    return entries, groups


def read_variables(path):
    rows, fields = [], []
    for number, cells in data_rows(path):
        if len(cells) != 10:
            sys.exit('builtin_variables.tsv:%d: 10 columns expected' % number)
        stage, kind, name, vtype, cls, const, mask, value, size1, size2 = cells
        if kind not in VAR_KINDS:
            sys.exit('builtin_variables.tsv:%d: unknown kind %s' % (number, kind))
        row = {'stage': -1 if stage == '-' else int(stage), 'kind': VAR_KINDS.index(kind),
               'name': name, 'type': -1, 'struct': None, 'class': CLASSES[cls],
               'const': 1 if const == 'const' else 0,
               'mask': 0 if mask == '-' else int(mask, 16), 'value': 0, 'vec': (0, 0, 0),
               'size1': None if size1 == '-' else size1,
               'size2': None if size2 == '-' else size2, 'first': 0, 'count': 0}
        if kind == 'struct':
            row['first'] = len(fields)
            for field in value.split(','):
                ftype, fname = field.split(':')
                fields.append((fname, NAMES[ftype]))
            row['count'] = len(fields) - row['first']
        elif kind in ('structvar', 'structarray'):
            row['struct'] = vtype
        else:
            row['type'] = NAMES[vtype]
            if kind == 'vector':
                row['vec'] = tuple(int(v) for v in value.split(','))
            elif value != '-':
                row['value'] = int(value)
        rows.append(row)
    return rows, fields


def cstr(s):
    return 'nullptr' if s is None else '"%s"' % s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--data', required=True)
    ap.add_argument('--out', required=True)
    args = ap.parse_args()
    entries, groups = read_functions(os.path.join(args.data, 'builtins.tsv'))
    types, type_index = [], {}
    for e in entries:
        key = (e[3], tuple(e[4]))
        if key not in type_index:
            type_index[key] = len(types)
            types.append(key)
        e.append(type_index[key])
    if max(len(p) for _, p in types) > 5:
        sys.exit('builtins.tsv: more than 5 parameters')
    rows, fields = read_variables(os.path.join(args.data, 'builtin_variables.tsv'))

    out_dir = os.path.join(args.out, 'fe_gen')
    os.makedirs(out_dir, exist_ok=True)
    lines = ['// Generated from data/builtins.tsv and data/builtin_variables.tsv by',
             '// gen/gen_builtins.py; do not edit. Included by one source only.',
             '#pragma once', '',
             'inline constexpr int32_t kGlslBuiltinGroupCount = %d;' % groups,
             'inline constexpr int32_t kGlslBuiltinEntryCount = %d;' % len(entries),
             'inline constexpr int32_t kGlslBuiltinFnTypeCount = %d;' % len(types),
             'inline constexpr int32_t kGlslBuiltinVarRowCount = %d;' % len(rows),
             'inline constexpr int32_t kGlslBuiltinFieldCount = %d;' % len(fields), '',
             'static constexpr glsl_builtin_fn_type kGlslBuiltinFnTypes[] = {']
    for ret, params in types:
        p = list(params) + [0] * (5 - len(params))
        lines.append('    {%d, %d, {%s}},' % (ret, len(params), ', '.join(map(str, p))))
    lines += ['};', '', 'static constexpr glsl_builtin_entry kGlslBuiltinEntries[] = {']
    for e in entries:
        lines.append('    {"__builtin_%s", 0x%xu, %d, %d},' % (e[0], e[1], e[2], e[6]))
    lines += ['};', '', 'static constexpr glsl_builtin_field kGlslBuiltinFields[] = {']
    lines += ['    {"%s", %d},' % f for f in fields]
    lines += ['};', '', 'static constexpr glsl_builtin_var_row kGlslBuiltinVarRows[] = {']
    for r in rows:
        lines.append('    {%d, glsl_builtin_var_kind(%d), %s, %d, %s, %d, %d, 0x%xu, %d, '
                     '{%d, %d, %d}, %s, %s, %d, %d},' %
                     (r['stage'], r['kind'], cstr(r['name']), r['type'], cstr(r['struct']),
                      r['class'], r['const'], r['mask'], r['value'], *r['vec'],
                      cstr(r['size1']), cstr(r['size2']), r['first'], r['count']))
    lines += ['};', '']
    path = os.path.join(out_dir, 'builtin_tables.inc')
    text = '\n'.join(lines)
    write_if_changed(path, text)


if __name__ == '__main__':
    main()
