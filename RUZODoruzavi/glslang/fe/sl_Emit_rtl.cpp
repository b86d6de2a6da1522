// Shared RTL constants, registers and memory attributes of one compile, and
// the per-compile set-up and reset of them.
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include <libiberty/hashtab.h>

#include "fe/emit_rtl.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

// The line number is that of the place where the macro is used; the file name is a constant
// instead of __FILE__.
#define EMIT_FAIL(fn) report_internal_failure(kEmitRtlSourceFile, __LINE__, fn)

// Needs a current compile, since the state is dereferenced at once. Code that may run outside one
// goes through rtl_band, which returns null there.
compiler_rtl_band& band() { return current_compiler_proper_state()->rtl; }

// A hash table takes a zero entry for an empty slot, so its memory has to arrive cleared.
void* tableAlloc(size_t count, size_t size) { return gc_alloc_cleared_array(count, size); }
void tableFree(void* p) { gc_free_object(p); }

// const_int: hashed by the low 32 bits, equal on the whole value.
int constIntEq(const void* entry, const void* key) {
  return INTVAL(static_cast<const_rtx>(entry)) == *static_cast<const int64_t*>(key);
}
hashval_t constIntHash(const void* entry) {
  // The table calls this again for stored entries when it grows, so it must give the same number
  // as the cast in get_const_int.
  return static_cast<hashval_t>(INTVAL(static_cast<const_rtx>(entry)));
}

hashval_t constDoubleHash(const void* entry) {
  const_rtx x = static_cast<const_rtx>(entry);
  // VOIDmode marks an integer pair held in the first two fields; with another mode the fields hold
  // the bytes of a real_number, which are copied out before use.
  if (x->mode == VOIDmode) return static_cast<hashval_t>(x->fld[0].rt_wint ^ x->fld[1].rt_wint);
  real_number r;
  std::memcpy(&r, x->fld, sizeof r);
  return real_hash(&r) ^ x->mode;
}
int constDoubleEq(const void* a, const void* b) {
  const_rtx x = static_cast<const_rtx>(a), y = static_cast<const_rtx>(b);
  // The modes must agree before the payload is read, since the mode decides how the fields are to
  // be understood.
  if (x->mode != y->mode) return 0;
  if (x->mode == VOIDmode)
    return x->fld[0].rt_wint == y->fld[0].rt_wint && x->fld[1].rt_wint == y->fld[1].rt_wint;
  real_number r, s;
  std::memcpy(&r, x->fld, sizeof r);
  std::memcpy(&s, y->fld, sizeof s);
  return real_identical(&r, &s);
}

// The declaration a memory expression reads through references and
// indirections, or null. Expressions that memAttrsEq finds structurally
// equal reach the same declaration (declarations other than functions are
// equal only to themselves), so it can go into the hash.
tree memExprBase(tree t) {
  // Chains deeper than 32 levels give null. That only makes more records share a hash; memAttrsEq
  // still tells them apart.
  for (int depth = 0; t && depth < 32; ++depth) {
    t = strip_nops(t);
    if (!t) return nullptr;
    const tree_code c = tree_code_of(t);
    if (tree_code_class_of(c) == tree_code_class::declaration)
      return c == tree_code::function_decl ? nullptr : t;
    switch (c) {
      case tree_code::component_ref:
      case tree_code::array_ref:
      case tree_code::array_range_ref:
      case tree_code::bit_field_ref:
      case tree_code::indirect_ref:
      case tree_code::align_indirect_ref:
      case tree_code::misaligned_indirect_ref:
        t = tree_operand(t, 0);
        break;
      default:
        return nullptr;
    }
  }
  return nullptr;
}

// Every field memAttrsEq compares by identity, and the expression's base
// declaration: records of different variables or offsets probe from
// different starts.
hashval_t memAttrsHash(const void* entry) {
  // Alignment and alias are numbers, while offset, size and base go in by address. Whatever is
  // hashed here must be equal whenever memAttrsEq says so, or an equal record would be missed and
  // stored twice.
  const auto* p = static_cast<const mem_attributes*>(entry);
  uint64_t h = uint64_t(uint32_t(p->alias)) * 0x9E3779B97F4A7C15ull;
  for (uintptr_t v : {reinterpret_cast<uintptr_t>(p->offset), reinterpret_cast<uintptr_t>(p->size),
                      uintptr_t(p->align), reinterpret_cast<uintptr_t>(memExprBase(p->expr))})
    h = (h ^ v) * 0xFF51AFD7ED558CCDull;
  // The shift binds tighter than the xor: the upper half is folded into the lower before the cast
  // cuts the value to the hash width.
  return static_cast<hashval_t>(h ^ h >> 32);
}
int memAttrsEq(const void* a, const void* b) {
  const auto* p = static_cast<const mem_attributes*>(a);
  const auto* q = static_cast<const mem_attributes*>(b);
  // Offset and size are compared as pointers, which works because get_const_int hands out one
  // shared object per value. Expressions may be distinct trees and are compared by structure when
  // the pointers differ.
  return p->alias == q->alias && p->offset == q->offset && p->size == q->size &&
         p->align == q->align &&
         (p->expr == q->expr || (p->expr && q->expr && tree_operands_equal_p(p->expr, q->expr, 0)));
}

hashval_t regAttrsHash(const void* entry) {
  const auto* p = static_cast<const reg_attributes*>(entry);
  return static_cast<hashval_t>(static_cast<uint64_t>(p->offset * 1000) ^
                                reinterpret_cast<uintptr_t>(p->decl));
}
int regAttrsEq(const void* a, const void* b) {
  const auto* p = static_cast<const reg_attributes*>(a);
  const auto* q = static_cast<const reg_attributes*>(b);
  return p->decl == q->decl && p->offset == q->offset;
}

htab_t newTable(htab_hash hash, htab_eq eq) {
  // No deletion callback is given, so removing entries or deleting the table does not free the
  // objects they point to.
  return htab_create_alloc(37, hash, eq, nullptr, tableAlloc, tableFree);
}

}  // namespace

compiler_rtl_band* rtl_band() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->rtl : nullptr;
}

// ---- Shared objects.

rtx rtl_pc() { return band().pc; }
rtx rtl_cc0() { return band().cc0; }
rtx rtl_stack_pointer() { return band().stackPointer; }
rtx rtl_frame_pointer() { return band().framePointer; }
rtx rtl_hard_frame_pointer() { return band().hardFramePointer; }
rtx rtl_arg_pointer() { return band().argPointer; }
rtx rtl_virtual_reg(uint32_t regno) {
  // Numbers outside the virtual range yield null instead of reading past the array.
  if (regno < kFirstVirtualRegister || regno > kLastVirtualRegister) return nullptr;
  return band().virtualRegs[regno - kFirstVirtualRegister];
}
rtx rtl_frame_base() { return rtl_virtual_reg(kFrameBaseRegnum); }
rtx rtl_hard_reg(uint32_t regno) { return regno <= kLastHardRegister ? band().hardRegs[regno] : nullptr; }
rtx rtl_address_base() { return band().addressBase; }
rtx rtl_const_true() { return band().constTrue; }
rtx const_tiny_rtx(int k, machine_mode mode) {
  // The result can be null even for a valid mode: only the modes filled in by
  // init_emit_tables_once have an entry.
  if (k < 0 || k >= kRtlSmallConstants || !mode_is_valid(mode)) return nullptr;
  return band().smallConstants[k][mode];
}
const real_number* rtl_real_constant(int which) {
  compiler_rtl_band& b = band();
  // The index selects 0, 1, 2, -1 and one half, in that order. The pointers lead into the
  // compile's own state, and reset_emit_tables zeroes the values behind them.
  const real_number* values[] = {&b.realZero, &b.realOne, &b.realTwo, &b.realMinusOne, &b.realHalf};
  return which >= 0 && which < 5 ? values[which] : nullptr;
}

// ---- Constants.

rtx get_const_int(int64_t value) {
  compiler_rtl_band& b = band();
  // Values from -64 to 64 sit at index value + 64, so -64 is entry 0 and 64 is entry 128. The null
  // test covers calls made before the array is filled or after it is cleared.
  if (value >= -64 && value <= 64 && b.smallInts[value + 64]) return b.smallInts[value + 64];
  // Without a table each call makes a new object, so pointer comparison of constants holds only
  // while the tables exist.
  if (!b.constIntTable) return new_rtx_w(CONST_INT, VOIDmode, value);
  void** slot = htab_find_slot_with_hash(b.constIntTable, &value, static_cast<hashval_t>(value),
                                         INSERT);
  if (!slot) return nullptr;  // outside a compile only
  // Only the first request for a value allocates; later ones find the same object, which lets
  // other code compare integer constants by address.
  if (!*slot) *slot = new_rtx_w(CONST_INT, VOIDmode, value);
  return static_cast<rtx>(*slot);
}

rtx const_int_for_mode(int64_t value, machine_mode mode) {
  // The value is first brought to the width of the mode, so values that are the same in that mode
  // end as the same shared object.
  return get_const_int(trunc_int_for_mode(value, mode));
}

rtx lookup_const_double(rtx candidate) {
  compiler_rtl_band& b = band();
  if (!b.constDoubleTable) return candidate;
  void** slot = htab_find_slot(b.constDoubleTable, candidate, INSERT);
  if (!slot) return candidate;
  // The candidate itself becomes the table's entry when it has no equal. Otherwise the older
  // object is returned and the candidate stays with the caller.
  if (!*slot) *slot = candidate;
  return static_cast<rtx>(*slot);
}

