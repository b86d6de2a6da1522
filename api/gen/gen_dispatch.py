#!/usr/bin/env python3
"""Writes the GL entry points, their tables and the slot data from the slot
table in api/data and the prototypes of the Khronos registry (gl.xml).

Outputs (into --out):
  gl_types.h        the GL scalar types the prototypes use
  slot_numbers.h    one constant per named dispatch slot
  dispatch_access.h the function type of every named slot and the typed get
                    and set of a slot of a dispatch block
  entry_decls.h     declarations of every generated entry function
  slot_info.cpp     the per-slot table (names, event position, image roles)
  entry_plain.cpp   the plain entry points, one per named slot
  entry_traced.cpp  the traced event stubs and the forwarding entries
  entry_tables.cpp  the plain and the traced entry table
  es2_nop.cpp       the empty entries of the ES 2 image
  test_harness.inc  per-slot recorders and callers for the tests
"""
import argparse
import collections
import os
import sys

import glregistry

SLOT_COUNT = 1526
EVENT_BASE = 8192
NAME_CAPACITY = 8

# C type and argument class of every GL type the prototypes use.
GL_TYPES = collections.OrderedDict([
    ('GLvoid', ('void', None)),
    ('GLenum', ('unsigned int', 'u32')),
    ('GLboolean', ('unsigned char', 'u8')),
    ('GLbitfield', ('unsigned int', 'u32')),
    ('GLbyte', ('signed char', 'i8')),
    ('GLubyte', ('unsigned char', 'u8')),
    ('GLshort', ('short', 'i16')),
    ('GLushort', ('unsigned short', 'u16')),
    ('GLint', ('int', 'i32')),
    ('GLuint', ('unsigned int', 'u32')),
    ('GLclampx', ('int', 'i32')),
    ('GLfixed', ('int', 'i32')),
    ('GLsizei', ('int', 'i32')),
    ('GLfloat', ('float', 'f32')),
    ('GLclampf', ('float', 'f32')),
    ('GLdouble', ('double', 'f64')),
    ('GLclampd', ('double', 'f64')),
    ('GLchar', ('char', 'i8')),
    ('GLcharARB', ('char', 'i8')),
    ('GLhandleARB', ('unsigned int', 'u32')),
    ('GLintptr', ('signed long int', 'i64')),
    ('GLsizeiptr', ('signed long int', 'i64')),
    ('GLint64', ('int64_t', 'i64')),
    ('GLuint64', ('uint64_t', 'u64')),
    ('GLvdpauSurfaceNV', ('GLintptr', 'i64')),
    ('GLsync', ('struct __GLsync*', 'ptr')),
    ('GLeglImageOES', ('void*', 'ptr')),
    ('GLDEBUGPROC', (None, 'ptr')),
])
DEBUGPROC = ('typedef void (*GLDEBUGPROC)(GLenum source, GLenum type, GLuint id, GLenum severity, '
             'GLsizei length, const GLchar* message, const void* userParam);')


def fail(msg):
    sys.exit('gen_dispatch: ' + msg)


class Proto(glregistry.Proto):
    """A prototype with the argument classes the stubs and harness need."""

    def base(self, ctype):
        words = ctype.replace('*', ' ').replace('const', ' ').split()
        return words[-1] if words else ''

    def cls(self, ctype):
        if '*' in ctype:
            return 'ptr'
        b = self.base(ctype)
        if b == 'void':
            return None
        if b not in GL_TYPES:
            fail('type %r has no argument class' % ctype)
        return GL_TYPES[b][1]


read_tsv = glregistry.read_tsv


def load_registry(path):
    return glregistry.load_registry(path, Proto)


def load_listed(path):
    return glregistry.load_listed(path, Proto)


SLOT_COLUMNS = ('slot', 'event', 'desktop', 'es1', 'es2', 'list', 'noop', 'core', 'es2nop',
                'plain', 'traced', 'names')


