#!/usr/bin/env python3
"""Writes the static dispatch images, the attribute-variant and core-profile
slot tables and the core-profile refusal entries from the dispatch slot table
(api/data/slots.tsv), the list-compile and attribute slot lists of gl/data
and the prototypes of the Khronos registry (gl.xml).

Modes:
  images   (into --entries-out) gl_gen/entries.h   declarations of every entry the
                                          images and tables name
                        dispatch_images.cpp the five images and the tables
                        core_entries.cpp  the core-profile refusals
  unbuilt  (into --out) unbuilt_entries.cpp empty definitions of the entries
                                          listed in --unbuilt
  bodies   (--out is a file)              the map from each command to its
                                          body in every block, with the file
                                          and line of each body found in the
                                          --scan folders
"""
import argparse
import os
import re
import sys

# The registry reader shared with the dispatch generator.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'api', 'gen'))
import glregistry  # noqa: E402

SLOT_COUNT = 1526

# Documented sizes of the images and tables.
COUNTS = {
    'desktop': 870, 'es1': 195, 'es2': 403, 'noop': 846, 'es2nop': 55,
    'list_save': 539, 'list_exec': 257, 'list_ignore': 74,
    'core_refuse': 357, 'core_refuse0': 4, 'core_filter': 17,
    'variant_a': 198, 'variant_bcd': 190,
}
HEADER_DESKTOP = 336  # header word of the desktop, list-compile and no-op images
HEADER_ES = 102       # of the two ES images

# The desktop body each core-profile filter calls after its test.
FILTER_BODIES = {
    'BindBuffer': '__glexec_BindBuffer', 'BindBufferRange': '__glexec_BindBufferRange',
    'BindBufferOffsetEXT': '__glim_BindBufferOffsetEXT', 'BindBufferBase': '__glexec_BindBufferBase',
    'BindTexture': '__glexec_BindTexture', 'BindProgramARB': '__glim_BindProgramARB',
    'BindFramebuffer': '__glexec_BindFramebuffer', 'BindRenderbuffer': '__glexec_BindRenderbuffer',
    'BindVertexArray': '__glexec_BindVertexArray', 'DrawArrays': '__glexec_DrawArrays',
    'DrawArraysInstanced': '__glexec_DrawArraysInstanced', 'DrawElements': '__glexec_DrawElements',
    'DrawElementsInstanced': '__glexec_DrawElementsInstanced',
    'DrawRangeElements': '__glexec_DrawRangeElements', 'Enable': '__glexec_Enable',
    'Disable': '__glexec_Disable', 'VertexAttribPointer': '__glexec_VertexAttribPointer',
}

# Entries that read no state and whose desktop and ES 2 forms answer a constant.
RESET_STATUS = 'glGetGraphicsResetStatus'


def fail(msg):
    sys.exit('gen_images: ' + msg)


read_tsv = glregistry.read_tsv
Proto = glregistry.Proto
load_registry = glregistry.load_registry
load_listed = glregistry.load_listed


class Slot:
    COLUMNS = ('slot', 'desktop', 'es1', 'es2', 'noop', 'core', 'es2nop', 'plain', 'names')

    def __init__(self, f):
        self.num = int(f['slot'])
        self.desktop, self.es1, self.es2, self.noop = (
            f[c] == '1' for c in ('desktop', 'es1', 'es2', 'noop'))
        self.core = f['core']
        self.es2nop = f['es2nop'] != '-'
        self.plain = None if f['plain'] == '-' else f['plain']
        self.names = [] if f['names'] == '-' else [n.strip() for g in f['names'].split('|')
                                                   for n in g.split(',')]
        self.list_role = None  # save, exec or ignore for desktop slots
        self.variants = ''
        self.proto = None

    @property
    def command(self):
        return self.plain[2:]


class Entry:
    """A function one or more slots of the images or tables hold."""

    def __init__(self, name, proto):
        self.name = name
        self.proto = proto


