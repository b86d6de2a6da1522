#!/usr/bin/env python3
"""Generates the device function table from driver/data/device_table.tsv.

Outputs (each written only when its text changed):
  <gl>/gl_gen/device_slots.h            slot enum, per-slot function types and
                                        defaults, the table records, the typed
                                        load, store and call helpers
  <driver>/driver_gen/device_table.cpp  the per-slot info rows, the per-slot
                                        defaults and __glQ7ExcInitDeviceTable
  <driver>/driver_gen/device_slot_functions.h  slot functions implemented in driver/
  <device>/device_gen/device_slot_functions.h  slot functions of the device layer
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'api', 'gen'))
from glregistry import write_if_changed  # noqa: E402

SLOT_COUNT = 229
SW_SLOT_COUNT = 21
COLUMNS = ('slot', 'name', 'function', 'kind', 'signature', 'default', 'owner')
KINDS = {
    'store': 'kDeviceSlotStored',
    'default': 'kDeviceSlotDefault',
    'none': 'kDeviceSlotNone',
    'clear': 'kDeviceSlotCleared',
    'hwcontext': 'kDeviceSlotHwContext',
}
DEFAULTS = {'-': 'kNone', 'nop': 'kNop', 'return0': 'kReturn0', 'return1': 'kReturn1'}
OWNERS = {'driver', 'device', '-'}
IDENT = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*$')
SIGNATURE = re.compile(r'^(?P<result>[A-Za-z_][A-Za-z0-9_ ]*\**)\((?P<args>.*)\)$')
BUILTIN = {'void', 'const', 'uint8_t', 'uint16_t', 'uint32_t', 'uint64_t', 'int8_t', 'int16_t',
           'int32_t', 'int64_t', 'float', 'double', 'bool', 'char', 'int', 'unsigned', 'size_t'}


def fail(msg):
    sys.stderr.write('gen_device_table: %s\n' % msg)
    sys.exit(1)


class Row:
    def __init__(self, cells):
        for key in COLUMNS:
            setattr(self, key, cells[key])
        self.slot = int(self.slot)
        self.enum = 'kDev' + self.name[0].upper() + self.name[1:]
        self.result = None
        if self.signature != '-':
            m = SIGNATURE.match(self.signature)
            if not m:
                fail('slot %d: bad signature %r' % (self.slot, self.signature))
            self.result = m.group('result').strip()
            args = [a.strip() for a in m.group('args').split(',')]
            if not args or args[0] != 'GLContext*':
                fail('slot %d: a slot function takes the GLContext first' % self.slot)


def read_rows(path):
    rows = []
    header = None
    with open(path, encoding='utf-8') as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            cells = line.split('\t')
            if header is None:
                header = cells
                missing = [c for c in COLUMNS if c not in header]
                if missing:
                    fail('%s:%d: missing columns %s' % (path, lineno, ', '.join(missing)))
                continue
            if len(cells) != len(header):
                fail('%s:%d: expected %d columns' % (path, lineno, len(header)))
            cell = dict(zip(header, cells))
            where = '%s:%d' % (path, lineno)
            if not cell['slot'].isdigit() or int(cell['slot']) != len(rows):
                fail('%s: slots must be listed 0..%d in order' % (where, SLOT_COUNT - 1))
            r = Row(cell)
            if r.kind not in KINDS:
                fail('%s: unknown kind %r' % (where, r.kind))
            if r.default not in DEFAULTS:
                fail('%s: unknown default %r' % (where, r.default))
            if r.owner not in OWNERS:
                fail('%s: unknown owner %r' % (where, r.owner))
            if not IDENT.match(r.name):
                fail('%s: bad slot name %r' % (where, r.name))
            if r.kind in ('store', 'default'):
                if not IDENT.match(r.function):
                    fail('%s: slot %d needs a function' % (where, r.slot))
            elif r.function != '-':
                fail('%s: slot %d of kind %s holds no function' % (where, r.slot, r.kind))
            if (r.kind == 'store') != (r.owner != '-'):
                fail('%s: a stored function, and only that, has an owner' % where)
            if r.signature == '-' and (r.kind in ('store', 'default', 'clear') or r.default != '-'):
                fail('%s: slot %d holds a function and needs a signature' % (where, r.slot))
            if r.default.startswith('return') and r.result in ('void', None):
                fail('%s: slot %d answers nothing, so its default cannot return a value'
                     % (where, r.slot))
            if r.default == 'return1' and r.result.endswith('*'):
                fail('%s: slot %d answers a pointer; its default can only be 0' % (where, r.slot))
            rows.append(r)
    if len(rows) != SLOT_COUNT:
        fail('%s: %d slots, expected %d' % (path, len(rows), SLOT_COUNT))
    kinds = [r.kind for r in rows]
    if kinds.count('hwcontext') != 1 or kinds.count('clear') != 1:
        fail('%s: exactly one hwcontext and one clear slot expected' % path)
    names = [r.name for r in rows]
    if len(set(names)) != len(names):
        fail('%s: slot names must be unique' % path)
    # One function stored in several slots must have one type.
    seen = {}
    for r in rows:
        if r.kind == 'store':
            if seen.setdefault(r.function, r.signature) != r.signature:
                fail('%s: %s is stored with two signatures' % (path, r.function))
    return rows


def records(rows):
    names = set()
    for r in rows:
        if r.signature != '-':
            names.update(re.findall(r'[A-Za-z_][A-Za-z0-9_]*', r.signature))
    return sorted(n for n in names if n not in BUILTIN)


def gen_slots_header(rows):
    out = ['// Generated by driver/gen/gen_device_table.py from driver/data/device_table.tsv.',
           '// The device function table of a GL context: one name and one function type',
           '// per slot, and the only code that turns a stored slot back into its type.',
           '#pragma once', '', '#include <cstdint>', '#include <type_traits>',
           '#include <utility>', '']
    out += ['struct %s;' % n for n in sorted(set(records(rows)) | {'HwContext'})]
    out += ['',
            '// A slot as the table stores it; only the helpers below read or write it.',
            'using GLDeviceFn = void (*)();', '',
            'inline constexpr uint32_t kGLDeviceSlotCount = %d;' % SLOT_COUNT,
            '// The software rasteriser\'s set: its slots mean what the first %d device'
            % SW_SLOT_COUNT,
            '// slots mean.',
            'inline constexpr uint32_t kSwDeviceSlotCount = %d;' % SW_SLOT_COUNT, '',
            'enum GLDeviceSlot : uint32_t {']
    out += ['  %s = %d,' % (r.enum, r.slot) for r in rows]
    out += ['};', '',
            'struct GLDeviceTable {',
            '  GLDeviceFn slots[kGLDeviceSlotCount];',
            '};',
            'static_assert(sizeof(GLDeviceTable) == %d * 8);' % SLOT_COUNT, '',
            'struct SwDeviceFunctions {',
            '  GLDeviceFn slots[kSwDeviceSlotCount];',
            '};',
            'static_assert(sizeof(SwDeviceFunctions) == %d * 8);' % SW_SLOT_COUNT, '',
            '// What context creation stores in a slot before the hardware side fills the',
            '// table, and what a call through an empty slot answers: kNone leaves the',
            '// slot empty, kNop does nothing; every kind but kReturn1 answers 0.',
            'enum class GLDeviceDefault : uint8_t { kNone, kNop, kReturn0, kReturn1 };', '',
            '// The function type and default of each slot that holds a function.',
            'template <GLDeviceSlot S>',
            'struct GLDeviceSlotType;']
    for r in rows:
        if r.signature == '-':
            continue
        out += ['template <>',
                'struct GLDeviceSlotType<%s> {' % r.enum,
                '  using Fn = %s;' % r.signature,
                '  static constexpr GLDeviceDefault kDefault = GLDeviceDefault::%s;'
                % DEFAULTS[r.default],
                '};']
    out += ['',
            'template <GLDeviceSlot S>',
            'using GLDeviceSlotFn = typename GLDeviceSlotType<S>::Fn;', '',
            'namespace gl_device_detail {',
            'template <typename Fn>',
            'struct Result;',
            'template <typename R, typename... A>',
            'struct Result<R(A...)> {',
            '  using type = R;',
            '};',
            'template <GLDeviceSlot S>',
            'inline GLDeviceSlotFn<S>* load(const GLDeviceFn* set) {',
            '  return reinterpret_cast<GLDeviceSlotFn<S>*>(set[S]);',
            '}',
            'template <GLDeviceSlot S>',
            'inline void store(GLDeviceFn* set, GLDeviceSlotFn<S>* fn) {',
            '  set[S] = reinterpret_cast<GLDeviceFn>(fn);',
            '}',
            '// The answer of an empty slot.',
            'template <GLDeviceSlot S, typename R>',
            'inline R emptyAnswer() {',
            '  if constexpr (std::is_void_v<R>)',
            '    return;',
            '  else if constexpr (GLDeviceSlotType<S>::kDefault == GLDeviceDefault::kReturn1)',
            '    return R(1);',
            '  else',
            '    return R{};',
            '}',
            '// The default function of a slot, with the slot\'s own signature.',
            'template <GLDeviceSlot S, typename Fn = GLDeviceSlotFn<S>>',
            'struct DefaultFn;',
            'template <GLDeviceSlot S, typename R, typename... A>',
            'struct DefaultFn<S, R(A...)> {',
            '  static R call(A...) { return emptyAnswer<S, R>(); }',
            '};',
            'template <GLDeviceSlot S, typename... A>',
            'inline auto invoke(GLDeviceSlotFn<S>* fn, A&&... args) ->',
            '    typename Result<GLDeviceSlotFn<S>>::type {',
            '  if (fn) return fn(std::forward<A>(args)...);',
            '  return emptyAnswer<S, typename Result<GLDeviceSlotFn<S>>::type>();',
            '}',
            '}  // namespace gl_device_detail', '',
            'template <GLDeviceSlot S>',
            'using GLDeviceSlotResult = typename gl_device_detail::Result<GLDeviceSlotFn<S>>::type;',
            '',
            '// The default function context creation stores in slot S.',
            'template <GLDeviceSlot S>',
            'inline constexpr GLDeviceSlotFn<S>* kGLDeviceDefaultFn =',
            '    &gl_device_detail::DefaultFn<S>::call;', '',
            '// Typed access to one slot of a table or of the software set.',
            'template <GLDeviceSlot S>',
            'inline GLDeviceSlotFn<S>* __glDeviceGet(const GLDeviceTable& table) {',
            '  return gl_device_detail::load<S>(table.slots);',
            '}',
            'template <GLDeviceSlot S>',
            'inline void __glDeviceStore(GLDeviceTable& table, GLDeviceSlotFn<S>* fn) {',
            '  gl_device_detail::store<S>(table.slots, fn);',
            '}',
            'template <GLDeviceSlot S>',
            'inline GLDeviceSlotFn<S>* __glDeviceGet(const SwDeviceFunctions& set) {',
            '  static_assert(S < kSwDeviceSlotCount, "the software set has 21 slots");',
            '  return gl_device_detail::load<S>(set.slots);',
            '}',
            'template <GLDeviceSlot S>',
            'inline void __glDeviceStore(SwDeviceFunctions& set, GLDeviceSlotFn<S>* fn) {',
            '  static_assert(S < kSwDeviceSlotCount, "the software set has 21 slots");',
            '  gl_device_detail::store<S>(set.slots, fn);',
            '}', '',
            '// The hwContext slot holds the context\'s HwContext, not a function.',
            'inline HwContext* __glDeviceHwContext(const GLDeviceTable& table) {',
            '  return reinterpret_cast<HwContext*>(table.slots[kDevHwContext]);',
            '}',
            'inline void __glDeviceSetHwContext(GLDeviceTable& table, HwContext* hw) {',
            '  table.slots[kDevHwContext] = reinterpret_cast<GLDeviceFn>(hw);',
            '}', '',
            '// Calls slot S of a table with the context first; an empty slot answers',
            '// its default.',
            'template <GLDeviceSlot S, typename Gc, typename... A>',
            'inline GLDeviceSlotResult<S> __glDeviceCallIn(const GLDeviceTable& table, Gc* gc,',
            '                                               A&&... args) {',
            '  return gl_device_detail::invoke<S>(__glDeviceGet<S>(table), gc, std::forward<A>(args)...);',
            '}',
            '// Calls slot S of the context\'s device table with the context first; an',
            '// empty slot answers its default. (The context type is a parameter so that',
            '// this header comes before the GLContext record.)',
            'template <GLDeviceSlot S, typename Gc, typename... A>',
            'inline GLDeviceSlotResult<S> __glDeviceCall(Gc* gc, A&&... args) {',
            '  return gl_device_detail::invoke<S>(__glDeviceGet<S>(gc->deviceTable), gc,',
            '                                     std::forward<A>(args)...);',
            '}',
            '// The same through the software set.',
            'template <GLDeviceSlot S, typename Gc, typename... A>',
            'inline GLDeviceSlotResult<S> __glSwDeviceCall(Gc* gc, A&&... args) {',
            '  return gl_device_detail::invoke<S>(__glDeviceGet<S>(gc->swDeviceFunctions), gc,',
            '                                     std::forward<A>(args)...);',
            '}',
            '// The same through the set in use (deviceFunctions: the device table or the',
            '// software set; the device table while none is chosen).',
            'template <GLDeviceSlot S, typename Gc, typename... A>',
            'inline GLDeviceSlotResult<S> __glCurrentDeviceCall(Gc* gc, A&&... args) {',
            '  static_assert(S < kSwDeviceSlotCount, "only the shared slots can be in use");',
            '  const GLDeviceFn* set = gc->deviceFunctions ? gc->deviceFunctions : gc->deviceTable.slots;',
            '  return gl_device_detail::invoke<S>(gl_device_detail::load<S>(set), gc,',
            '                                     std::forward<A>(args)...);',
            '}',
            '// Whether slot S of the context\'s device table holds a function.',
            'template <GLDeviceSlot S, typename Gc>',
            'inline bool __glDeviceHas(Gc* gc) {',
            '  return __glDeviceGet<S>(gc->deviceTable) != nullptr;',
            '}',
            'template <GLDeviceSlot S, typename Gc>',
            'inline bool __glCurrentDeviceHas(Gc* gc) {',
            '  static_assert(S < kSwDeviceSlotCount, "only the shared slots can be in use");',
            '  const GLDeviceFn* set = gc->deviceFunctions ? gc->deviceFunctions : gc->deviceTable.slots;',
            '  return gl_device_detail::load<S>(set) != nullptr;',
            '}', '',
            '// Calls a notification slot chosen at run time (a slot whose function takes',
            '// only the context and answers nothing); any other slot number does nothing.',
            'template <typename Gc>',
            'inline void __glDeviceNotify(Gc* gc, uint32_t slot) {',
            '  switch (slot) {']
    for r in rows:
        if r.signature == 'void(GLContext*)':
            out.append('    case %s: return __glDeviceCall<%s>(gc);' % (r.enum, r.enum))
    out += ['    default: return;', '  }', '}', '']
    return '\n'.join(out)


def gen_functions_header(rows, owner, guard_comment):
    out = ['// Generated by driver/gen/gen_device_table.py from driver/data/device_table.tsv.',
           '// %s' % guard_comment,
           '// Each is declared with its slot\'s type; the table stores it through that type.',
           '#pragma once', '', '#include "gl_gen/device_slots.h"', '']
    seen = set()
    for r in rows:
        if r.owner != owner or r.function in seen:
            continue
        seen.add(r.function)
        out.append('GLDeviceSlotFn<%s> %s;' % (r.enum, r.function))
    out.append('')
    return '\n'.join(out)


def gen_table_cpp(rows):
    out = ['// Generated by driver/gen/gen_device_table.py from driver/data/device_table.tsv.',
           '#include "device_gen/device_slot_functions.h"',
           '#include "driver/context.h"',
           '#include "driver/device_table.h"',
           '#include "driver_gen/device_slot_functions.h"',
           '#include "gl/context.h"',
           '',
           'const DeviceSlotInfo __glDeviceSlotInfo[kGLDeviceSlotCount] = {']
    for r in rows:
        out.append('    {%d, %s, "%s", "%s", GLDeviceDefault::%s},'
                   % (r.slot, KINDS[r.kind], r.name, r.function, DEFAULTS[r.default]))
    out += ['};', '',
            'void __glInitDeviceTableDefaults(GLDeviceTable* table) {']
    for r in rows:
        if r.default != '-':
            out.append('  __glDeviceStore<%s>(*table, kGLDeviceDefaultFn<%s>);' % (r.enum, r.enum))
    out += ['}', '',
            'uint32_t __glQ7ExcInitDeviceTable(GLContext* gc) {',
            '  GLDeviceTable& t = gc->deviceTable;']
    for r in rows:
        if r.kind == 'store':
            out.append('  __glDeviceStore<%s>(t, &%s);' % (r.enum, r.function))
        elif r.kind == 'clear':
            out.append('  __glDeviceStore<%s>(t, nullptr);' % r.enum)
    out += ['  return 1;', '}', '']
    return '\n'.join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--table', required=True)
    ap.add_argument('--gl-out', required=True, help='directory that receives gl_gen/')
    ap.add_argument('--driver-out', required=True, help='directory that receives driver_gen/')
    ap.add_argument('--device-out', required=True, help='directory that receives device_gen/')
    a = ap.parse_args()
    rows = read_rows(a.table)
    write_if_changed(os.path.join(a.gl_out, 'gl_gen', 'device_slots.h'), gen_slots_header(rows))
    write_if_changed(os.path.join(a.driver_out, 'driver_gen', 'device_table.cpp'),
                     gen_table_cpp(rows))
    write_if_changed(os.path.join(a.driver_out, 'driver_gen', 'device_slot_functions.h'),
                     gen_functions_header(rows, 'driver',
                                          'The device-table slot functions implemented in driver/.'))
    write_if_changed(os.path.join(a.device_out, 'device_gen', 'device_slot_functions.h'),
                     gen_functions_header(rows, 'device',
                                          'The device-table slot functions of the device layer.'))


if __name__ == '__main__':
    main()