rtx immed_double_const(int64_t low, int64_t high, machine_mode mode) {
  if (mode != VOIDmode) {
    const mode_class c = GET_MODE_CLASS(mode);
    if (c != MODE_INT && c != MODE_PARTIAL_INT && c != MODE_VECTOR_INT && c != MODE_VECTOR_FLOAT) {
      EMIT_FAIL("immed_double_const");
      return nullptr;
    }
    // In a mode of up to 8 bytes the low word holds the whole value, and the high word is ignored.
    if (GET_MODE_SIZE(mode) <= 8) return const_int_for_mode(low, mode);
    if (GET_MODE_SIZE(mode) != 16) {
      EMIT_FAIL("immed_double_const");
      return nullptr;
    }
  }
  // When the high word only repeats the sign of the low one, a CONST_INT is enough. Low -1 with
  // high 0 is 2^64 - 1, not -1, and therefore needs the CONST_DOUBLE below.
  if ((high == 0 && low >= 0) || (high == -1 && low < 0)) return get_const_int(low);
  rtx x = new_rtx_of_code(CONST_DOUBLE);
  if (!x) return nullptr;
  x->fld[0].rt_wint = low;
  x->fld[1].rt_wint = high;
  x->fld[2].rt_wint = 0;
  x->fld[3].rt_wint = 0;
  return lookup_const_double(x);
}

rtx make_const_double_real(machine_mode mode, const real_number* value) {
  rtx x = new_rtx_of_code(CONST_DOUBLE);
  if (!x) return nullptr;
  // The mode has to be set before the lookup, because hashing and comparison both depend on it.
  x->mode = mode;
  std::memcpy(x->fld, value, sizeof *value);
  rtx shared = lookup_const_double(x);
  // The new object is released only if an equal one was found; otherwise the table now refers to
  // it.
  if (shared != x) rtx_release(x);
  return shared;
}

rtx gen_const_vector(machine_mode mode, int k) {
  // All elements are the one shared scalar, so the scalar entry for the element mode must have
  // been made before the vector.
  rtx element = const_tiny_rtx(k, GET_MODE_INNER(mode));
  if (!element) {
    EMIT_FAIL("gen_const_vector");
    return nullptr;
  }
  const int n = static_cast<int>(GET_MODE_NUNITS(mode));
  rtx_vector v = alloc_rtx_vector(n);
  if (!v) return nullptr;
  for (int i = 0; i < n; ++i) v->elem[i] = element;
  return new_rtx_E(CONST_VECTOR, mode, v);
}

rtx const_vector_from_elements(machine_mode mode, rtx_vector v) {
  if (v && v->num_elem > 0) {
    rtx first = v->elem[0];
    bool same = true;
    // Comparing addresses is enough here, as the small constants are shared objects.
    for (int i = 1; i < v->num_elem && same; ++i) same = v->elem[i] == first;
    machine_mode inner = GET_MODE_INNER(mode);
    if (same && first) {
      // Only vectors of all zeros or all ones have table entries. Returning those keeps them
      // recognisable by address; everything else becomes a new vector.
      for (int k = 0; k < 2; ++k)
        if (first == const_tiny_rtx(k, inner) && const_tiny_rtx(k, mode))
          return const_tiny_rtx(k, mode);
    }
  }
  return new_rtx_E(CONST_VECTOR, mode, v);
}

rtx_vector make_rtx_vector_of(int n, ...) {
  // An empty list is represented by null, not by a vector of length 0. Exactly n arguments of type
  // rtx must follow.
  if (n <= 0) return nullptr;
  rtx_vector v = alloc_rtx_vector(n);
  if (!v) return nullptr;
  va_list args;
  va_start(args, n);
  for (int i = 0; i < n; ++i) v->elem[i] = va_arg(args, rtx);
  va_end(args);
  return v;
}

rtx_vector copy_rtx_vector_from_array(int n, rtx* elements) {
  if (n <= 0) return nullptr;
  rtx_vector v = alloc_rtx_vector(n);
  if (!v) return nullptr;
  for (int i = 0; i < n; ++i) v->elem[i] = elements[i];
  return v;
}

rtx no_rtx_for_mode(machine_mode) { return nullptr; }

// ---- Registers.

namespace {

// The function's register tables for 124 registers: the hard and virtual
// register objects first, the pointer registers' known alignments.
bool makeRegisterTables(compiler_rtl_band& b) {
  // Runs for each function from init_emit, and from gen_reg_rtx if the tables are absent.
  // Numbering of new registers starts over, so registers of the previous function no longer have
  // an entry.
  b.nextPseudo = static_cast<int32_t>(kFirstPseudoRegister);
  b.regTableCapacity = kInitialRegTableSize;
  compiler_xfree(b.regPointerAlign);
  b.regPointerAlign = static_cast<uint8_t*>(compiler_xcalloc(kInitialRegTableSize, 1));
  b.regTable = static_cast<rtx*>(gc_alloc_cleared_array(kInitialRegTableSize, sizeof(rtx)));
  if (!b.regPointerAlign || !b.regTable) {
    // With capacity 0 and no table, the lookups treat every register as unknown, and gen_reg_rtx
    // will try to build the tables again.
    b.regTableCapacity = 0;
    b.regTable = nullptr;
    return false;
  }
  // The index in the table is the register number, so the fixed objects must be placed at their
  // own numbers ahead of the new registers.
  for (uint32_t r = 0; r <= kLastHardRegister; ++r) b.regTable[r] = b.hardRegs[r];
  for (uint32_t i = 0; i < kRtlVirtualRegisters; ++i)
    b.regTable[kFirstVirtualRegister + i] = b.virtualRegs[i];
  rtx pointers[] = {b.stackPointer, b.framePointer, b.hardFramePointer, b.argPointer,
                    b.virtualRegs[0], b.virtualRegs[1], b.virtualRegs[2], b.virtualRegs[3],
                    b.virtualRegs[4]};
  // The null test allows for fixed registers that have not been created yet.
  for (rtx r : pointers)
    if (r) SET_RTX_FLAG(r, REG_POINTER, true);
  // Alignments are in bits; 128 is the largest value kept in this byte table.
  for (uint32_t r : {kStackPointerRegnum, kFramePointerRegnum, kArgPointerRegnum, 19u, 20u, 21u, 22u})
    b.regPointerAlign[r] = 128;
  b.regPointerAlign[23] = 32;
  return true;
}

}  // namespace

rtx make_raw_reg(machine_mode mode, uint32_t regno) {
  rtx x = new_rtx_i00(REG, mode, static_cast<int32_t>(regno));
  // The register number is stored a second time, in field 1. Each call makes a distinct object,
  // even for a number that already has one.
  if (x) x->fld[1].rt_int = static_cast<int32_t>(regno);
  return x;
}

rtx make_hard_reg(machine_mode mode, uint32_t regno) {
  compiler_rtl_band& b = band();
  // In SImode the pointer registers must be the shared objects, since other code recognises them
  // by address. The hard frame pointer has the same number as the frame pointer, so that number
  // yields the frame pointer's object.
  if (mode == SImode) {
    if (regno == kFramePointerRegnum && b.framePointer) return b.framePointer;
    if (regno == kArgPointerRegnum && b.argPointer) return b.argPointer;
    if (regno == kStackPointerRegnum && b.stackPointer) return b.stackPointer;
  }
  return make_raw_reg(mode, regno);
}

rtx gen_reg_rtx(machine_mode mode) {
  compiler_rtl_band& b = band();
  // A matrix cannot live in one register.
  if (GET_MODE_CLASS(mode) == MODE_MATRIX_FLOAT) {
    EMIT_FAIL("gen_reg_rtx");
    return nullptr;
  }
  if (!b.regTable && !makeRegisterTables(b)) return nullptr;
  // The tables double when the next number would fall outside. The alignment array is stored as
  // soon as it has grown, because the old block is gone; the capacity changes only once both have
  // grown, so a failure between the two leaves a usable state.
  if (static_cast<uint32_t>(b.nextPseudo) >= b.regTableCapacity) {
    const uint32_t old = b.regTableCapacity, grown = old * 2;
    auto* align = static_cast<uint8_t*>(compiler_xrealloc(b.regPointerAlign, grown));
    if (!align) return nullptr;
    // The new half must read as zero, which stands for no known alignment.
    std::memset(align + old, 0, grown - old);
    b.regPointerAlign = align;
    auto* table = static_cast<rtx*>(gc_realloc_object(b.regTable, grown * sizeof(rtx)));
    if (!table) return nullptr;
    std::memset(table + old, 0, (grown - old) * sizeof(rtx));
    b.regTable = table;
    b.regTableCapacity = grown;
  }
  rtx reg = make_raw_reg(mode, static_cast<uint32_t>(b.nextPseudo));
  if (!reg) return nullptr;
  // The number is used up only after the register exists, so a failed allocation leaves no gap.
  b.regTable[b.nextPseudo++] = reg;
  return reg;
}

reg_attributes* get_reg_attributes(tree decl, int64_t offset) {
  // No declaration and offset 0 is the default, represented by null so that no record is needed.
  if (!decl && offset == 0) return nullptr;
  compiler_rtl_band& b = band();
  reg_attributes key{decl, offset};
  if (!b.regAttrsTable) return nullptr;
  // The key lives on the stack and serves only for the search; a new entry gets a copy of its own.
  // Equal pairs share one record, so a record must not be changed in place.
  void** slot = htab_find_slot(b.regAttrsTable, &key, INSERT);
  if (!slot) return nullptr;
  if (!*slot) {
    auto* attrs = static_cast<reg_attributes*>(gc_alloc_object(sizeof(reg_attributes)));
    if (!attrs) return nullptr;
    *attrs = key;
    *slot = attrs;
  }
  return static_cast<reg_attributes*>(*slot);
}

rtx reg_with_attrs_offset(rtx reg, machine_mode mode, uint32_t regno, int64_t offset) {
  rtx x = make_hard_reg(mode, regno);
  if (!x) return nullptr;
  const reg_attributes* old = REG_ATTRS(reg);
  tree decl = old ? old->decl : nullptr;
  // The offset counts from the old register's own: a register at offset 4 of its declaration and
  // an offset of 8 give 12.
  const int64_t base = old ? old->offset : 0;
  // The shared pointer registers carry no attributes of their own.
  if (x == band().framePointer || x == band().argPointer || x == band().stackPointer) return x;
  REG_ATTRS(x) = get_reg_attributes(decl, base + offset);
  return x;
}

void mark_user_reg(rtx reg) {
  // A CONCAT holds a value in two registers, and both have to be marked.
  if (reg->code == CONCAT) {
    SET_RTX_FLAG(XEXP(reg, 0), REG_USERVAR_P, true);
    SET_RTX_FLAG(XEXP(reg, 1), REG_USERVAR_P, true);
  } else if (reg->code == REG) {
    SET_RTX_FLAG(reg, REG_USERVAR_P, true);
  } else {
    EMIT_FAIL("mark_user_reg");
  }
}