class Model:
    def __init__(self, a):
        registry = load_registry(a.gl_xml)
        listed = load_listed(os.path.join(a.api_data, 'own_commands.tsv'))
        listed.update(load_listed(os.path.join(a.api_data, 'unlisted_commands.tsv')))
        self.slots = [Slot(f) for f in glregistry.read_columns(os.path.join(a.api_data, 'slots.tsv'),
                                                               Slot.COLUMNS)]
        if [s.num for s in self.slots] != list(range(SLOT_COUNT)):
            fail('slots.tsv must list slots 0..%d in order' % (SLOT_COUNT - 1))

        for num, role, name in read_tsv(os.path.join(a.gl_data, 'list_compile_slots.tsv')):
            s = self.slots[int(num)]
            if not s.desktop:
                fail('list-compile slot %s is not a desktop slot' % num)
            if s.list_role or role not in ('exec', 'ignore'):
                fail('list-compile slot %s: role %s' % (num, role))
            s.list_role = role
            if s.plain is None:
                s.plain = name  # a slot no entry row reaches keeps the command it serves
            elif name not in s.names:
                fail('list-compile slot %s does not serve %s' % (num, name))
        for s in self.slots:
            if s.desktop and not s.list_role:
                s.list_role = 'save'

        for num, name, variants in read_tsv(os.path.join(a.gl_data, 'attribute_slots.tsv')):
            s = self.slots[int(num)]
            if s.plain != name or not s.desktop or variants not in ('ABCD', 'A'):
                fail('attribute slot %s (%s)' % (num, name))
            s.variants = variants

        for s in self.slots:
            if not s.plain:
                if s.desktop or s.es1 or s.es2:
                    fail('slot %d is filled but serves no command' % s.num)
                continue
            for n in [s.plain] + s.names:
                s.proto = listed.get(n) or registry.get(n)
                if s.proto:
                    break
            if s.proto is None:
                fail('slot %d (%s) has no prototype' % (s.num, s.plain))

        self.entries = {}
        self.desktop = [self.desktop_entry(s) if s.desktop else None for s in self.slots]
        self.es1 = [self.entry('__glimES1_' + s.command, s) if s.es1 else None for s in self.slots]
        self.es2 = [self.es2_entry(s) if s.es2 else None for s in self.slots]
        self.listc = [self.list_entry(s) for s in self.slots]
        self.variants = {v: [] for v in 'ABCD'}
        for s in self.slots:
            for v in s.variants:
                self.variants[v].append((s.num, self.variant_entry(v, s)))
        self.core = []
        for s in self.slots:
            if s.core != '-':
                self.core.append((s.num, self.entry('__glcore_' + s.command, s), s.core))
        self.check(a)

    def entry(self, name, slot):
        e = self.entries.get(name)
        if e is None:
            e = self.entries[name] = Entry(name, slot.proto)
        elif e.proto.decl('f', False) != slot.proto.decl('f', False):
            fail('%s serves slots of different prototypes' % name)
        return e

    def desktop_entry(self, s):
        if s.variants or s.plain == RESET_STATUS:
            return self.entry('__glim_' + s.command, s)
        apis = s.desktop + s.es1 + s.es2
        return self.entry(('__glexec_' if apis > 1 else '__glim_') + s.command, s)

    def es2_entry(self, s):
        if s.es2nop:
            return self.entry('__glnop_' + s.command, s)
        return self.entry('__glimES2_' + s.command, s)

    def list_entry(self, s):
        if s.list_role == 'save':
            return self.entry('__glsave_' + s.command, s)
        if s.list_role in ('exec', 'ignore'):
            return LIST_NOP  # exec slots get the desktop entry once per process
        return None

    def variant_entry(self, v, s):
        cmd = s.command
        if cmd in ('Begin', 'End'):
            name = {'A': '__glim_', 'B': '__glimRecord_', 'C': '__glimCompare_'}.get(v)
            if v == 'D':
                name = '__glimRecord_' if cmd == 'Begin' else '__glim_'
                cmd = cmd if cmd == 'Begin' else 'EndOutside'
            return self.entry(name + cmd, s)
        if v == 'B' and cmd in ('EdgeFlag', 'EdgeFlagv'):
            return self.entry('__glim_' + cmd, s)
        prefix = {'A': '__glim_', 'B': '__glimRecord_', 'C': '__glimCompare_', 'D': '__glimCurrent_'}
        return self.entry(prefix[v] + cmd, s)

    def check(self, a):
        def count(xs):
            return sum(1 for x in xs if x is not None)
        got = {
            'desktop': count(self.desktop), 'es1': count(self.es1), 'es2': count(self.es2),
            'noop': sum(s.noop for s in self.slots), 'es2nop': sum(s.es2 and s.es2nop for s in self.slots),
            'list_save': sum(s.list_role == 'save' for s in self.slots),
            'list_exec': sum(s.list_role == 'exec' for s in self.slots),
            'list_ignore': sum(s.list_role == 'ignore' for s in self.slots),
            'core_refuse': sum(r == 'refuse' for _, _, r in self.core),
            'core_refuse0': sum(r == 'refuse0' for _, _, r in self.core),
            'core_filter': sum(r == 'filter' for _, _, r in self.core),
            'variant_a': len(self.variants['A']), 'variant_bcd': len(self.variants['B']),
        }
        for k, v in COUNTS.items():
            if got[k] != v:
                fail('%s: %d slots, expected %d' % (k, got[k], v))
        if [s.num for s in self.slots if s.noop] != list(range(846)):
            fail('the no-op image must fill slots 0-845')
        if any(len(self.variants[v]) != COUNTS['variant_bcd'] for v in 'CD'):
            fail('variants B, C and D write the same slots')
        filters = {e.name[len('__glcore_'):]: num for num, e, r in self.core if r == 'filter'}
        if set(filters) != set(FILTER_BODIES):
            fail('core-profile filters differ: %s' % sorted(set(filters) ^ set(FILTER_BODIES)))
        for cmd, num in filters.items():
            if self.desktop[num].name != FILTER_BODIES[cmd]:
                fail('filter %s calls %s, the desktop image holds %s'
                     % (cmd, FILTER_BODIES[cmd], self.desktop[num].name))


