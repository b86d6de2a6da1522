#!/usr/bin/env python3
"""Generates the texture format table from gl/pixel/data/tex_formats.tsv.

Output (written only when its text changed):
  <out>/pixel/tex_format_table.h   kGLTexFormatTable: the 119 GLTexFormat rows,
                                   a constexpr array indexed by format id

The data is checked first: every id 0-118 has exactly one row; channel
letters, sizes, component types and masks are well formed (no channel twice,
masks within 32 bits, none in compressed rows, one in every other channel
but the shared exponent); GL formats and types are registry names or the
internal codes (0xBFFFF for the format, 0x1FFFF-0x5FFFF and
0x1FFFFF-0xCFFFFF for the type); element bytes are 1, 2 or 4. Fetch slots
take the layout's functions by name: full gives __glFetchTexel2D_<name>,
__glFetchTexel2DBorder_<name>, __glFetchTexel3D_<name> and
__glFetchTexel3DBorder_<name>; block gives __glFetchTexel2D_<name> and
__glFetchTexelNop; none leaves all four null.
"""
import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'api', 'gen'))
from glregistry import read_columns, write_if_changed  # noqa: E402

ROW_COUNT = 119
COLUMNS = ('id', 'name', 'channels', 'bits', 'format', 'type', 'elem', 'fetch')
CHANNELS = 'RGBADSLI'  # then the shared exponent, slot 8
COMPONENT_TYPES = {'N': 'GL_UNSIGNED_NORMALIZED', 'S': 'GL_SIGNED_NORMALIZED',
                   'U': 'GL_UNSIGNED_INT', 'I': 'GL_INT', 'F': 'GL_FLOAT'}
FORMAT_CODES = {0xBFFFF}
TYPE_CODES = set(range(0x1FFFF, 0x5FFFF + 1, 0x10000)) | set(range(0x1FFFFF, 0xCFFFFF + 1,
                                                                    0x100000))
CHANNEL = re.compile(r'^([RGBADSLI])(\d+)([NSUIF])(?:=(0x[0-9A-Fa-f]+))?$')
NAME = re.compile(r'^[A-Za-z][A-Za-z0-9]*$')


def fail(msg):
    sys.stderr.write('gen_tex_formats: %s\n' % msg)
    sys.exit(1)


def gl_enums(path):
    """Every enum name of gl.xml with its value."""
    out = {}
    for enums in ET.parse(path).getroot().findall('enums'):
        for e in enums.findall('enum'):
            try:
                out[e.get('name')] = int(e.get('value'), 0)
            except (TypeError, ValueError):
                pass
    return out


def number(where, text, low, high):
    try:
        value = int(text, 10)
    except ValueError:
        fail('%s: %r is not a number' % (where, text))
    if not low <= value <= high:
        fail('%s: %d is outside %d..%d' % (where, value, low, high))
    return value


def gl_value(where, text, enums, codes):
    """(value, name) of a registry name or of one of the internal codes."""
    if text.startswith('0x'):
        value = int(text, 16)
        if value not in codes:
            fail('%s: 0x%X is no internal code; GL enums are written by name' % (where, value))
        return value, None
    if text not in enums:
        fail('%s: %r is not a GL enum of the registry' % (where, text))
    return enums[text], text


def channels(where, text, enums):
    """(compressed, masks[9], sizes[9], types[8]) of a channels cell."""
    words = text.split()
    compressed = bool(words) and words[0] == 'C'
    if compressed:
        words = words[1:]
    if not words:
        fail('%s: no channels' % where)
    masks, sizes, types = [0] * 9, [0] * 9, [0] * 8
    seen = set()
    for w in words:
        if w == 'E5':
            if 8 in seen:
                fail('%s: the shared exponent twice' % where)
            seen.add(8)
            sizes[8] = 5
            continue
        m = CHANNEL.match(w)
        if not m:
            fail('%s: bad channel %r' % (where, w))
        letter, size, kind, mask = m.groups()
        slot = CHANNELS.index(letter)
        if slot in seen:
            fail('%s: channel %s twice' % (where, letter))
        seen.add(slot)
        sizes[slot] = number(where, size, 1, 32)
        types[slot] = enums[COMPONENT_TYPES[kind]]
        if compressed:
            if mask is not None:
                fail('%s: compressed row with a mask on %r' % (where, w))
            continue
        if mask is None:
            fail('%s: channel %r has no mask' % (where, w))
        masks[slot] = int(mask, 16)
        if not 0 < masks[slot] < 1 << 32:
            fail('%s: mask of %r is not a nonzero 32-bit value' % (where, w))
    return compressed, masks, sizes, types