uint32_t reg_pointer_alignment(uint32_t regno) {
  compiler_rtl_band* b = rtl_band();
  // Returns 0 when nothing is known, including outside a compile and for numbers beyond the table.
  if (!b || !b->regPointerAlign || regno >= b->regTableCapacity) return 0;
  return b->regPointerAlign[regno];
}

void mark_reg_pointer(rtx reg, uint32_t align) {
  compiler_rtl_band& b = band();
  const uint32_t regno = REGNO(reg);
  uint8_t* slot = b.regPointerAlign && regno < b.regTableCapacity ? &b.regPointerAlign[regno] : nullptr;
  // Alignments are kept in a byte: 128 bits at most.
  const uint8_t a = static_cast<uint8_t>(align > 128 ? 128 : align);
  // The first mark sets the alignment; later marks can only lower it, since the value must hold
  // for everything the register is given. 128 followed by 32 gives 32, and a later 64 leaves it at
  // 32. An align of 0 sets the flag alone.
  if (!RTX_FLAG(reg, REG_POINTER)) {
    SET_RTX_FLAG(reg, REG_POINTER, true);
    if (a && slot) *slot = a;
  } else if (a && slot && a < *slot) {
    *slot = a;
  }
}

void set_reg_attrs_from_value(rtx reg, rtx value) {
  // Fixed and virtual registers serve many values, so they take no attributes from a single one.
  if (REGNO(reg) < kFirstPseudoRegister) return;
  if (value->code == MEM && MEM_ATTRS(value)) {
    const mem_attributes* m = MEM_ATTRS(value);
    // A memory offset that is not a constant cannot be recorded, and the register's attributes
    // then stay as they are.
    if (m->offset && m->offset->code == CONST_INT)
      REG_ATTRS(reg) = get_reg_attributes(m->expr, INTVAL(m->offset));
  } else if (value->code == REG && REG_ATTRS(value)) {
    REG_ATTRS(reg) = get_reg_attributes(REG_ATTRS(value)->decl, REG_ATTRS(value)->offset);
  }
  if (value->code == MEM && RTX_FLAG(value, MEM_POINTER)) {
    // The memory is known to hold a pointer, but nothing is known of that pointer's alignment,
    // hence 0.
    mark_reg_pointer(reg, 0);
  } else if (value->code == REG && RTX_FLAG(value, REG_POINTER)) {
    mark_reg_pointer(reg, reg_pointer_alignment(REGNO(value)));
  }
}

void set_reg_attrs_for_param(rtx x, rtx mem) {
  if (x->code == REG) {
    set_reg_attrs_from_value(x, mem);
  } else if (x->code == PARALLEL && XVEC(x, 0)) {
    tree expr = MEM_ATTRS(mem) ? MEM_ATTRS(mem)->expr : nullptr;
    // A parameter spread over several registers is a list of pairs of register and constant byte
    // offset. Each register is tied to the same expression at its own offset; pairs of another
    // form are passed over.
    for (int i = 0; i < XVECLEN(x, 0); ++i) {
      rtx e = XVECEXP(x, 0, i);
      if (e && e->code == EXPR_LIST && XEXP(e, 0) && XEXP(e, 0)->code == REG &&
          XEXP(e, 1) && XEXP(e, 1)->code == CONST_INT)
        REG_ATTRS(XEXP(e, 0)) = get_reg_attributes(expr, INTVAL(XEXP(e, 1)));
    }
  }
}

void set_reg_attrs_for_decl_rtl(tree decl, rtx x) {
  if (!x) return;
  if (x->code == SUBREG) {
    // Only a subreg that starts at byte 0 can pass its declaration on to the inner register with
    // offset 0.
    if (SUBREG_BYTE(x) != 0) {
      EMIT_FAIL("set_reg_attrs_for_decl_rtl");
      return;
    }
    x = SUBREG_REG(x);
  }
  if (x->code == REG) {
    REG_ATTRS(x) = get_reg_attributes(decl, 0);
  } else if (x->code == CONCAT) {
    rtx a = XEXP(x, 0), b = XEXP(x, 1);
    if (a && a->code == REG) REG_ATTRS(a) = get_reg_attributes(decl, 0);
    if (b && b->code == REG && a) {
      // The second half starts one unit after the first: the element size if the first half's mode
      // has elements, else the size of that mode. With SFmode halves the offset is 4.
      machine_mode unit = GET_MODE_INNER(GET_MODE(a)) != VOIDmode ? GET_MODE_INNER(GET_MODE(a))
                                                                  : GET_MODE(a);
      REG_ATTRS(b) = get_reg_attributes(decl, GET_MODE_SIZE(unit));
    }
  } else if (x->code == PARALLEL && XVEC(x, 0)) {
    for (int i = 0; i < XVECLEN(x, 0); ++i) {
      rtx e = XVECEXP(x, 0, i);
      // The first entry may have no register.
      if (i == 0 && (!e || !XEXP(e, 0))) continue;
      if (e && e->code == EXPR_LIST && XEXP(e, 0) && XEXP(e, 0)->code == REG && XEXP(e, 1) &&
          XEXP(e, 1)->code == CONST_INT)
        REG_ATTRS(XEXP(e, 0)) = get_reg_attributes(decl, INTVAL(XEXP(e, 1)));
    }
  }
}

// The declaration's RTL slot, and the register attributes of what it holds.
void store_decl_rtl(tree decl, rtx x) {
  if (!decl || !tree_code_has_part(tree_code_of(decl), kDeclPartWithRtl)) {
    EMIT_FAIL("store_decl_rtl");
    return;
  }
  // The slot is written before the attributes are derived; a null x simply clears it.
  tree_as<tree_decl_with_rtl>(decl)->rtl = x;
  if (x) set_reg_attrs_for_decl_rtl(decl, x);
}

// ---- Subregs and parts.

bool subreg_is_valid(machine_mode outer, machine_mode inner, rtx x, int64_t byte) {
  const int64_t osize = GET_MODE_SIZE(outer), isize = GET_MODE_SIZE(inner);
  // The offset must be a multiple of the outer size and lie inside the inner value. Testing for
  // size 0 first keeps the remainder from dividing by zero.
  if (osize == 0 || byte % osize != 0 || byte >= isize) return false;
  // The word mode may be laid over any value, so the checks on the kind of mode are made only for
  // other outer modes that are narrower than a word or wider than the inner one.
  if (outer != static_cast<machine_mode>(band().wordMode) && (osize <= 3 || isize < osize)) {
    const bool vectorPair = (mode_is_vector(inner) && GET_MODE_INNER(inner) == outer) ||
                            (mode_is_vector(outer) && GET_MODE_INNER(outer) == inner);
    if (!vectorPair) {
      auto floaty = [](machine_mode m) {
        return GET_MODE_CLASS(m) == MODE_FLOAT || GET_MODE_CLASS(m) == MODE_VECTOR_FLOAT;
      };
      if ((floaty(outer) || floaty(inner)) && osize != isize) return false;
    } else {
      // A vector paired with its own element mode is accepted here, ahead of the hard register
      // check below.
      return true;
    }
  }
  // An outer mode wider than the inner one can only start at byte 0.
  if (isize < osize) return byte == 0;
  if (x && x->code == REG && REGNO(x) <= kLastHardRegister)
    return subreg_offset_representable(REGNO(x), inner, static_cast<int32_t>(byte), outer);
  // A piece smaller than a word has to start on a word boundary: HImode at byte 2 of an SImode
  // value is refused, at byte 4 of a DImode value it is accepted.
  return osize >= 4 || byte % 4 == 0;
}

rtx gen_rtx_SUBREG(machine_mode mode, rtx x, int32_t byte) {
  if (!subreg_is_valid(mode, GET_MODE(x), x, byte)) {
    EMIT_FAIL("gen_rtx_SUBREG");
    return nullptr;
  }
  return new_rtx_ei(SUBREG, mode, x, byte);
}

// The low part lies at byte 0, as on a little-endian layout; subreg_is_lowpart and
// subreg_highpart_offset rest on the same order.
rtx make_lowpart_subreg(machine_mode mode, rtx x) { return gen_rtx_SUBREG(mode, x, 0); }

int32_t subreg_highpart_offset(machine_mode outer, machine_mode inner) {
  if (GET_MODE_SIZE(outer) > GET_MODE_SIZE(inner)) {
    EMIT_FAIL("subreg_highpart_offset");
    return 0;
  }
  // The high part ends where the inner value ends: SImode within DImode gives 8 - 4 = 4.
  return static_cast<int32_t>(GET_MODE_SIZE(inner) - GET_MODE_SIZE(outer));
}

bool subreg_is_lowpart(rtx x) {
  // A value that is not a subreg counts as its own low part.
  if (x->code != SUBREG) return true;
  if (GET_MODE(SUBREG_REG(x)) == VOIDmode) return false;
  return SUBREG_BYTE(x) == 0;
}

rtx gen_lowpart_common(machine_mode mode, rtx x) {
  machine_mode inner = GET_MODE(x);
  if (inner == VOIDmode) {
    if (x->code == CONST_INT)
      inner = GET_MODE_SIZE(mode) <= 8 ? DImode : TImode;
    else if (x->code == CONST_DOUBLE || x->code == CONST_VECTOR)
      inner = TImode;
  }
  if (inner == VOIDmode || inner == BLKmode) {
    EMIT_FAIL("gen_lowpart_common");
    return nullptr;
  }
  if (mode == GET_MODE(x)) return x;
  const uint32_t msize = GET_MODE_SIZE(mode), isize = GET_MODE_SIZE(inner);
  // The result may not take more words than the source. SImode from HImode is one word each and
  // goes on; DImode from SImode would be two against one and gives null.
  if ((msize + 3) / 4 > (isize + 3) / 4) return nullptr;
  if (msize > isize && GET_MODE_CLASS(mode) == MODE_FLOAT) return nullptr;
  switch (x->code) {
    case SIGN_EXTEND:
    case ZERO_EXTEND: {
      if (GET_MODE_CLASS(mode) != MODE_INT) return nullptr;
      rtx op = XEXP(x, 0);
      // The low part of an extension often needs no subreg. If the operand has the wanted mode it
      // is the answer; if the wanted mode is narrower still, the search goes on in the operand; if
      // it lies between, a shorter extension does. SImode of a DImode zero extension from HImode
      // becomes a zero extension from HImode to SImode.
      if (GET_MODE(op) == mode) return op;
      if (GET_MODE_SIZE(mode) < GET_MODE_SIZE(GET_MODE(op))) return gen_lowpart_common(mode, op);
      if (GET_MODE_SIZE(mode) < GET_MODE_SIZE(GET_MODE(x)))
        return new_rtx_e(static_cast<rtx_code>(x->code), mode, op);
      return nullptr;
    }
    case REG:
    case SUBREG:
    case CONST_INT:
    case CONST_DOUBLE:
    case CONST_VECTOR:
    case CONCAT:
      return simplify_or_make_subreg(mode, x, inner, 0);
    default:
      return nullptr;
  }
}