LIST_NOP = Entry('__glListExecNop', None)
DISPATCH_NOP = '__glDispatchNop'

GEN = '// Generated by gl/gen/gen_images.py from the dispatch slot table; do not edit.\n'


def core_filters(m):
    """The commands of the core-profile filters with their slots, in slot order."""
    return [(e.name[len('__glcore_'):], num) for num, e, role in m.core if role == 'filter']


def member(cmd):
    """The member of GLCoreFilterBodies for a command: BindBuffer -> bindBuffer."""
    return cmd[0].lower() + cmd[1:]


def fn(e):
    return 'reinterpret_cast<GLEntryPoint>(&%s)' % e.name


write = glregistry.write_if_changed


def gen_header(m):
    out = [GEN, '#pragma once\n\n#include <cstdint>\n\n#include "api_gen/gl_types.h"\n'
           '#include "api/dispatch.h"\n#include "api_gen/dispatch_access.h"\n\n']
    out.append('// Every entry the static images and the slot tables name.\n')
    for name in sorted(m.entries):
        e = m.entries[name]
        if not name.startswith('__glnop_'):  # declared with the entry points
            out.append('%s;\n' % e.proto.decl(name, False))
    out.append('''
uint64_t __glDispatchNop();
uint64_t __glListExecNop();

// The five static images.
extern GLDispatchTable __glDesktopImage;
extern GLDispatchTable __glListCompileImage;
extern GLDispatchTable __glES1Image;
extern GLDispatchTable __glES2Image;
extern GLDispatchTable __glNoopImage;

struct GLSlotFill {
  uint32_t slot;
  GLEntryPoint entry;
};

inline constexpr uint32_t kGLListExecSlotCount = %d;
inline constexpr uint32_t kGLListIgnoreSlotCount = %d;
inline constexpr uint32_t kGLListSaveSlotCount = %d;
// Slots of the list-compile image that run the desktop entry at once.
extern const uint32_t __glListExecSlots[kGLListExecSlotCount];

inline constexpr uint32_t kGLVariantASlotCount = %d;
inline constexpr uint32_t kGLVariantSlotCount = %d;
extern const GLSlotFill __glVariantA[kGLVariantASlotCount];
extern const GLSlotFill __glVariantB[kGLVariantSlotCount];
extern const GLSlotFill __glVariantC[kGLVariantSlotCount];
extern const GLSlotFill __glVariantD[kGLVariantSlotCount];

inline constexpr uint32_t kGLCoreProfileSlotCount = %d;
extern const GLSlotFill __glCoreProfileEntries[kGLCoreProfileSlotCount];

// The desktop bodies the core-profile filters call once their test passes.
// Each member holds its body; a test may point one at a function of its own.
struct GLCoreFilterBodies {
''' % (COUNTS['list_exec'], COUNTS['list_ignore'], COUNTS['list_save'], COUNTS['variant_a'],
       COUNTS['variant_bcd'], len(m.core)))
    for cmd, _ in core_filters(m):
        out.append('  GLSlotFn<kSlot%s> %s;\n' % (cmd, member(cmd)))
    out.append('};\nextern GLCoreFilterBodies __glCoreFilterBodies;\n')
    return ''.join(out)