class Slot:
    def __init__(self, f):
        self.num = int(f['slot'])
        self.event = None if f['event'] == '-' else int(f['event'])
        self.desktop, self.es1, self.es2, self.noop = (
            f[c] == '1' for c in ('desktop', 'es1', 'es2', 'noop'))
        self.list_role, self.core, self.es2nop = f['list'], f['core'], f['es2nop']
        self.plain, self.traced, names = f['plain'], f['traced'], f['names']
        self.rows = [] if names == '-' else [[n.strip() for n in g.split(',')] for g in names.split('|')]
        self.proto = None

    @property
    def command(self):
        return self.plain[2:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--data', required=True)
    ap.add_argument('--gl-xml', required=True)
    ap.add_argument('--out', required=True)
    a = ap.parse_args()

    registry = load_registry(a.gl_xml)
    listed = load_listed(os.path.join(a.data, 'own_commands.tsv'))
    listed.update(load_listed(os.path.join(a.data, 'unlisted_commands.tsv')))

    slots = [Slot(f) for f in glregistry.read_columns(os.path.join(a.data, 'slots.tsv'), SLOT_COLUMNS)]
    if [s.num for s in slots] != list(range(SLOT_COUNT)):
        fail('slots.tsv must list slots 0..%d in order' % (SLOT_COUNT - 1))
    named = [s for s in slots if s.rows]

    # Prototype of a slot: its entry name's, else the first of its names that
    # the registry knows.
    for s in named:
        names = [s.plain] + [n for g in s.rows for n in g]
        for n in names:
            if n in listed:
                s.proto = listed[n]
                break
            if n in registry:
                s.proto = registry[n]
                break
        if s.proto is None:
            fail('slot %d (%s) has no prototype' % (s.num, s.plain))
        if s.plain != s.rows[0][0]:
            fail('slot %d: entry name must head its first row' % s.num)
        if s.event is None or s.traced == '-':
            fail('slot %d: no event position or traced stub' % s.num)

    rows = read_tsv(os.path.join(a.data, 'entry_rows.tsv'))
    by_num = {s.num: s for s in slots}
    entry_rows = []
    for i, (idx, slot, traced, names) in enumerate(rows):
        if int(idx) != i:
            fail('entry_rows.tsv: row %s out of order' % idx)
        s = by_num[int(slot)]
        names = [n.strip() for n in names.split(',')]
        if names not in s.rows:
            fail('row %d names %s are no row of slot %d' % (i, names, s.num))
        if not 1 <= len(names) < NAME_CAPACITY:
            fail('row %d has %d names' % (i, len(names)))
        entry_rows.append((s, traced, names))
    if sorted(id(r[0]) for r in entry_rows) != sorted(id(s) for s in named for _ in s.rows):
        fail('entry rows and slot rows differ')
    stub_names = {s.traced for s in named}
    forwarders = collections.OrderedDict()
    for s, traced, names in entry_rows:
        if traced != s.traced:
            if traced in stub_names or forwarders.get(traced, s) is not s:
                fail('forwarding entry %s is ambiguous' % traced)
            forwarders[traced] = s
    for s in slots:
        # The list-compile image fills the desktop image's slots; an
        # execute-immediately slot outside them copies an empty entry.
        if s.desktop and s.list_role == '-' or not s.desktop and s.list_role not in ('-', 'exec'):
            fail('slot %d: list-compile role %s' % (s.num, s.list_role))
    events = [s.event for s in named]
    if len(set(events)) != len(events):
        fail('two slots share an event position')

    os.makedirs(a.out, exist_ok=True)
    w = Writer(a.out)
    gen_types(w)
    gen_slot_numbers(w, named)
    gen_access(w, named)
    gen_decls(w, named, forwarders)
    gen_slot_info(w, slots)
    gen_plain(w, named)
    gen_traced(w, named, forwarders)
    gen_tables(w, entry_rows)
    gen_nop(w, named)
    gen_harness(w, named, entry_rows)
    w.close()


class Writer:
    """Writes each output only when its text changed, so rebuilds stay small."""

    def __init__(self, out):
        self.out = out
        self.files = {}

    def __call__(self, name, text):
        self.files[name] = text

    def close(self):
        for name, text in self.files.items():
            glregistry.write_if_changed(os.path.join(self.out, name), text)


HEADER = '// Generated by api/gen/gen_dispatch.py from api/data and gl.xml; do not edit.\n'


def gen_types(w):
    t = [HEADER, '#pragma once\n\n#include <cstdint>\n\n']
    for name, (ctype, _) in GL_TYPES.items():
        if name == 'GLvoid':
            t.append('typedef void GLvoid;\n')
        elif name == 'GLDEBUGPROC':
            t.append(DEBUGPROC + '\n')
        else:
            t.append('typedef %s %s;\n' % (ctype, name))
    w('gl_types.h', ''.join(t))


def gen_slot_numbers(w, named):
    t = [HEADER, '#pragma once\n\n#include <cstdint>\n\n',
         '// Dispatch slot of each GL command, by the name of its entry point.\n',
         'enum GLSlot : uint32_t {\n']
    for s in named:
        t.append('  kSlot%s = %d,\n' % (s.command, s.num))
    t.append('};\n')
    w('slot_numbers.h', ''.join(t))


def gen_access(w, named):
    t = [HEADER, '''#pragma once

#include <cstdint>
#include <type_traits>

#include "api/dispatch.h"
#include "api_gen/gl_types.h"
#include "api_gen/slot_numbers.h"

// The function type of each named slot: the parameters and result of its
// command. Only named slots have one, so a typo in a slot is a compile error.
template <uint32_t Slot>
struct GLSlotSignature;
template <uint32_t Slot>
using GLSlotFn = typename GLSlotSignature<Slot>::Type*;

// An entry of slot Slot held untyped (in a block or an entry table), as the
// function its command is, and back. The conversions between the untyped
// entry and the slot's function type happen here and nowhere else.
template <uint32_t Slot>
inline GLSlotFn<Slot> __glEntryAs(GLEntryPoint entry) {
  return reinterpret_cast<GLSlotFn<Slot>>(entry);
}
template <uint32_t Slot>
inline GLEntryPoint __glEntryOf(std::type_identity_t<GLSlotFn<Slot>> fn) {
  return reinterpret_cast<GLEntryPoint>(fn);
}

// The entry in a slot of a block.
template <uint32_t Slot>
inline GLSlotFn<Slot> __glDispatchGet(const GLDispatchTable* block) {
  return __glEntryAs<Slot>(block->slots[Slot]);
}

// Stores fn in a slot; it must have the slot's exact function type.
template <uint32_t Slot>
inline void __glDispatchSet(GLDispatchTable* block, std::type_identity_t<GLSlotFn<Slot>> fn) {
  block->slots[Slot] = __glEntryOf<Slot>(fn);
}

// Copies the entries of the given slots from one block to another.
template <uint32_t... Slots>
inline void __glDispatchCopy(GLDispatchTable* to, const GLDispatchTable* from) {
  (__glDispatchSet<Slots>(to, __glDispatchGet<Slots>(from)), ...);
}

''']
    for s in named:
        t.append('template <> struct GLSlotSignature<kSlot%s> { using Type = %s(%s); };\n'
                 % (s.command, s.proto.result, ', '.join(s.proto.params)))
    w('dispatch_access.h', ''.join(t))


def gen_decls(w, named, forwarders):
    t = [HEADER, '#pragma once\n\n#include "api_gen/gl_types.h"\n\n']
    for s in named:
        t.append(s.proto.decl(s.plain, False) + ';\n')
    for s in named:
        t.append(s.proto.decl(s.traced, False) + ';\n')
    for f, s in forwarders.items():
        t.append(s.proto.decl(f, False) + ';\n')
    for s in named:
        if s.es2nop != '-':
            t.append(s.proto.decl('__glnop_' + s.command, False) + ';\n')
    w('entry_decls.h', ''.join(t))


def gen_slot_info(w, slots):
    role = {'-': 'kListNone', 'save': 'kListSave', 'exec': 'kListExec', 'ignore': 'kListIgnore'}
    core = {'-': 'kCoreNone', 'refuse': 'kCoreRefuse', 'refuse0': 'kCoreRefuseZero',
            'filter': 'kCoreFilter'}
    t = [HEADER, '#include "api/entry.h"\n#include "api_gen/entry_decls.h"\n\n',
         'const GLSlotInfo __glSlotInfo[kGLDispatchSlotCount] = {\n']
    for s in slots:
        img = [n for n, on in (('kImageDesktop', s.desktop), ('kImageEs1', s.es1),
                               ('kImageEs2', s.es2), ('kImageNoop', s.noop),
                               ('kImageListCompile', s.desktop)) if on]
        if s.rows:
            names = '"%s"' % ' | '.join(', '.join(g) for g in s.rows)
            plain = 'reinterpret_cast<GLEntryPoint>(&%s)' % s.plain
            traced = 'reinterpret_cast<GLEntryPoint>(&%s)' % s.traced
            nop = ('reinterpret_cast<GLEntryPoint>(&__glnop_%s)' % s.command
                   if s.es2nop != '-' else 'nullptr')
        else:
            names, plain, traced, nop = 'nullptr', 'nullptr', 'nullptr', 'nullptr'
        t.append('  {%s, %s, %s, %s, %d, %s, %s, %s},\n' % (
            names, plain, traced, nop, -1 if s.event is None else s.event,
            ' | '.join(img) or '0', role[s.list_role], core[s.core]))
    t.append('};\n')
    w('slot_info.cpp', ''.join(t))


def gen_plain(w, named):
    t = [HEADER, '#include "entry_stub.h"\n\n']
    for s in named:
        p = s.proto
        empty = 'return;' if p.void() else 'return {};'
        t.append('%s {\n' % p.decl(s.plain))
        t.append('  const GLContext* gc = __glEntryContext();\n')
        t.append('  auto fn = __glDispatchGet<kSlot%s>(__glEntryBlockOf(gc));\n' % s.command)
        t.append('  if (!fn) [[unlikely]] %s\n' % empty)
        # A context alone calls its slot; one of a share group holds the
        # group's lock for the command. Both count the command; a command
        # inside another of the same context counts out of line.
        args = [p.args()] if p.args() else []
        t.append('  if (__glEntryInsideCommand(gc)) [[unlikely]]\n')
        t.append('    return __glEntryNested(%s);\n' % ', '.join(['gc', 'fn'] + args))
        t.append('  GLEntryOuterCommandScope command(gc);\n')
        t.append('  if (OsRecursiveLock* lock = __glEntryShareLock(gc)) [[unlikely]]\n')
        t.append('    return __glEntryShared(%s);\n' % ', '.join(['lock', 'fn'] + args))
        t.append('  return fn(%s);\n}\n\n' % p.args())
    w('entry_plain.cpp', ''.join(t))


def gen_traced(w, named, forwarders):
    t = [HEADER, '#include "entry_stub.h"\n\n']
    for s in named:
        p = s.proto
        begin = EVENT_BASE + 2 * s.event
        t.append('%s {\n' % p.decl(s.traced))
        t.append('  GLContext* gc = __glEntryContext();\n')
        t.append('  __glPerfEventSend(gc, %du);\n' % begin)
        t.append('  auto fn = __glDispatchGet<kSlot%s>(__glEntryBlockOf(gc));\n' % s.command)
        if p.void():
            t.append('  if (fn) [[likely]] {\n')
            t.append('    GLEntryCommandScope command(gc);\n')
            t.append('    OsRecursiveLock* lock = __glEntryShareLock(gc);\n')
            t.append('    if (lock) osRecursiveLock(lock);\n')
            t.append('    fn(%s);\n' % p.args())
            t.append('    if (lock) osRecursiveUnlock(lock);\n  }\n')
            t.append('  __glPerfEventSend(gc, %du);\n}\n\n' % (begin + 1))
        else:
            t.append('  %s result{};\n' % p.result)
            t.append('  if (fn) [[likely]] {\n')
            t.append('    GLEntryCommandScope command(gc);\n')
            t.append('    OsRecursiveLock* lock = __glEntryShareLock(gc);\n')
            t.append('    if (lock) osRecursiveLock(lock);\n')
            t.append('    result = fn(%s);\n' % p.args())
            t.append('    if (lock) osRecursiveUnlock(lock);\n  }\n')
            t.append('  __glPerfEventSend(gc, %du);\n' % (begin + 1))
            t.append('  return result;\n}\n\n')
    for f, s in forwarders.items():
        t.append('%s {\n  return %s(%s);\n}\n\n' % (s.proto.decl(f), s.traced, s.proto.args()))
    w('entry_traced.cpp', ''.join(t))


def gen_tables(w, entry_rows):
    t = [HEADER, '#include "api/entry.h"\n#include "api_gen/entry_decls.h"\n\n',
         '#define QM_ENTRY(f) reinterpret_cast<GLEntryPoint>(&f)\n\n']
    for table, pick in (('__driEntryTable', lambda s, tr: s.plain),
                        ('__driPerfEventEntryTable', lambda s, tr: tr)):
        t.append('const GLEntryTable %s = {\n  %d,\n  {\n' % (table, len(entry_rows)))
        for s, traced, names in entry_rows:
            t.append('    {QM_ENTRY(%s), {%s}},\n' % (
                pick(s, traced), ', '.join('"%s"' % n for n in names)))
        t.append('  },\n};\n\n')
    w('entry_tables.cpp', ''.join(t))


def gen_nop(w, named):
    t = [HEADER, '#include "api/entry.h"\n#include "api_gen/entry_decls.h"\n\n',
         '// Commands the ES 2/3 image offers only as entries that do nothing.\n']
    nops = [s for s in named if s.es2nop != '-']
    for s in nops:
        p = s.proto
        if p.void() != (s.es2nop == 'void'):
            fail('slot %d: empty entry result does not match the prototype' % s.num)
        body = '' if p.void() else ' return %s(%s); ' % (p.result, s.es2nop)
        t.append('%s {%s}\n' % (p.decl('__glnop_' + s.command, False), body))
    t.append('\nconst GLSlotEntry __glnopEs2Entries[kGLNopEs2Count] = {\n')
    for s in nops:
        t.append('  {%d, reinterpret_cast<GLEntryPoint>(&__glnop_%s)},\n' % (s.num, s.command))
    t.append('};\n')
    w('es2_nop.cpp', ''.join(t))


def arg_value(cls, ctype, slot, i):
    base = slot * 32 + i + 1
    if cls == 'ptr':
        return 'reinterpret_cast<%s>(uintptr_t(0x7fab00000000ull + %du))' % (ctype, base * 8)
    if cls == 'f32':
        return '%s(%d.5f)' % (ctype, base)
    if cls == 'f64':
        return '%s(%d.1)' % (ctype, base)
    if cls in ('i64', 'u64'):
        return '%s(0x1234567800000000ll + %d)' % (ctype, base)
    return '%s(0xa5a50000u + %du)' % (ctype, base)


def result_value(p, slot):
    cls = p.cls(p.result)
    if cls == 'ptr':
        return 'reinterpret_cast<%s>(uintptr_t(0x7eed00000000ull + %du))' % (p.result, slot)
    if cls in ('i64', 'u64'):
        return '%s(0x1122334400000000ll + %d)' % (p.result, slot)
    return '%s(0x5eed0000u + %du)' % (p.result, slot)


def gen_harness(w, named, entry_rows):
    """For every slot a recorder (the function a test puts in the slot) and a
    caller (calls an entry point with fixed arguments, then checks that the
    recorder saw exactly them and that the recorder's result came back)."""
    t = [HEADER, '// Included by the tests; needs HarnessRecord gRecord and harnessPut().\n\n',
         'namespace harness {\n\n']
    for s in named:
        p = s.proto
        n = len(p.params)
        rec = ['  gRecord.slot = %d;\n  gRecord.count = %d;\n' % (s.num, n)]
        rec += ['  harnessPut(gRecord, %d, a%d);\n' % (i, i) for i in range(n)]
        t.append('static %s {\n%s' % (p.decl('record%d' % s.num), ''.join(rec)))
        t.append('}\n\n' if p.void() else '  return %s;\n}\n\n' % result_value(p, s.num))
        t.append('static bool call%d(GLEntryPoint entry) {\n' % s.num)
        for i, ct in enumerate(p.params):
            t.append('  %s a%d = %s;\n' % (ct, i, arg_value(p.cls(ct), ct, s.num, i)))
        t.append('  HarnessRecord want{};\n  want.slot = %d;\n  want.count = %d;\n' % (s.num, n))
        t += ['  harnessPut(want, %d, a%d);\n' % (i, i) for i in range(n)]
        t.append('  gRecord = HarnessRecord{};\n')
        call = '__glEntryAs<%d>(entry)(%s)' % (s.num, p.args())
        if p.void():
            t.append('  %s;\n  return gRecord == want;\n}\n\n' % call)
        else:
            t.append('  %s got = %s;\n' % (p.result, call))
            t.append('  return gRecord == want && got == %s;\n}\n\n' % result_value(p, s.num))
    t.append('struct Slot {\n  uint32_t slot;\n  GLEntryPoint recorder;\n'
             '  bool (*call)(GLEntryPoint entry);\n  uint32_t argCount;\n  bool hasResult;\n'
             '  uint32_t resultBytes;\n};\n\n')
    t.append('static const Slot kSlots[%d] = {\n' % len(named))
    for s in named:
        p = s.proto
        t.append('  {%d, reinterpret_cast<GLEntryPoint>(&record%d), &call%d, %d, %s, %s},\n' % (
            s.num, s.num, s.num, len(p.params), 'false' if p.void() else 'true',
            '0' if p.void() else 'sizeof(%s)' % p.result))
    t.append('};\n\n')
    t.append('static const uint16_t kRowSlot[%d] = {\n' % len(entry_rows))
    for i in range(0, len(entry_rows), 16):
        t.append('  ' + ', '.join(str(r[0].num) for r in entry_rows[i:i + 16]) + ',\n')
    t.append('};\n\n}  // namespace harness\n')
    w('test_harness.inc', ''.join(t))


if __name__ == '__main__':
    main()