rtx gen_highpart(machine_mode mode, rtx x) {
  const machine_mode xm = GET_MODE(x);
  const machine_mode unit = GET_MODE_INNER(xm) != VOIDmode ? GET_MODE_INNER(xm) : xm;
  // The part may be up to one word, or larger only if it is exactly one element of the source mode
  // or the whole of it.
  if (GET_MODE_SIZE(mode) > 4 && GET_MODE_SIZE(mode) != GET_MODE_SIZE(unit)) {
    EMIT_FAIL("gen_highpart");
    return nullptr;
  }
  rtx result = simplify_or_make_subreg(mode, x, xm, subreg_highpart_offset(mode, xm));
  if (!result) {
    EMIT_FAIL("gen_highpart");
    return nullptr;
  }
  // The offset may have produced an address that is not accepted, so a memory result has to be
  // made valid; a failure there is reported as well.
  if (result->code == MEM) {
    result = validize_mem(result);
    if (!result) EMIT_FAIL("gen_highpart");
  }
  return result;
}

rtx operand_subword(rtx op, uint32_t n, bool validate, machine_mode mode) {
  // Constants have no mode of their own, so for them the caller has to pass one.
  if (mode == VOIDmode) mode = GET_MODE(op);
  if (mode == VOIDmode) {
    EMIT_FAIL("operand_subword");
    return nullptr;
  }
  if (mode != BLKmode) {
    if (GET_MODE_SIZE(mode) < 4) return nullptr;
    // Words past the end read as zero: word 2 of a DImode value would need 12 bytes of 8. BLKmode
    // has no known size and skips both tests.
    if ((n + 1) * 4 > GET_MODE_SIZE(mode)) return const0_rtx();
  }
  if (op->code == MEM) {
    // The word is first formed without validation; the address is then replaced only if validation
    // is wanted and the address is not legitimate.
    rtx word = adjust_mem_address(op, SImode, 4 * int64_t(n), false, true);
    if (validate && word && !address_is_legitimate(SImode, XEXP(word, 0)))
      word = replace_mem_address_checked(word, XEXP(word, 0));
    return word;
  }
  return simplify_or_make_subreg(SImode, op, mode, static_cast<int32_t>(4 * n));
}

rtx operand_subword_force(rtx op, uint32_t n, machine_mode mode) {
  rtx word = operand_subword(op, n, true, mode);
  if (word) return word;
  // When the word cannot be taken directly, the operand is copied to a register and tried once
  // more. Without a mode no register can be chosen, so that case goes straight to the report.
  if (mode != VOIDmode && mode != BLKmode) {
    if (op->code == REG)
      op = copy_to_mode_reg(mode, op);
    else
      op = force_into_reg(mode, op);
    word = op ? operand_subword(op, n, true, mode) : nullptr;
  }
  if (!word) EMIT_FAIL("operand_subword_force");
  return word;
}

// ---- Memory.

rtx make_mem(machine_mode mode, rtx address) { return new_rtx_e0(MEM, mode, address); }

rtx gen_const_mem(machine_mode mode, rtx address) {
  rtx mem = make_mem(mode, address);
  if (!mem) return nullptr;
  // Both marks are promises to later code: the contents do not change, and reading cannot trap.
  SET_RTX_FLAG(mem, MEM_READONLY_P, true);
  SET_RTX_FLAG(mem, MEM_NOTRAP_P, true);
  return mem;
}

mem_attributes* get_mem_attributes(int32_t alias, tree expr, rtx offset, rtx size, uint32_t align,
                                   machine_mode mode) {
  const bool defaultSize =
      !size || (mode != BLKmode && size->code == CONST_INT && INTVAL(size) == GET_MODE_SIZE(mode));
  // Attributes equal to the defaults are represented by null; mem_attributes_of rebuilds them from
  // the mode, so the defaults in the two functions must stay the same.
  if (alias == 0 && !expr && !offset && defaultSize && align == 8) return nullptr;
  compiler_rtl_band& b = band();
  if (!b.memAttrsTable) return nullptr;
  mem_attributes key{expr, offset, size, alias, align};
  // Equal attributes share one record among any number of mems. A change is therefore made by
  // looking up another record and never by writing to this one.
  void** slot = htab_find_slot(b.memAttrsTable, &key, INSERT);
  if (!slot) return nullptr;
  if (!*slot) {
    auto* attrs = static_cast<mem_attributes*>(gc_alloc_object(sizeof(mem_attributes)));
    if (!attrs) return nullptr;
    *attrs = key;
    *slot = attrs;
  }
  return static_cast<mem_attributes*>(*slot);
}

mem_attributes mem_attributes_of(rtx mem) {
  // Returns a copy, which the setters below can edit freely before setAttrs looks up the matching
  // record.
  if (const mem_attributes* m = MEM_ATTRS(mem)) return *m;
  const machine_mode mode = GET_MODE(mem);
  return mem_attributes{nullptr, nullptr,
                        mode == BLKmode ? nullptr : get_const_int(GET_MODE_SIZE(mode)), 0, 8};
}

namespace {

void setAttrs(rtx mem, const mem_attributes& a) {
  MEM_ATTRS(mem) = get_mem_attributes(a.alias, a.expr, a.offset, a.size, a.align, GET_MODE(mem));
}

// The largest power of two dividing v, in bits (v nonzero).
uint64_t lowBitBits(int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  // An and with the two's complement leaves the lowest set bit: 12 gives 4 bytes, that is 32 bits.
  // Negative offsets work too, -8 giving 64.
  return (u & (~u + 1)) * 8;
}

}  // namespace

rtx change_address_1(rtx mem, machine_mode mode, rtx address, bool validate) {
  if (mem->code != MEM) {
    EMIT_FAIL("change_address_1");
    return nullptr;
  }
  // VOIDmode keeps the old mode, and a null address the old address.
  if (mode == VOIDmode) mode = GET_MODE(mem);
  if (!address) address = XEXP(mem, 0);
  // When nothing changes, the same object is returned, not a copy. A caller that goes on to write
  // attributes has to duplicate it first, as adjust_mem_address and mem_add_variable_offset do.
  if (mode == GET_MODE(mem) && address == XEXP(mem, 0) &&
      (!validate || address_is_legitimate(mode, address)))
    return mem;
  if (validate) address = memory_address(mode, address);
  // Validation may have led back to an equal address, so the comparison is made again, by
  // structure this time.
  if (mode == GET_MODE(mem) && rtx_same_p(address, XEXP(mem, 0))) return mem;
  rtx fresh = make_mem(mode, address);
  if (!fresh) return nullptr;
  // Together these bits copy every flag except bit 5.
  const uint8_t copied = static_cast<uint8_t>(
      (1u << 3) | (1u << 4) | (1u << 7) | (1u << 1) | (1u << 2) | (1u << 0) | (1u << 6));
  fresh->flags = static_cast<uint8_t>(mem->flags & copied);
  // The attributes are taken over unchanged, even if the mode differs; callers that move or resize
  // the reference set them anew.
  MEM_ATTRS(fresh) = MEM_ATTRS(mem);
  return fresh;
}

rtx adjust_mem_address(rtx mem, machine_mode mode, int64_t offset, bool validate, bool adjust) {
  // With adjust false the address is taken to include the offset already, and only the attributes
  // are moved by it.
  if (mode == GET_MODE(mem) && offset == 0 &&
      (!validate || address_is_legitimate(mode, XEXP(mem, 0))))
    return mem;
  const mem_attributes old = mem_attributes_of(mem);
  const bool hadAttrs = MEM_ATTRS(mem) != nullptr;
  // The address is copied so that the old and the new mem do not share its parts.
  rtx address = copy_rtx(XEXP(mem, 0));
  if (adjust && offset != 0) {
    // An offset inside the object can be added to the low part of a LO_SUM, which keeps that form
    // of address; any other offset is added outside it.
    if (address->code == LO_SUM && mode != BLKmode && offset >= 0 &&
        offset < GET_MODE_BITSIZE(mode) / 8)
      address = new_rtx_ee(LO_SUM, GET_MODE(address), XEXP(address, 0),
                           add_constant_to_rtx(XEXP(address, 1), offset));
    else
      address = add_constant_to_rtx(address, offset);
  }
  rtx fresh = change_address_1(mem, mode, address, validate);
  if (!fresh) return nullptr;
  // If the old object came back, it must be duplicated, or the attributes set below would change
  // the caller's mem.
  if (fresh == mem && offset != 0) fresh = duplicate_rtx_record(mem);
  mem_attributes a{old.expr, nullptr, nullptr, old.alias, old.align};
  // The new offset is known only if the old one was.
  if (old.offset) a.offset = get_const_int(INTVAL(old.offset) + offset);
  if (offset != 0) {
    const uint64_t bits = lowBitBits(offset);
    // A moved reference is aligned no better than its offset: alignment 128 at offset 4 becomes
    // 32.
    if (bits < a.align) a.align = static_cast<uint32_t>(bits);
  }
  if (mode != BLKmode) {
    // The mode fixes the size; in BLKmode it is what remains of the old size after the offset.
    a.size = get_const_int(GET_MODE_SIZE(mode));
  } else if (old.size) {
    a.size = get_const_int(INTVAL(old.size) - offset);
  } else if (!hadAttrs && GET_MODE(mem) != BLKmode) {
    a.size = get_const_int(GET_MODE_SIZE(GET_MODE(mem)) - offset);
  }
  setAttrs(fresh, a);
  return fresh;
}