def gen_images(m):
    out = [GEN, '#include "gl_gen/entries.h"\n#include "api_gen/entry_decls.h"\n\n']

    def image(name, header, cells):
        out.append('GLDispatchTable %s = {%d, {\n' % (name, header))
        for num, c in enumerate(cells):
            out.append('    %s,  // %d\n' % (c if c else 'nullptr', num))
        out.append('}};\n\n')
    image('__glDesktopImage', HEADER_DESKTOP, [fn(e) if e else None for e in m.desktop])
    image('__glListCompileImage', HEADER_DESKTOP, [fn(e) if e else None for e in m.listc])
    image('__glES1Image', HEADER_ES, [fn(e) if e else None for e in m.es1])
    image('__glES2Image', HEADER_ES, [fn(e) if e else None for e in m.es2])
    image('__glNoopImage', HEADER_DESKTOP,
          ['reinterpret_cast<GLEntryPoint>(&%s)' % DISPATCH_NOP if s.noop else None
           for s in m.slots])
    out.append('const uint32_t __glListExecSlots[kGLListExecSlotCount] = {\n')
    out.append(''.join('    %d,  // %s\n' % (s.num, s.plain) for s in m.slots if s.list_role == 'exec'))
    out.append('};\n\n')
    for v in 'ABCD':
        size = 'kGLVariantASlotCount' if v == 'A' else 'kGLVariantSlotCount'
        out.append('const GLSlotFill __glVariant%s[%s] = {\n' % (v, size))
        out.append(''.join('    {%d, %s},\n' % (num, fn(e)) for num, e in m.variants[v]))
        out.append('};\n\n')
    out.append('const GLSlotFill __glCoreProfileEntries[kGLCoreProfileSlotCount] = {\n')
    out.append(''.join('    {%d, %s},\n' % (num, fn(e)) for num, e, _ in m.core))
    out.append('};\n\n')
    out.append('GLCoreFilterBodies __glCoreFilterBodies = {\n')
    out.append(''.join('    .%s = &%s,\n' % (member(cmd), FILTER_BODIES[cmd])
                       for cmd, _ in core_filters(m)))
    out.append('};\n')
    return ''.join(out)