def read_table(path, enums):
    for needed in list(COMPONENT_TYPES.values()):
        if needed not in enums:
            fail('the registry has no %s' % needed)
    table = [None] * ROW_COUNT
    for n, row in enumerate(read_columns(path, COLUMNS), 1):
        where = '%s: row %d' % (path, n)
        rid = number(where, row['id'], 0, ROW_COUNT - 1)
        if table[rid] is not None:
            fail('%s: id %d is listed twice' % (where, rid))
        name = row['name']
        if not NAME.match(name):
            fail('%s: bad name %r' % (where, name))
        compressed, masks, sizes, types = channels(where, row['channels'], enums)
        fetch = row['fetch']
        if fetch not in ('full', 'block', 'none'):
            fail('%s: fetch %r is not one of full, block, none' % (where, fetch))
        table[rid] = {
            'id': rid,
            'name': name,
            'compressed': compressed,
            'masks': masks,
            'sizes': sizes,
            'types': types,
            'bits': number(where, row['bits'], 1, 128),
            'format': gl_value(where, row['format'], enums, FORMAT_CODES),
            'type': gl_value(where, row['type'], enums, TYPE_CODES),
            'elem': number(where, row['elem'], 1, 4),
            'fetch': fetch,
        }
        if table[rid]['elem'] == 3:
            fail('%s: element bytes must be 1, 2 or 4' % where)
    missing = [i for i, v in enumerate(table) if v is None]
    if missing:
        fail('%s: no row for id %d' % (path, missing[0]))
    return table


def fetch_slots(row):
    name = row['name']
    if row['fetch'] == 'full':
        return ['__glFetchTexel%s_%s' % (v, name) for v in ('2D', '2DBorder', '3D', '3DBorder')]
    if row['fetch'] == 'block':
        return ['__glFetchTexel2D_%s' % name, '__glFetchTexelNop', 'nullptr', 'nullptr']
    return ['nullptr'] * 4


def enum_text(value_name):
    value, name = value_name
    return '0x%X /* %s */' % (value, name) if name else '0x%X' % value


def hexes(values):
    return '{' + ', '.join('0x%X' % v if v else '0' for v in values) + '}'


def gen_header(table):
    out = ['// Generated by gl/pixel/gen/gen_tex_formats.py from gl/pixel/data/tex_formats.tsv.',
           '// Do not edit.',
           '#pragma once',
           '',
           '#include "pixel/tex_fetch.h"',
           '#include "pixel/tex_format.h"',
           '',
           '// Each row: id, compressed flag, masks, sizes, types, bits per texel,',
           '// GL format, GL type, element bytes, fetch slots.',
           'inline constexpr GLTexFormat kGLTexFormatTable[%d] = {' % len(table)]
    for r in table:
        out.append('    // %d %s' % (r['id'], r['name']))
        out.append('    {%d, %d, %s,' % (r['id'], int(r['compressed']), hexes(r['masks'])))
        out.append('     {%s}, %s,' % (', '.join(str(s) for s in r['sizes']), hexes(r['types'])))
        out.append('     %d, %s, %s, %d,' % (r['bits'], enum_text(r['format']),
                                            enum_text(r['type']), r['elem']))
        out.append('     {%s}},' % ', '.join(fetch_slots(r)))
    out += ['};', '']
    return '\n'.join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--table', required=True)
    ap.add_argument('--gl-xml', required=True)
    ap.add_argument('--out', required=True, help='directory that receives pixel/')
    a = ap.parse_args()
    table = read_table(a.table, gl_enums(a.gl_xml))
    write_if_changed(os.path.join(a.out, 'pixel', 'tex_format_table.h'), gen_header(table))


if __name__ == '__main__':
    main()