rtx mem_with_new_address_and_offset(rtx mem, machine_mode mode, rtx address, int64_t offset,
                                    bool validate) {
  rtx moved = change_address_1(mem, VOIDmode, address, validate);
  // The address passed in already has the offset in it, hence adjust is false.
  return moved ? adjust_mem_address(moved, mode, offset, validate, false) : nullptr;
}

rtx mem_add_variable_offset(rtx mem, rtx offset, uint32_t pow2) {
  rtx old = XEXP(mem, 0);
  rtx address = simplify_or_make_binary(PLUS, SImode, old, offset);
  // A base with a constant term keeps the constant outermost,
  // (plus (plus base offset) c): the index register is then the inner sum's
  // second operand, and the rewrite of a run-time component adjusts c.
  if (old->code == PLUS && XEXP(old, 1)->code == CONST_INT && offset->code == REG && address->code == PLUS &&
      XEXP(address, 0) == old)
    address = new_rtx_ee(PLUS, SImode, new_rtx_ee(PLUS, SImode, XEXP(old, 0), offset), XEXP(old, 1));
  // If the sum is no legitimate address and the old one is built on the shared address base, the
  // old address is put into a register first, leaving a plain sum of two registers. The base is
  // recognised by its address as an object.
  if (!address_is_legitimate(GET_MODE(mem), address) && old->code == PLUS &&
      XEXP(old, 0) == band().addressBase) {
    rtx forced = force_into_reg(SImode, old);
    address = simplify_or_make_binary(PLUS, SImode, forced, offset);
  }
  // The record of temporary slots has to learn the new address, as the memory is still the same
  // slot.
  retarget_temp_slot_address(old, address);
  rtx fresh = change_address_1(mem, VOIDmode, address, true);
  if (!fresh) return nullptr;
  // The attributes below must not land on the caller's mem.
  if (fresh == mem) fresh = duplicate_rtx_record(mem);
  const bool hadAttrs = MEM_ATTRS(mem) != nullptr;
  const mem_attributes a = mem_attributes_of(mem);
  uint32_t align;
  if (hadAttrs)
    align = pow2 * 8 < a.align ? pow2 * 8 : a.align;
  else
    align = pow2 * 8 < 16 ? pow2 * 8 : 8;
  // A run-time offset makes the position and size unknown, so both are dropped, while alias set
  // and expression still hold.
  MEM_ATTRS(fresh) = get_mem_attributes(a.alias, a.expr, nullptr, nullptr, align, BLKmode);
  return fresh;
}

rtx replace_mem_address_checked(rtx mem, rtx address) {
  // The slot record is told before the address is changed. This form makes the address legitimate;
  // the unchecked one below stores it as given.
  retarget_temp_slot_address(XEXP(mem, 0), address);
  return change_address_1(mem, VOIDmode, address, true);
}

rtx replace_mem_address_unchecked(rtx mem, rtx address) {
  retarget_temp_slot_address(XEXP(mem, 0), address);
  return change_address_1(mem, VOIDmode, address, false);
}

void set_mem_alias_set(rtx mem, int32_t set) {
  mem_attributes a = mem_attributes_of(mem);
  // The new set has to be compatible with the one already recorded; on a conflict the mem stays
  // unchanged.
  if (!alias_sets_conflict_p(set, a.alias)) {
    EMIT_FAIL("set_mem_alias_set");
    return;
  }
  a.alias = set;
  setAttrs(mem, a);
}

void set_mem_alignment(rtx mem, uint32_t align) {
  // Like the setters that follow, this edits a copy and looks up the matching record, because the
  // present one may belong to other mems too.
  mem_attributes a = mem_attributes_of(mem);
  a.align = align;
  setAttrs(mem, a);
}

void set_mem_expression(rtx mem, tree expr) {
  mem_attributes a = mem_attributes_of(mem);
  a.expr = expr;
  setAttrs(mem, a);
}

void set_mem_offset_rtx(rtx mem, rtx offset) {
  mem_attributes a = mem_attributes_of(mem);
  a.offset = offset;
  setAttrs(mem, a);
}

void set_mem_size_rtx(rtx mem, rtx size) {
  mem_attributes a = mem_attributes_of(mem);
  a.size = size;
  setAttrs(mem, a);
}

// ---- Attributes from the tree a memory reference stands for.

namespace {

bool aggregateType(tree type) {
  const tree_code c = tree_code_of(type);
  return c == tree_code::array_type || c == tree_code::record_type || c == tree_code::block_type;
}
bool isRef(tree t, tree_code c) { return t && tree_code_of(t) == c; }
uint32_t typeAlign(tree type) { return tree_as<tree_type>(type)->align; }
// The constant also has to fit a signed host integer, so that tree_low_cst can be applied to it.
bool hostConstant(tree t) { return t && tree_code_of(t) == tree_code::integer_cst && tree_fits_host_int_p(t, false); }

// The byte offset of nested array references over constant indices from
// their base, or false when an index, bound or element size varies.
bool constantArrayOffset(tree t, tree* base, int64_t* offset) {
  int64_t sum = 0;
  // The walk starts at the last index and moves toward the base: for a[2][3] the 3 is handled
  // first, then the 2.
  while (isRef(t, tree_code::array_ref) || isRef(t, tree_code::array_range_ref)) {
    tree array = tree_operand(t, 0);
    tree index = tree_operand(t, 1);
    tree domain = array && tree_type_of(array) ? tree_as<tree_type>(tree_type_of(array))->values : nullptr;
    tree low = domain ? tree_as<tree_type>(domain)->min_value : nullptr;
    tree element = tree_type_of(t) ? tree_as<tree_type>(tree_type_of(t))->size_unit : nullptr;
    // On failure neither output is written. The caller relies on this, as its base pointer then
    // stays null.
    if (!hostConstant(index) || (low && !hostConstant(low)) || !hostConstant(element)) return false;
    // Array elements sit in 16-byte slots.
    const int64_t slot = (tree_low_cst(element, false) + 15) & ~int64_t{15};
    sum += (tree_low_cst(index, false) - (low ? tree_low_cst(low, false) : 0)) * slot;
    t = array;
  }
  *base = t;
  *offset = sum;
  return true;
}

}  // namespace