def gen_core(m):
    out = [GEN, '#include "gl_gen/entries.h"\n\n'
           '// Records GL_INVALID_OPERATION in the current context.\n'
           'void __glCoreRefuse();\n\n'
           '// Commands a core-profile context does not offer.\n']
    for num, e, role in m.core:
        if role == 'filter':
            continue
        body = '__glCoreRefuse();'
        if not e.proto.void():
            body += ' return 0;'
        out.append('%s { %s }  // %d\n' % (e.proto.decl(e.name, False), body, num))
    return ''.join(out)


def gen_unbuilt(m, path):
    names = [f[0] for f in read_tsv(path)]
    if len(set(names)) != len(names):
        fail('unbuilt list names an entry twice')
    out = [GEN, '// Empty entries for the functions that the dispatch images name and that\n'
           '// are not built yet; writing one removes its line from the list.\n'
           '#include "api_gen/gl_types.h"\n\n']
    for name in names:
        e = m.entries.get(name)
        if e is None:
            fail('unbuilt entry %s is named by no image or table' % name)
        if name.startswith(('__glcore_', '__glnop_')):
            fail('%s is built with the images' % name)
        ret = '' if e.proto.void() else ' return %s();' % e.proto.result
        if '*' in e.proto.result:
            ret = ' return nullptr;'
        out.append('%s {%s }\n' % (e.proto.decl(name, False), ret))
    return ''.join(out)


# The blocks of the map: the five static images, then the slot tables the
# installers write over a copy of the desktop image.
MAP_BLOCKS = ('desktop', 'es1', 'es2', 'list-compile', 'noop', 'inside-begin-end',
              'vertex-cache-record', 'vertex-cache-compare', 'outside-current', 'core-profile')

# A line that starts a definition at the left margin and names an entry before
# its parameter list; a definition reaches '{' before any ';'.
DEFINITION = re.compile(r'^(?![ \t#/])[^;{}()\n]*?\b(__gl\w+)\s*\(', re.M)


MACRO_ROW = re.compile(r'^[ \t]*[A-Z][A-Z0-9_]*\(.*$', re.M)


def find_definitions(texts, wanted):
    """Where each wanted name is defined: name -> 'path:line'."""
    found = {}
    for path, text in texts:
        for mo in DEFINITION.finditer(text):
            name = mo.group(1)
            if name not in wanted or name in found:
                continue
            rest = text[mo.end():]
            brace, semi = rest.find('{'), rest.find(';')
            if brace >= 0 and (semi < 0 or brace < semi):
                found[name] = '%s:%d' % (path, text.count('\n', 0, mo.start()) + 1)
    # An entry a macro or a table row of macro calls defines: the first such
    # line that names its command, one that also names its API (ES1, ES2)
    # preferred.
    rest = {}
    for name in wanted - set(found):
        mo = re.match(r'__gl[A-Za-z0-9]*?(ES[12])?_(\w+)$', name)
        if mo:
            rest[name] = (mo.group(2), mo.group(1))
    fallback = {}
    for path, text in texts:
        if not rest:
            break
        for mo in MACRO_ROW.finditer(text):
            words = set(re.findall(r'\w+', mo.group(0)))
            at = '%s:%d' % (path, text.count('\n', 0, mo.start()) + 1)
            for name, (cmd, api) in list(rest.items()):
                if cmd not in words:
                    continue
                if api is None or api in words:
                    found[name] = at
                    del rest[name]
                else:
                    fallback.setdefault(name, at)
    for name in rest:
        if name in fallback:
            found[name] = fallback[name]
    return found


def source_texts(dirs, root):
    for d in dirs:
        for base, subdirs, files in os.walk(d):
            subdirs.sort()
            for f in sorted(files):
                if f.endswith(('.cpp', '.h', '.inc')):
                    path = os.path.join(base, f)
                    with open(path) as fh:
                        yield os.path.relpath(path, root), fh.read()