void set_mem_attributes_minus_bitpos(rtx ref, tree t, int32_t objectp, int64_t bitpos) {
  if (!t) return;
  tree type = tree_is_type(t) ? t : tree_type_of(t);
  if (is_error_mark(t) || !type || is_error_mark(type)) return;
  // The declaration's own memory reference must not be described from the declaration through this
  // function; that is reported.
  if (tree_is_decl(t) && tree_code_has_part(tree_code_of(t), kDeclPartWithRtl) &&
      tree_as<tree_decl_with_rtl>(t)->rtl == ref) {
    EMIT_FAIL("set_mem_attributes_minus_bitpos");
    return;
  }
  // Assembler operands can take only the volatile mark.
  if (ref->code == ASM_INPUT || ref->code == ASM_OPERANDS) {
    if (tcommon(type)->volatile_flag) SET_RTX_FLAG(ref, MEM_VOLATILE_P, true);
    return;
  }
  // Anything but a mem ends in the flag check's report.
  if (tcommon(type)->volatile_flag) SET_RTX_FLAG(ref, MEM_VOLATILE_P, true);
  if (ref->code != MEM) return;
  mem_attributes a = mem_attributes_of(ref);
  // The alias set starts again from 0 instead of carrying over the old one.
  a.alias = 0;
  const bool aggregate = aggregateType(type);
  SET_RTX_FLAG(ref, MEM_IN_STRUCT_P, aggregate);
  if (tree_code_of(type) == tree_code::pointer_type) SET_RTX_FLAG(ref, MEM_POINTER, true);
  // A scalar is marked as such only for a whole object or a declaration. A scalar reached through
  // a reference gets its mark at the end of the function.
  if ((objectp && !aggregate) || (!objectp && tree_is_decl(t) && !aggregate))
    SET_RTX_FLAG(ref, MEM_SCALAR_P, true);
  if (objectp || isRef(t, tree_code::indirect_ref) || isRef(t, tree_code::align_indirect_ref)) {
    // A whole object or a plain indirection can rely on the alignment of its type, which may only
    // raise the present value.
    if (typeAlign(type) > a.align) a.align = typeAlign(type);
  } else if (isRef(t, tree_code::misaligned_indirect_ref)) {
    tree k = tree_operand(t, 1);
    // A misaligned indirection states its alignment in its second operand; if that is no constant,
    // 8 bits is assumed.
    a.align = hostConstant(k) ? static_cast<uint32_t>(tree_low_cst(k, false)) : 8;
  }
  const int64_t typeBytes = type_size_in_bytes(type);
  // A negative size means that it is not known as a constant, and the size from the mode stays.
  if (typeBytes >= 0) a.size = get_const_int(typeBytes);

  if (!tree_is_type(t)) {
    if (tcommon(t)->volatile_flag) SET_RTX_FLAG(ref, MEM_VOLATILE_P, true);
    tree base = t;
    // Components, bit-field references and conversions do not change which object is accessed, so
    // they are stripped to see whether a declaration lies beneath. Array references are not
    // stripped.
    while (isRef(base, tree_code::component_ref) || isRef(base, tree_code::bit_field_ref) ||
           isRef(base, tree_code::nop_expr) || isRef(base, tree_code::convert_expr) ||
           isRef(base, tree_code::view_convert_expr))
      base = tree_operand(base, 0);
    if (base && tree_is_decl(base)) {
      const bool weak = tree_code_of(base) == tree_code::var_decl &&
                        (tree_as<tree_var_decl>(base)->var_flags & kVarWeak);
      // A weak variable may have no definition, so access to it cannot be promised not to trap.
      if (!weak) SET_RTX_FLAG(ref, MEM_NOTRAP_P, true);
      tree initial = tree_code_has_part(tree_code_of(base), kDeclPartCommon)
                         ? tree_as<tree_decl_common>(base)->initial
                         : nullptr;
      // A read-only declaration counts as unchanging memory only when its initial value is a
      // constant.
      if (tcommon(base)->readonly && initial && tcommon(initial)->constant)
        SET_RTX_FLAG(ref, MEM_READONLY_P, true);
    }
    if (tcommon(t)->readonly && !tree_is_decl(t)) SET_RTX_FLAG(ref, MEM_READONLY_P, true);

    tree expr = nullptr;
    rtx offset = nullptr;
    if (tree_is_decl(t)) {
      expr = t;
      // A declaration is its own expression at offset 0. Its declared size and alignment replace
      // what the type gave, even if the alignment is lower.
      offset = get_const_int(0);
      if (tree_code_has_part(tree_code_of(t), kDeclPartCommon)) {
        tree_decl_common* d = tree_as<tree_decl_common>(t);
        if (hostConstant(d->size_unit)) a.size = get_const_int(tree_low_cst(d->size_unit, false));
        a.align = d->align;
      }
    } else if (tree_code_class_of(tree_code_of(t)) == tree_code_class::constant) {
      uint32_t align = typeAlign(type);
      // String constants count as aligned to at least 32 bits.
      if (tree_code_of(t) == tree_code::string_cst && align < 32) align = 32;
      if (align > a.align) a.align = align;
    } else if (isRef(t, tree_code::component_ref)) {
      tree field = tree_operand(t, 1);
      // For a field_decl this flag bit is read as the mark of a bit-field, which has no byte
      // offset to record.
      const bool bitField = field && tree_code_of(field) == tree_code::field_decl &&
                            (tree_as<tree_decl_common>(field)->flags2 & kDeclExternal);
      if (!bitField) {
        expr = t;
        offset = get_const_int(0);
      }
    } else if (isRef(t, tree_code::array_ref) || isRef(t, tree_code::array_range_ref)) {
      tree base2 = nullptr;
      int64_t bytes = 0;
      // With constant indices the reference is recorded as the declaration plus a byte offset, so
      // different elements of one array can be told apart.
      if (constantArrayOffset(t, &base2, &bytes) && base2 && tree_is_decl(base2)) {
        expr = base2;
        offset = get_const_int(bytes);
        uint32_t align = tree_code_has_part(tree_code_of(base2), kDeclPartCommon)
                             ? tree_as<tree_decl_common>(base2)->align
                             : 8;
        // The element's alignment is limited by its offset: at byte 48 it is at most 128 bits,
        // even if the declaration has 256. Offset 0 keeps the declaration's alignment.
        if (bytes && lowBitBits(bytes) < align) align = static_cast<uint32_t>(lowBitBits(bytes));
        a.align = align;
      } else if (base2 && isRef(base2, tree_code::component_ref)) {
        // The array is a member of something larger, so the offset counts from the component, and
        // the alignment found so far stays.
        expr = base2;
        offset = get_const_int(bytes);
      } else {
        // With a varying index the reference itself is kept and the offset stays unknown.
        expr = t;
      }
    } else if (isRef(t, tree_code::vector_ref) || isRef(t, tree_code::matrix_ref)) {
      // A vector's components and a matrix's columns keep the reference, so
      // the variable the memory belongs to is known (the unit dump names it).
      expr = t;
    } else if (isRef(t, tree_code::indirect_ref) && current_compiler_proper_state() &&
               current_compiler_proper_state()->options.words.flag_argument_noalias >= 2 &&
               isRef(tree_operand(t, 0), tree_code::parm_decl)) {
      expr = t;
    }
    if (bitpos) {
      // The memory begins bitpos bits ahead of what t describes, so the offset goes back and the
      // size grows: with bitpos 32, offset 0 and size 4 become -4 and 8.
      if (offset) offset = get_const_int(INTVAL(offset) - bitpos / 8);
      if (a.size) a.size = get_const_int(INTVAL(a.size) + bitpos / 8);
    }
    // An aligned indirection may access other bytes than the expression names, so expression and
    // offset are dropped.
    if (isRef(t, tree_code::align_indirect_ref)) {
      expr = nullptr;
      offset = nullptr;
    }
    a.expr = expr;
    a.offset = offset;
  }
  setAttrs(ref, a);
  // A part of an object that got neither mark above is recorded as lying within an aggregate.
  if (!RTX_FLAG(ref, MEM_IN_STRUCT_P) && !RTX_FLAG(ref, MEM_SCALAR_P) &&
      (isRef(t, tree_code::component_ref) || isRef(t, tree_code::bit_field_ref) ||
       isRef(t, tree_code::array_ref) || isRef(t, tree_code::array_range_ref)))
    SET_RTX_FLAG(ref, MEM_IN_STRUCT_P, true);
}

void set_mem_attrs_for_ref(rtx mem, tree t, int32_t objectp) { set_mem_attributes_minus_bitpos(mem, t, objectp, 0); }

// ---- Per compile.

void init_emit_tables_once(int32_t) {
  compiler_rtl_band& b = band();
  // The tables come first, because the constants made further down are looked up in them.
  b.constIntTable = newTable(constIntHash, constIntEq);
  b.constDoubleTable = newTable(constDoubleHash, constDoubleEq);
  b.memAttrsTable = newTable(memAttrsHash, memAttrsEq);
  b.regAttrsTable = newTable(regAttrsHash, regAttrsEq);
  b.byteMode = b.wordMode = b.pointerMode = VOIDmode;
  for (int m = 0; m < NUM_MACHINE_MODES; ++m) {
    const auto mode = static_cast<machine_mode>(m);
    if (GET_MODE_CLASS(mode) != MODE_INT) continue;
    // The first integer mode of the right width wins. Word and pointer are both 32 bits wide and
    // so get the same mode.
    if (b.byteMode == VOIDmode && GET_MODE_PRECISION(mode) == 8) b.byteMode = mode;
    if (b.wordMode == VOIDmode && GET_MODE_PRECISION(mode) == 32) b.wordMode = mode;
    if (b.pointerMode == VOIDmode && GET_MODE_PRECISION(mode) == 32) b.pointerMode = mode;
  }
  // These objects are made directly and not entered in constIntTable; get_const_int looks in the
  // array first, so there is still one object per value.
  for (int v = -64; v <= 64; ++v) b.smallInts[v + 64] = new_rtx_w(CONST_INT, VOIDmode, v);
  b.constTrue = b.smallInts[64 + 1];
  // The real constants, built without a mode (no float mode is 8 bytes).
  real_value_from_integer(&b.realZero, VOIDmode, 0, 0, false);
  real_value_from_integer(&b.realOne, VOIDmode, 1, 0, false);
  real_value_from_integer(&b.realTwo, VOIDmode, 2, 0, false);
  b.realMinusOne = b.realOne;
  b.realMinusOne.sign = 1;
  b.realHalf = b.realOne;
  // Lowering the binary exponent by one halves the value, so one half is made from 1 without a
  // division.
  b.realHalf.exponent = b.realOne.exponent - 1;
  const real_number* reals[3] = {&b.realZero, &b.realOne, &b.realTwo};
  for (int k = 0; k < kRtlSmallConstants; ++k) {
    rtx ci = b.smallInts[64 + k];
    b.smallConstants[k][VOIDmode] = ci;
    // Integer constants carry no mode, so one object serves all the integer modes.
    for (machine_mode m : {QImode, HImode, SImode, STmode, DImode, TImode})
      b.smallConstants[k][m] = ci;
    for (machine_mode m : {SFmode, DFmode}) b.smallConstants[k][m] = make_const_double_real(m, reals[k]);
  }
  // The vectors use the scalar entries above and must come after them. Only 0 and 1 are made; the
  // entries for 2 in the vector modes stay null.
  for (int k = 0; k < 2; ++k)
    for (machine_mode m : {V2SImode, V3SImode, V4SImode, V2SFmode, V3SFmode, V4SFmode})
      b.smallConstants[k][m] = gen_const_vector(m, k);
  b.smallConstants[0][CCmode] = b.smallInts[64];
  b.smallConstants[0][BImode] = b.smallInts[64];
  b.smallConstants[1][BImode] = b.smallInts[65];
}

void init_emit_fixed_regs() {
  compiler_rtl_band& b = band();
  // Register attributes start out empty, along with the new registers.
  if (b.regAttrsTable) htab_empty(b.regAttrsTable);
  init_register_mode_tables();
  b.pc = new_rtx_bare(PC, VOIDmode);
  b.cc0 = new_rtx_bare(CC0, VOIDmode);
  b.stackPointer = make_raw_reg(SImode, kStackPointerRegnum);
  b.framePointer = make_raw_reg(SImode, kFramePointerRegnum);
  // The frame pointer and the hard frame pointer have the same number but are two objects, so code
  // that compares addresses can tell them apart.
  b.hardFramePointer = make_raw_reg(SImode, kFramePointerRegnum);
  b.argPointer = make_raw_reg(SImode, kArgPointerRegnum);
  for (uint32_t i = 0; i < kRtlVirtualRegisters; ++i)
    b.virtualRegs[i] = make_raw_reg(SImode, kFirstVirtualRegister + i);
  for (uint32_t r = 0; r <= kLastHardRegister; ++r)
    b.hardRegs[r] = make_raw_reg(hard_reg_natural_mode(r), r);
  // This has the argument pointer's number but is an object of its own, which is how
  // mem_add_variable_offset recognises addresses built on it.
  b.addressBase = make_raw_reg(SImode, kArgPointerRegnum);
}

void release_emit_constants() {
  compiler_rtl_band* bp = rtl_band();
  if (!bp) return;
  compiler_rtl_band& b = *bp;
  if (b.regAttrsTable) htab_empty(b.regAttrsTable);
  clear_register_mode_tables();
  rtx* owned[] = {&b.pc, &b.cc0, &b.stackPointer, &b.framePointer, &b.hardFramePointer,
                  &b.argPointer, &b.addressBase};
  // Each of these objects was made separately, so none is released twice here; clearing the
  // pointers makes a second call harmless.
  for (rtx* p : owned) {
    if (*p) rtx_release(*p);
    *p = nullptr;
  }
  for (rtx& r : b.virtualRegs) {
    if (r) rtx_release(r);
    r = nullptr;
  }
  for (rtx& r : b.hardRegs) {
    if (r) rtx_release(r);
    r = nullptr;
  }
  // Label numbers start over from 1 for the next use of the state.
  b.nextLabelNumber = 1;
}

void reset_emit_tables() {
  compiler_rtl_band* bp = rtl_band();
  if (!bp) return;
  compiler_rtl_band& b = *bp;
  // Clearing the pointers matters: get_const_int and the other lookups test them and then do
  // without sharing instead of using a deleted table.
  for (htab** t : {&b.constIntTable, &b.constDoubleTable, &b.memAttrsTable, &b.regAttrsTable}) {
    if (*t) htab_delete(*t);
    *t = nullptr;
  }
  b.byteMode = b.wordMode = b.pointerMode = VOIDmode;
  // The arrays are only cleared here; the objects they pointed to are not released one by one.
  std::memset(b.smallInts, 0, sizeof b.smallInts);
  std::memset(b.smallConstants, 0, sizeof b.smallConstants);
  b.constTrue = nullptr;
  b.realZero = b.realOne = b.realTwo = b.realMinusOne = b.realHalf = real_number{};
  // Only the spare entries are freed. The next link must be read before the entry goes.
  while (insn_sequence_entry* e = b.spareSequences) {
    b.spareSequences = e->next;
    gc_free_object(e);
  }
  // The function's tables go with the compile.
  compiler_xfree(b.regPointerAlign);
  b.regPointerAlign = nullptr;
  b.regTable = nullptr;
  b.regTableCapacity = 0;
  b.firstInsn = b.lastInsn = nullptr;
  b.sequenceStack = nullptr;
}

// ---- The insn chain.

namespace {

rtx newInsnOf(rtx_code code, rtx pattern) {
  rtx insn = new_rtx_of_code(code);
  if (!insn) return nullptr;
  // The fields are cleared over the full length given for the code, so links, notes and location
  // start empty. This has to come before the fields below are set.
  std::memset(insn->fld, 0, rtx_code_table[code].length * sizeof(rtunion));
  INSN_UID(insn) = band().nextInsnId++;
  PATTERN(insn) = pattern;
  // The value -1 says that the insn has not been matched to a machine pattern yet.
  INSN_CODE(insn) = -1;
  return insn;
}

// The chain (current or saved) whose last (or first) insn is `anchor`.
rtx* chainEndOf(rtx anchor, bool last) {
  compiler_rtl_band& b = band();
  // Returns the address of the end pointer so that the caller can move it. Saved chains are
  // searched too, as an insn may be added to an outer sequence while an inner one is open.
  if ((last ? b.lastInsn : b.firstInsn) == anchor) return last ? &b.lastInsn : &b.firstInsn;
  for (insn_sequence_entry* e = b.sequenceStack; e; e = e->next)
    if ((last ? e->last : e->first) == anchor) return last ? &e->last : &e->first;
  return nullptr;
}

bool anchorUsable(rtx anchor, const char* fn) {
  // The anchor checks run only when the compile optimises.
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st || !st->options.words.optimize) return true;
  if (!is_insn_level(anchor)) {
    (void)RTX_FLAG(anchor, INSN_DELETED_P);  // the flag check reports it
    return false;
  }
  if (RTX_FLAG(anchor, INSN_DELETED_P)) {
    EMIT_FAIL(fn);
    return false;
  }
  return true;
}

// The last element of an insn whose pattern is a sequence, else the insn.
rtx sequenceEnd(rtx x, bool last) {
  // A sequence holds insns with links of their own, whose outer ends must follow when the
  // neighbours change. For an insn without a sequence the result is null, and the callers then
  // have nothing more to update.
  if (x && (x->code == INSN || x->code == JUMP_INSN || x->code == CALL_INSN) && PATTERN(x) &&
      PATTERN(x)->code == SEQUENCE && XVEC(PATTERN(x), 0) && XVECLEN(PATTERN(x), 0) > 0)
    return XVECEXP(PATTERN(x), 0, last ? XVECLEN(PATTERN(x), 0) - 1 : 0);
  return nullptr;
}

// Links a made pattern (or a ready list of insn-level objects) at the end.
rtx emitAtEnd(rtx x, rtx (*make)(rtx)) {
  // With nothing to emit, the present last insn is the answer.
  if (!x) return band().lastInsn;
  if (is_insn_level(x)) {
    rtx last = x;
    for (rtx insn = x; insn;) {
      // The next link is read first, because append_insn clears it.
      rtx next = NEXT_INSN(insn);
      append_insn(insn);
      last = insn;
      insn = next;
    }
    return last;
  }
  rtx insn = make(x);
  if (insn) append_insn(insn);
  return insn;
}

rtx emitBefore(rtx x, rtx anchor, rtx (*make)(rtx), const char* fn) {
  if (!anchor) {
    EMIT_FAIL(fn);
    return nullptr;
  }
  if (!x) return anchor;
  if (is_insn_level(x)) {
    rtx last = x;
    for (rtx insn = x; insn;) {
      rtx next = NEXT_INSN(insn);
      // Every insn goes directly before the same anchor, so the list keeps its order. Its next
      // link has to be saved beforehand, since the insertion overwrites it.
      add_insn_before(insn, anchor);
      last = insn;
      insn = next;
    }
    return last;
  }
  rtx insn = make(x);
  if (insn) add_insn_before(insn, anchor);
  return insn;
}

rtx emitAfter(rtx x, rtx anchor, rtx (*make)(rtx), const char* fn) {
  if (!anchor) {
    EMIT_FAIL(fn);
    return nullptr;
  }
  // An empty pattern returns the anchor, so a caller can go on inserting after the result.
  if (!x) return anchor;
  rtx insn = is_insn_level(x) ? x : make(x);
  if (insn) add_insn_after(insn, anchor);
  return insn;
}

}  // namespace

rtx fetch_first_insn() { return band().firstInsn; }
rtx fetch_last_insn() { return band().lastInsn; }

void truncate_insn_chain_after(rtx insn) {
  compiler_rtl_band& b = band();
  if (!insn) {
    // Null stands for a point before the first insn, so the whole chain is dropped. The insns cut
    // off are not freed in either case.
    b.firstInsn = b.lastInsn = nullptr;
    return;
  }
  NEXT_INSN(insn) = nullptr;
  b.lastInsn = insn;
}

rtx next_insn_skipping_notes(rtx insn) {
  for (insn = insn ? NEXT_INSN(insn) : nullptr; insn && insn->code == NOTE; insn = NEXT_INSN(insn)) {
  }
  return insn;
}

rtx prev_insn_skipping_notes(rtx insn) {
  for (insn = insn ? PREV_INSN(insn) : nullptr; insn && insn->code == NOTE; insn = PREV_INSN(insn)) {
  }
  return insn;
}

bool is_active_insn(const_rtx insn) {
  // Labels, barriers and notes are not active, as they execute nothing.
  return insn && (insn->code == INSN || insn->code == JUMP_INSN || insn->code == CALL_INSN);
}

rtx next_active_insn_after(rtx insn) {
  if (!insn) return nullptr;
  for (insn = NEXT_INSN(insn); insn && !is_active_insn(insn); insn = NEXT_INSN(insn)) {
  }
  return insn;
}

rtx find_last_call_insn() {
  rtx insn = band().lastInsn;
  while (insn && insn->code != CALL_INSN) insn = PREV_INSN(insn);
  return insn;
}

rtx new_raw_insn(rtx pattern) { return newInsnOf(INSN, pattern); }
rtx new_raw_jump_insn(rtx pattern) { return newInsnOf(JUMP_INSN, pattern); }
rtx new_raw_call_insn(rtx pattern) { return newInsnOf(CALL_INSN, pattern); }

rtx new_code_label() {
  // The new label has insn number 0, which marks it as not yet placed; emit_label_at_end gives it
  // a number when it enters the chain.
  return new_rtx_iuuB00is(CODE_LABEL, VOIDmode, 0, nullptr, nullptr, nullptr,
                          band().nextLabelNumber++, nullptr);
}

void append_insn(rtx insn) {
  compiler_rtl_band& b = band();
  PREV_INSN(insn) = b.lastInsn;
  NEXT_INSN(insn) = nullptr;
  // In an empty chain the insn becomes the first as well as the last.
  if (b.lastInsn)
    NEXT_INSN(b.lastInsn) = insn;
  else
    b.firstInsn = insn;
  b.lastInsn = insn;
}

void add_insn_after(rtx insn, rtx anchor) {
  if (!anchorUsable(anchor, "add_insn_after")) return;
  rtx next = NEXT_INSN(anchor);
  NEXT_INSN(insn) = next;
  PREV_INSN(insn) = anchor;
  if (next) {
    PREV_INSN(next) = insn;
    if (rtx first = sequenceEnd(next, false)) PREV_INSN(first) = insn;
  } else {
    // The anchor is the last of its chain, so that chain's end pointer has to move; it may belong
    // to a saved sequence. An anchor that ends no known chain is reported.
    rtx* end = chainEndOf(anchor, true);
    if (!end) {
      EMIT_FAIL("add_insn_after");
      return;
    }
    *end = insn;
  }
  // If the anchor wraps a sequence, its last inner insn must point to the new one too, or a walk
  // through the inner links would skip it.
  if (rtx last = sequenceEnd(anchor, true)) NEXT_INSN(last) = insn;
  NEXT_INSN(anchor) = insn;
}

void add_insn_before(rtx insn, rtx anchor) {
  if (!anchorUsable(anchor, "add_insn_before")) return;
  rtx prev = PREV_INSN(anchor);
  PREV_INSN(insn) = prev;
  NEXT_INSN(insn) = anchor;
  if (prev) {
    NEXT_INSN(prev) = insn;
    if (rtx last = sequenceEnd(prev, true)) NEXT_INSN(last) = insn;
  } else {
    // The mirror case: the anchor is the first of its chain, and the chain's start pointer has to
    // move.
    rtx* end = chainEndOf(anchor, false);
    if (!end) {
      EMIT_FAIL("add_insn_before");
      return;
    }
    *end = insn;
  }
  if (rtx first = sequenceEnd(anchor, false)) PREV_INSN(first) = insn;
  PREV_INSN(anchor) = insn;
}