def gen_bodies(m, a):
    """One line per command and block that holds an entry for it."""
    rows = []
    for s in m.slots:
        if not s.plain:
            continue
        cells = {'desktop': m.desktop[s.num], 'es1': m.es1[s.num], 'es2': m.es2[s.num],
                 'noop': Entry(DISPATCH_NOP, None) if s.noop else None}
        # Execute-immediately slots of the list-compile image run the desktop entry.
        cells['list-compile'] = m.desktop[s.num] if s.list_role == 'exec' else m.listc[s.num]
        rows.append((s, cells))
    for block, v in (('inside-begin-end', 'A'), ('vertex-cache-record', 'B'),
                     ('vertex-cache-compare', 'C'), ('outside-current', 'D')):
        for num, e in m.variants[v]:
            rows[[r[0].num for r in rows].index(num)][1][block] = e
    by_num = {r[0].num: r[1] for r in rows}
    for num, e, _ in m.core:
        by_num[num]['core-profile'] = e

    wanted = {e.name for _, cells in rows for e in cells.values() if e}
    texts = list(source_texts(a.scan, a.root))
    # The generated entries, as this run and the dispatch generator write them.
    texts.append((os.path.relpath(os.path.join(a.images_out, 'core_entries.cpp'), a.root),
                  gen_core(m)))
    if a.unbuilt and a.unbuilt_out:
        texts.append((os.path.relpath(a.unbuilt_out, a.root), gen_unbuilt(m, a.unbuilt)))
    for path in a.scan_file or []:
        if os.path.exists(path):
            with open(path) as fh:
                texts.append((os.path.relpath(path, a.root), fh.read()))
    where = find_definitions(texts, wanted)

    out = ['# Generated by gl/gen/gen_images.py; do not edit. The body each dispatch\n'
           '# block runs for each command: grep -w glCommand finds them all.\n'
           '# command\tslot\tblock\tbody\tdefinition\n']
    for s, cells in rows:
        for block in MAP_BLOCKS:
            e = cells.get(block)
            if e:
                out.append('%s\t%d\t%s\t%s\t%s\n' % (s.plain, s.num, block, e.name,
                                                   where.get(e.name, '-')))
    return ''.join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--mode', choices=('images', 'unbuilt', 'bodies'), required=True)
    ap.add_argument('--api-data', required=True)
    ap.add_argument('--gl-data', required=True)
    ap.add_argument('--gl-xml', required=True)
    ap.add_argument('--unbuilt')
    ap.add_argument('--out', required=True)
    # For the map of bodies: the folders to search, the root paths are given
    # from, the output folders of the images and of the unbuilt entries, and
    # other generated files to search.
    ap.add_argument('--scan', nargs='*', default=[])
    ap.add_argument('--root', default='.')
    ap.add_argument('--images-out', default='.')
    ap.add_argument('--unbuilt-out')
    ap.add_argument('--scan-file', nargs='*')
    ap.add_argument('--entries-out', help='gl_gen/entries.h: the declarations of every entry body')
    a = ap.parse_args()
    m = Model(a)
    if a.mode == 'bodies':
        write(a.out, gen_bodies(m, a))
        return
    os.makedirs(a.out, exist_ok=True)
    if a.mode == 'images':
        if not a.entries_out:
            fail('--entries-out is required')
        os.makedirs(os.path.dirname(a.entries_out), exist_ok=True)
        write(a.entries_out, gen_header(m))
        write(os.path.join(a.out, 'dispatch_images.cpp'), gen_images(m))
        write(os.path.join(a.out, 'core_entries.cpp'), gen_core(m))
    else:
        if not a.unbuilt:
            fail('--unbuilt is required')
        write(os.path.join(a.out, 'unbuilt_entries.cpp'), gen_unbuilt(m, a.unbuilt))


if __name__ == '__main__':
    main()