rtx emit_insn_at_end(rtx pattern) { return emitAtEnd(pattern, new_raw_insn); }
rtx emit_jump_insn_at_end(rtx pattern) { return emitAtEnd(pattern, new_raw_jump_insn); }
rtx emit_call_insn_at_end(rtx pattern) { return emitAtEnd(pattern, new_raw_call_insn); }

rtx emit_label_at_end(rtx label) {
  // A label is placed only once: a number other than 0 means it is in a chain already, and the
  // call changes nothing. Numbers start at 1, so 0 is never a real one.
  if (INSN_UID(label) == 0) {
    INSN_UID(label) = band().nextInsnId++;
    append_insn(label);
  }
  return label;
}

rtx emit_barrier_at_end() {
  rtx barrier = new_rtx_of_code(BARRIER);
  if (!barrier) return nullptr;
  // The fields are cleared before the number is set and the links are written.
  std::memset(barrier->fld, 0, 8 * sizeof(rtunion));
  INSN_UID(barrier) = band().nextInsnId++;
  append_insn(barrier);
  return barrier;
}

rtx emit_note_at_end(int32_t kind) {
  rtx note = new_rtx_of_code(NOTE);
  if (!note) return nullptr;
  std::memset(note->fld, 0, 7 * sizeof(rtunion));
  INSN_UID(note) = band().nextInsnId++;
  NOTE_KIND(note) = kind;
  append_insn(note);
  return note;
}

rtx emit_clobber_insn(rtx x) {
  if (x->code == CONCAT) {
    // A pair is clobbered half by half, and the insn for the second half is returned.
    emit_clobber_insn(XEXP(x, 0));
    return emit_clobber_insn(XEXP(x, 1));
  }
  return emit_insn_at_end(new_rtx_e(CLOBBER, VOIDmode, x));
}

namespace {

// 0: an insn, 1: a jump insn, 2: a call insn; -1: undecided.
int kindOfSet(const_rtx x) {
  if (x->code == CALL) return 2;
  if (x->code != SET) return -1;
  const_rtx dest = x->fld[0].rt_rtx, src = x->fld[1].rt_rtx;
  // Writing the program counter is a jump, and this is tested ahead of the call in the source.
  if (dest && dest->code == PC) return 1;
  if (src && src->code == CALL) return 2;
  return -1;
}

}  // namespace

rtx emit_by_kind(rtx x) {
  int kind = 0;
  switch (x->code) {
    case CODE_LABEL:
      return emit_label_at_end(x);
    case CALL:
      kind = 2;
      break;
    case SET:
    case RETURN:
      kind = x->code == RETURN ? 1 : kindOfSet(x) < 0 ? 0 : kindOfSet(x);
      break;
    case PARALLEL:
      if (XVEC(x, 0))
        for (int i = XVECLEN(x, 0) - 1; i >= 0; --i)
          if (rtx e = XVECEXP(x, 0, i); e && kindOfSet(e) >= 0) {
            kind = kindOfSet(e);
            break;
          }
      break;
    default:
      break;
  }
  if (kind == 1) return emit_jump_insn_at_end(x);
  if (kind == 2) return emit_call_insn_at_end(x);
  return emit_insn_at_end(x);
}

rtx emit_insn_before_noloc(rtx pattern, rtx anchor) {
  return emitBefore(pattern, anchor, new_raw_insn, "emit_insn_before_noloc");
}
rtx emit_jump_insn_before_noloc(rtx pattern, rtx anchor) {
  return emitBefore(pattern, anchor, new_raw_jump_insn, "emit_jump_insn_before_noloc");
}
rtx emit_call_insn_before_noloc(rtx pattern, rtx anchor) {
  return emitBefore(pattern, anchor, new_raw_call_insn, "emit_call_insn_before_noloc");
}
rtx emit_insn_after_noloc(rtx pattern, rtx anchor) {
  return emitAfter(pattern, anchor, new_raw_insn, "emit_insn_after_noloc");
}
rtx emit_jump_insn_after_noloc(rtx pattern, rtx anchor) {
  return emitAfter(pattern, anchor, new_raw_jump_insn, "emit_jump_insn_after_noloc");
}
rtx emit_call_insn_after_noloc(rtx pattern, rtx anchor) {
  return emitAfter(pattern, anchor, new_raw_call_insn, "emit_call_insn_after_noloc");
}

namespace {

void giveLocation(rtx from, rtx to, int32_t location) {
  for (rtx insn = from; insn; insn = NEXT_INSN(insn)) {
    // Only insns without a location get one, so those that brought their own keep it. The walk
    // includes the insn given as its end.
    if (is_active_insn(insn) && INSN_LOCATOR(insn) == 0) INSN_LOCATOR(insn) = location;
    if (insn == to) break;
  }
}

}  // namespace

rtx emit_before_insn_keep_loc(rtx pattern, rtx anchor) {
  // Labels, notes and barriers have no location to pass on, so the plain insertion is used.
  if (!anchor || !is_active_insn(anchor)) return emit_insn_before_noloc(pattern, anchor);
  // This must be read before the insertion, which changes the anchor's previous link; it marks
  // where the walk back over the new insns stops.
  rtx before = PREV_INSN(anchor);
  rtx last = emit_insn_before_noloc(pattern, anchor);
  // The new insns stand between the anchor's old previous insn and it.
  for (rtx insn = last; last != anchor && insn && insn != before; insn = PREV_INSN(insn))
    if (is_active_insn(insn) && INSN_LOCATOR(insn) == 0) INSN_LOCATOR(insn) = INSN_LOCATOR(anchor);
  return last;
}

rtx emit_after_insn_keep_loc(rtx pattern, rtx anchor) {
  if (!anchor || !is_active_insn(anchor)) return emit_insn_after_noloc(pattern, anchor);
  rtx last = emit_insn_after_noloc(pattern, anchor);
  // When nothing was inserted, the result is the anchor itself and no location is given out.
  if (last && last != anchor) giveLocation(NEXT_INSN(anchor), last, INSN_LOCATOR(anchor));
  return last;
}

void reset_last_insn_location() {
  rtx last = band().lastInsn;
  if (last && is_active_insn(last)) INSN_LOCATOR(last) = 0;
}

// ---- Sequences.

void begin_insn_sequence() {
  compiler_rtl_band& b = band();
  insn_sequence_entry* e = b.spareSequences;
  // Entries of finished sequences are used again before new ones are allocated.
  if (e) {
    b.spareSequences = e->next;
  } else {
    e = static_cast<insn_sequence_entry*>(gc_alloc_object(sizeof *e));
    if (!e) return;
  }
  // The current chain is put on the stack and an empty one begins. Each call needs a matching
  // finish_insn_sequence to bring the saved chain back.
  e->first = b.firstInsn;
  e->last = b.lastInsn;
  e->next = b.sequenceStack;
  b.sequenceStack = e;
  b.firstInsn = b.lastInsn = nullptr;
}

void finish_insn_sequence() {
  compiler_rtl_band& b = band();
  insn_sequence_entry* e = b.sequenceStack;
  if (!e) return;
  // The chain being built is dropped in favour of the saved one, so a caller that wants its insns
  // must read fetch_first_insn before this call.
  b.firstInsn = e->first;
  b.lastInsn = e->last;
  b.sequenceStack = e->next;
  *e = insn_sequence_entry{};
  // The emptied entry joins the spare list for the next begin_insn_sequence, so it holds no
  // pointers to old insns meanwhile.
  e->next = b.spareSequences;
  b.spareSequences = e;
}

bool inside_insn_sequence() { return band().sequenceStack != nullptr; }

// ---- Notes.

rtx set_unique_reg_note(rtx insn, reg_note kind, rtx datum) {
  rtx note = find_reg_note(insn, kind, nullptr);
  // These notes state the value of the insn's one result, so with two or more sets there would be
  // no telling which is meant, and none is attached.
  if (kind == REG_EQUIV || kind == REG_EQUAL) {
    rtx pattern = PATTERN(insn);
    if (pattern && pattern->code == PARALLEL && XVEC(pattern, 0)) {
      int sets = 0;
      for (int i = 0; i < XVECLEN(pattern, 0); ++i)
        if (XVECEXP(pattern, 0, i) && XVECEXP(pattern, 0, i)->code == SET) ++sets;
      if (sets >= 2) {
        if (note) EMIT_FAIL("set_unique_reg_note");
        return nullptr;
      }
    }
    if (datum && datum->code == ASM_OPERANDS) return nullptr;
  }
  // An existing note of this kind is rewritten, which keeps it unique.
  if (note) {
    XEXP(note, 0) = datum;
    return note;
  }
  attach_reg_note(insn, kind, datum);
  // This relies on attach_reg_note having put the new note at the head of the list.
  return REG_NOTES(insn);
}

void add_function_usage_to(rtx call_insn, rtx usage) {
  if (!call_insn || call_insn->code != CALL_INSN) {
    EMIT_FAIL("add_function_usage_to");
    return;
  }
  // The pointer walks to the link that ends the list, so an empty list and a filled one are
  // handled alike and the existing entries keep their place.
  rtx* tail = &CALL_INSN_FUNCTION_USAGE(call_insn);
  while (*tail) tail = &XEXP(*tail, 1);
  *tail = usage;
}

void turn_insn_into_note(rtx insn) {
  // The insn is changed in place, so the links of its neighbours stay valid. Its old contents are
  // cleared before the note kind is written.
  insn->code = NOTE;
  insn->fld[3].rt_ptr = nullptr;
  insn->fld[4].rt_wint = 0;
  insn->fld[5].rt_wint = 0;
  NOTE_KIND(insn) = NOTE_INSN_DELETED;
}

// ---- Per function.

void init_emit() {
  compiler_rtl_band& b = band();
  b.firstInsn = b.lastInsn = nullptr;
  b.sequenceStack = nullptr;
  // Numbering starts at 1 because 0 marks a label that has not been placed.
  b.nextInsnId = 1;
  // Should this fail, the table stays null, and gen_reg_rtx tries again on its first use.
  makeRegisterTables(b);
}
