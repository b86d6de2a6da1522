// RTL objects: allocation, the per-format constructors, the deep copy with
// its sharing rules, structural equality and the flag checks.
#include <cstring>
#include <initializer_list>

#include "fe/rtl.h"

namespace {

// These six codes are the ones that may carry INSN_DELETED_P. The table entry spells them out by
// index because an array does not convert to an initializer_list, so a seventh code here would
// also have to be added there.
constexpr rtx_code kInsnLike[] = {INSN, JUMP_INSN, CALL_INSN, BARRIER, CODE_LABEL, NOTE};

// Builds a one-bit entry: bit 3 gives mask 0x08. The loop both stores the codes and counts them,
// so codeCount matches the list, and the codes array must have room for the longest list passed.
constexpr rtx_flag_info flag(const char* name, int bit, std::initializer_list<rtx_code> codes) {
  rtx_flag_info f{name, uint8_t(1u << bit), 0, {}};
  for (rtx_code c : codes) f.codes[f.codeCount++] = c;
  return f;
}

}  // namespace

// Indexed by the numeric value of rtx_flag, so entries must stay in the order of that enum. One
// bit serves several flags: bit 3 is MEM_VOLATILE_P on a MEM but REG_USERVAR_P on a REG, and only
// the code list tells them apart. The last two entries are written out by hand because their masks
// cover two bits, which flag() cannot produce.
const rtx_flag_info rtx_flag_table[static_cast<int>(rtx_flag::count)] = {
    flag("MEM_KEEP_ALIAS_SET_P", 0, {MEM}),
    flag("SIBLING_CALL_P", 0, {CALL_INSN}),
    flag("MEM_NOTRAP_P", 1, {MEM}),
    flag("CONST_OR_PURE_CALL_P", 1, {CALL_INSN}),
    flag("MEM_READONLY_P", 2, {MEM}),
    flag("RTL_CONST_CALL_P", 2, {CALL_INSN}),
    flag("CONSTANT_POOL_ADDRESS_P", 2, {SYMBOL_REF}),
    flag("MEM_VOLATILE_P", 3, {MEM, ASM_INPUT, ASM_OPERANDS}),
    flag("REG_USERVAR_P", 3, {REG}),
    flag("INSN_DELETED_P", 3,
         {kInsnLike[0], kInsnLike[1], kInsnLike[2], kInsnLike[3], kInsnLike[4], kInsnLike[5]}),
    flag("MEM_IN_STRUCT_P", 4, {MEM}),
    flag("LABEL_PRESERVE_P", 4, {CODE_LABEL, NOTE}),
    flag("SUBREG_PROMOTED", 4, {SUBREG}),
    flag("MEM_POINTER", 6, {MEM}),
    flag("REG_POINTER", 6, {REG}),
    flag("RTX_FRAME_RELATED_P", 6, {INSN, JUMP_INSN, CALL_INSN, BARRIER, SET}),
    flag("MEM_SCALAR_P", 7, {MEM}),
    flag("RTL_PURE_CALL_P", 7, {CALL_INSN}),
    flag("SYMBOL_REF_WEAK", 7, {SYMBOL_REF}),
    {"LABEL_KIND", 0x03, 1, {CODE_LABEL}},
    {"SUBREG_PROMOTED_UNSIGNED_P", 0x0c, 1, {SUBREG}},
};

// The array has a fixed REG_NOTE_MAX entries. Too many names would fail to compile, but too few
// would compile and leave null pointers at the end, so a new note kind needs its name added here
// at the matching position.
const char* const reg_note_name[REG_NOTE_MAX] = {
    "REG_DEP_TRUE",       "REG_DEAD",          "REG_INC",
    "REG_EQUIV",          "REG_EQUAL",         "REG_NONNEG",
    "REG_UNUSED",         "REG_CC_SETTER",     "REG_CC_USER",
    "REG_LABEL_TARGET",   "REG_LABEL_OPERAND", "REG_DEP_OUTPUT",
    "REG_DEP_ANTI",       "REG_BR_PROB",       "REG_VALUE_PROFILE",
    "REG_NOALIAS",        "REG_BR_PRED",       "REG_FRAME_RELATED_EXPR",
    "REG_EH_CONTEXT",     "REG_EH_REGION",     "REG_SAVE_NOTE",
    "REG_NORETURN",       "REG_NON_LOCAL_GOTO", "REG_CROSSING_JUMP",
    "REG_SETJMP",
};

const char* const note_insn_name[NOTE_INSN_MAX] = {
    "NOTE_INSN_DELETED",       "NOTE_INSN_DELETED_LABEL", "NOTE_INSN_BLOCK_BEG",
    "NOTE_INSN_BLOCK_END",     "NOTE_INSN_FUNCTION_BEG",  "NOTE_INSN_PROLOGUE_END",
    "NOTE_INSN_EPILOGUE_BEG",  "NOTE_INSN_EH_REGION_BEG", "NOTE_INSN_EH_REGION_END",
    "NOTE_INSN_VAR_LOCATION",  "NOTE_INSN_BASIC_BLOCK",   "NOTE_INSN_SWITCH_TEXT_SECTIONS",
};

// Reads x->code for the message, so x must not be null. The file, line and function are those
// handed in by the accessor's caller, not this one's.
void rtl_flag_check_failed(const char* name, const_rtx x, const char* file, int line,
                           const char* function) {
  internal_error("RTL flag check: %s used with unexpected rtx code '%s' in %s, at %s:%d", name,
                 GET_RTX_NAME(x->code), function, get_trimmed_file_name(file), line);
}

// The two kind bits are stored swapped: bit 0 of flags is the high bit of the kind and bit 1 the
// low bit. Flags ending in binary 01 therefore read as kind 2. A failed check gives 0, which is
// also a valid kind.
int label_kind_get(const_rtx x, const char* file, int line, const char* fn) {
  if (!rtx_flag_checked(x, rtx_flag::LABEL_KIND, file, line, fn)) return 0;
  return ((x->flags & 1) << 1) | ((x->flags >> 1) & 1);
}

void label_kind_set(rtx x, int kind, const char* file, int line, const char* fn) {
  if (!rtx_flag_checked(x, rtx_flag::LABEL_KIND, file, line, fn)) return;
  // Mirrors the swap in label_kind_get: kind 2 stores 1 and kind 1 stores 2. Only the low two bits
  // of kind are kept, and the other six flag bits are left alone.
  x->flags = uint8_t((x->flags & ~3u) | ((kind >> 1) & 1) | ((kind & 1) << 1));
}

// A three-way value in two bits: bit 3 set means -1 and takes precedence, otherwise bit 2 gives 1
// or 0.
int subreg_promoted_unsigned_get(const_rtx x, const char* file, int line, const char* fn) {
  if (!rtx_flag_checked(x, rtx_flag::SUBREG_PROMOTED_UNSIGNED_P, file, line, fn)) return 0;
  if (x->flags & 8) return -1;
  return (x->flags >> 2) & 1;
}

void subreg_promoted_unsigned_set(rtx x, int value, const char* file, int line, const char* fn) {
  if (!rtx_flag_checked(x, rtx_flag::SUBREG_PROMOTED_UNSIGNED_P, file, line, fn)) return;
  // Both bits are cleared first so that an old -1 cannot survive next to a new 1, since the getter
  // tests bit 3 first. Positive values collapse: storing 5 reads back as 1.
  uint8_t f = uint8_t(x->flags & ~0x0cu);
  if (value < 0)
    f |= 8;
  else if (value)
    f |= 4;
  x->flags = f;
}

// ---- Allocation.

rtx new_rtx_of_code(rtx_code code) {
  auto* x = static_cast<rtx>(gc_alloc_object(rtx_code_table[code].size));
  if (!x) return nullptr;  // outside a compile only
  std::memset(x, 0, sizeof(rtx_def));
  x->code = code;
  return x;
}

uint32_t rtx_size_of(const_rtx x) {
  uint32_t size = rtx_code_table[x->code].size;
  // The 16 extra bytes exist only if the record was allocated with them; new_rtx_of_code does not
  // add them. Setting kSymbolFlagHasBlockInfo on a plain symbol would make duplicate_rtx_record
  // read past its end.
  if (x->code == SYMBOL_REF && (x->fld[1].rt_int & kSymbolFlagHasBlockInfo)) size += 16;
  return size;
}

// A negative count is treated as 0 and still yields a vector, one with no elements. Elements start
// out null, so a partly filled vector can be walked.
rtx_vector alloc_rtx_vector(int32_t n) {
  if (n < 0) n = 0;
  auto* v = static_cast<rtx_vector>(
      gc_alloc_object(sizeof(rtx_vector_def) + sizeof(rtx) * static_cast<size_t>(n)));
  if (!v) return nullptr;
  v->num_elem = n;
  v->pad = 0;
  if (n) std::memset(v->elem, 0, sizeof(rtx) * static_cast<size_t>(n));
  return v;
}

// Gives back this one record; operands and vectors it points to are not visited.
void rtx_release(rtx x) { gc_free_object(x); }

// A shallow copy: operand pointers, vectors, flags and marks are the same as in x. copy_rtx
// replaces what must not be shared afterwards.
rtx duplicate_rtx_record(const_rtx x) {
  const uint32_t size = rtx_size_of(x);
  auto* copy = static_cast<rtx>(gc_alloc_object(size));
  if (!copy) return nullptr;
  std::memcpy(copy, x, size);
  return copy;
}

// ---- Constructors.

namespace {

// Common start of the constructors. They then write slots without looking at the code's format, so
// the caller must pick a code whose record has the slots that the constructor fills.
rtx make(rtx_code code, machine_mode mode) {
  rtx x = new_rtx_of_code(code);
  if (x) x->mode = mode;
  return x;
}

}  // namespace

// Passes a failed allocation on as a null result before any slot is written.
#define QM_RTX_OR_NULL(x) \
  if (!(x)) return nullptr

rtx new_rtx_ee(rtx_code code, machine_mode mode, rtx a, rtx b) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  x->fld[0].rt_rtx = a;
  x->fld[1].rt_rtx = b;
  return x;
}

rtx new_rtx_ue(rtx_code code, machine_mode mode, rtx insn, rtx next) {
  return new_rtx_ee(code, mode, insn, next);
}

rtx new_rtx_E(rtx_code code, machine_mode mode, rtx_vector v) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  x->fld[0].rt_rtvec = v;
  return x;
}

rtx new_rtx_e(rtx_code code, machine_mode mode, rtx a) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  x->fld[0].rt_rtx = a;
  return x;
}

// Lays out an insn-chain record: id in slot 0, previous and next in slots 1 and 2, block in slot
// 3, label number in slot 6 and name in slot 7. rtx_next_insn depends on slot 2 holding the next
// link.
rtx new_rtx_iuuB00is(rtx_code code, machine_mode mode, int32_t id, rtx previous, rtx next,
                     void* block, int32_t labelNumber, const char* name) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  // rt_int covers only 32 bits of the slot, so the whole slot is zeroed through rt_wint first;
  // otherwise the remaining half could hold leftover bits. The other constructors with an int
  // operand do the same.
  x->fld[0].rt_wint = 0;
  x->fld[0].rt_int = id;
  x->fld[1].rt_rtx = previous;
  x->fld[2].rt_rtx = next;
  x->fld[3].rt_ptr = block;
  x->fld[4].rt_wint = 0;
  x->fld[5].rt_wint = 0;
  x->fld[6].rt_wint = 0;
  x->fld[6].rt_int = labelNumber;
  x->fld[7].rt_str = name;
  return x;
}

rtx new_rtx_si(rtx_code code, machine_mode mode, const char* s, int32_t i) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  x->fld[0].rt_str = s;
  x->fld[1].rt_wint = 0;
  x->fld[1].rt_int = i;
  return x;
}

rtx new_rtx_Ei(rtx_code code, machine_mode mode, rtx_vector v, int32_t i) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  x->fld[0].rt_rtvec = v;
  x->fld[1].rt_wint = 0;
  x->fld[1].rt_int = i;
  return x;
}

rtx new_rtx_eee(rtx_code code, machine_mode mode, rtx a, rtx b, rtx c) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  x->fld[0].rt_rtx = a;
  x->fld[1].rt_rtx = b;
  x->fld[2].rt_rtx = c;
  return x;
}

rtx new_rtx_bare(rtx_code code, machine_mode mode) { return make(code, mode); }

rtx new_rtx_w(rtx_code code, machine_mode mode, int64_t w) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  x->fld[0].rt_wint = w;
  return x;
}

rtx new_rtx_0(rtx_code code, machine_mode mode) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  x->fld[0].rt_wint = 0;
  return x;
}

rtx new_rtx_i00(rtx_code code, machine_mode mode, int32_t i) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  x->fld[0].rt_wint = 0;
  x->fld[0].rt_int = i;
  x->fld[1].rt_wint = 0;
  x->fld[2].rt_wint = 0;
  return x;
}

rtx new_rtx_ei(rtx_code code, machine_mode mode, rtx a, int32_t i) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  x->fld[0].rt_rtx = a;
  x->fld[1].rt_wint = 0;
  x->fld[1].rt_int = i;
  return x;
}

rtx new_rtx_e0(rtx_code code, machine_mode mode, rtx a) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  x->fld[0].rt_rtx = a;
  x->fld[1].rt_wint = 0;
  return x;
}

rtx new_rtx_u(rtx_code code, machine_mode mode, rtx target) { return new_rtx_e(code, mode, target); }

rtx new_rtx_s00(rtx_code code, machine_mode mode, const char* name) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  x->fld[0].rt_str = name;
  x->fld[1].rt_wint = 0;
  x->fld[2].rt_wint = 0;
  return x;
}

rtx new_rtx_eeee(rtx_code code, machine_mode mode, rtx a, rtx b, rtx c, rtx d) {
  rtx x = make(code, mode);
  QM_RTX_OR_NULL(x);
  x->fld[0].rt_rtx = a;
  x->fld[1].rt_rtx = b;
  x->fld[2].rt_rtx = c;
  x->fld[3].rt_rtx = d;
  return x;
}

rtx new_rtx_eeeee(rtx_code code, machine_mode mode, rtx a, rtx b, rtx c, rtx d, rtx e) {
  rtx x = new_rtx_eeee(code, mode, a, b, c, d);
  QM_RTX_OR_NULL(x);
  x->fld[4].rt_rtx = e;
  return x;
}

rtx new_rtx_eeeeee(rtx_code code, machine_mode mode, rtx a, rtx b, rtx c, rtx d, rtx e, rtx f) {
  rtx x = new_rtx_eeeee(code, mode, a, b, c, d, e);
  QM_RTX_OR_NULL(x);
  x->fld[5].rt_rtx = f;
  return x;
}

#undef QM_RTX_OR_NULL

// ---- Copy and equality.

bool shared_const_p(const_rtx x) {
  if (x->code != CONST) {
    report_internal_failure(kRtlSourceFile, __LINE__, "shared_const_p");
    return false;
  }
  const_rtx inner = x->fld[0].rt_rtx;
  return inner && inner->code == PLUS && inner->fld[0].rt_rtx &&
         inner->fld[0].rt_rtx->code == SYMBOL_REF && inner->fld[1].rt_rtx &&
         inner->fld[1].rt_rtx->code == CONST_INT;
}

// Recursively copies an expression but returns the leaf codes listed first as they are, so copies
// refer to the same REG, CONST_INT or SYMBOL_REF objects. Callers must therefore replace such an
// operand in its slot rather than modify it, or every expression sharing it would change.
rtx copy_rtx(rtx x) {
  if (!x) return x;
  switch (x->code) {
    case CODE_LABEL:
    case CONST_INT:
    case CONST_FIXED:
    case CONST_DOUBLE:
    case CONST_VECTOR:
    case PC:
    case REG:
    case SCRATCH:
    case SYMBOL_REF:
    case CC0:
      return x;
    case CONST:
      if (shared_const_p(x)) return x;
      break;
    case CLOBBER: {
      rtx op = x->fld[0].rt_rtx;
      // A clobber of register 0 to 18 is shared whole. For register 19 the CLOBBER record is new,
      // though its REG is still shared.
      if (op && op->code == REG && REGNO(op) <= 18) return x;
      break;
    }
    default:
      break;
  }
  rtx copy = duplicate_rtx_record(x);
  if (!copy) return nullptr;
  // The record was copied byte for byte, so marks that describe the original come along. The used
  // mark is dropped for every code, the frame-related bit (mask 0x40) only for the three insn
  // codes.
  SET_RTX_USED(copy, false);
  if (copy->code == INSN || copy->code == JUMP_INSN || copy->code == CALL_INSN)
    copy->flags &= uint8_t(~rtx_flag_table[static_cast<int>(rtx_flag::RTX_FRAME_RELATED_P)].mask);
  const char* format = GET_RTX_FORMAT(x->code);
  for (int i = 0; format[i]; ++i) {
    switch (format[i]) {
      case 'e':
        if (copy->fld[i].rt_rtx) copy->fld[i].rt_rtx = copy_rtx(copy->fld[i].rt_rtx);
        break;
      case 'E':
      case 'V':
        // The vector itself is always new, even when all its elements are shared leaves. Without
        // that, replacing an element in the copy would alter the original.
        if (rtx_vector v = copy->fld[i].rt_rtvec) {
          rtx_vector nv = alloc_rtx_vector(v->num_elem);
          if (!nv) return nullptr;
          for (int j = 0; j < v->num_elem; ++j) nv->elem[j] = copy_rtx(v->elem[j]);
          copy->fld[i].rt_rtvec = nv;
        }
        break;
      // These slots keep the value taken over by the record copy. For 'u' this means that links to
      // other insns still point at the original's neighbours, which the caller has to fix before
      // chaining a copied insn.
      case '0':
      case 'B':
      case 'S':
      case 'T':
      case 'i':
      case 's':
      case 't':
      case 'u':
      case 'w':
        break;
      default:
        report_internal_failure(kRtlSourceFile, __LINE__, "copy_rtx");
        return copy;
    }
  }
  return copy;
}

// Compares two expressions by structure. Flags and marks are not compared; code and mode must
// match at every level unless the callback steps in.
bool rtx_equal_p_cb(const_rtx x, const_rtx y, rtx_equal_callback callback) {
  if (x == y) return true;
  if (!x || !y) return false;
  if (callback) {
    rtx nx = nullptr, ny = nullptr;
    // When the callback returns true, the pair it supplies is compared in place of x and y. The
    // callback is consulted again on that pair, so it must not keep answering true with the same
    // unequal pair, or the recursion would not end.
    if (callback(&x, &y, &nx, &ny)) return rtx_equal_p_cb(nx, ny, callback);
  }
  if (x->code != y->code || x->mode != y->mode) return false;
  switch (x->code) {
    case CONST_INT:
    case CONST_FIXED:
    case CONST_DOUBLE:
    case SCRATCH:
      // Identity was settled at the top, so two distinct objects of these codes are unequal even
      // if their contents match. This relies on equal constants being the same object.
      return false;
    case REG:
      return REGNO(x) == REGNO(y);
    case LABEL_REF:
    case SYMBOL_REF:
      // Compares the slot's pointer, not the text behind it: two symbols with equal names stored
      // at different addresses are unequal.
      return x->fld[0].rt_ptr == y->fld[0].rt_ptr;
    default:
      break;
  }
  const char* format = GET_RTX_FORMAT(x->code);
  for (int i = GET_RTX_LENGTH(x->code) - 1; i >= 0; --i) {
    switch (format[i]) {
      case 'w':
        if (x->fld[i].rt_wint != y->fld[i].rt_wint) return false;
        break;
      case 'i':
      case 'n':
        if (x->fld[i].rt_int != y->fld[i].rt_int) return false;
        break;
      case 'e':
        if (!rtx_equal_p_cb(x->fld[i].rt_rtx, y->fld[i].rt_rtx, callback)) return false;
        break;
      case 'E':
      case 'V': {
        const rtx_vector_def* a = x->fld[i].rt_rtvec;
        const rtx_vector_def* b = y->fld[i].rt_rtvec;
        // The same vector, or null on both sides, needs no element walk; this break leaves only
        // the switch and goes on to the next slot.
        if (a == b) break;
        if (!a || !b || a->num_elem != b->num_elem) return false;
        for (int j = 0; j < a->num_elem; ++j)
          if (!rtx_equal_p_cb(a->elem[j], b->elem[j], callback)) return false;
        break;
      }
      case 's':
      case 'S': {
        const char* a = x->fld[i].rt_str;
        const char* b = y->fld[i].rt_str;
        // Here the text counts, unlike for symbol names above. A null string equals only another
        // null.
        if (a != b && (!a || !b || std::strcmp(a, b) != 0)) return false;
        break;
      }
      // Differences in these slots are ignored, so insn links do not affect the result. Letters
      // that copy_rtx accepts but that are missing here, such as 'B' and 'T', reach the default
      // and are reported.
      case '0':
      case 't':
      case 'u':
        break;
      default:
        report_internal_failure(kRtlSourceFile, __LINE__, "rtx_equal_p_cb");
        return false;
    }
  }
  return true;
}

void report_rtl_memory_use() {}

// ---- The code generator's process-wide switch (read-only after the
// hardware context of one chip turns it off).
#include "fe/rtl_switch.h"

uint32_t __glslCodeGenSwitch = 1;

// ---- What the unit dump reads of RTL objects.
#include "fe/emit_rtl.h"
#include "fe/real.h"
#include "fe/rtl_core.h"
#include "fe/tree.h"

// Null gives -1, whereas rtx_mode_of gives 0 for null.
int32_t rtx_code_of(rtx x) { return x ? x->code : -1; }
uint8_t rtx_mode_of(rtx x) { return x ? x->mode : 0; }
// Looks at the mode class alone, so any valid mode of class MODE_FLOAT passes, whatever its width.
bool rtx_mode_is_single_float(uint8_t mode) {
  return mode_is_valid(mode) && GET_MODE_CLASS(static_cast<machine_mode>(mode)) == MODE_FLOAT;
}

bool rtx_mode_has_float_elements(uint8_t mode) {
  if (!mode_is_valid(mode)) return false;
  const mode_class c = GET_MODE_CLASS(static_cast<machine_mode>(mode));
  return c == MODE_FLOAT || c == MODE_VECTOR_FLOAT || c == MODE_VECTOR_DOUBLE;
}

// A constant vector's operands are its elements; otherwise the rtx slots.
int32_t rtx_operand_count(rtx x) {
  if (!x) return 0;
  if (x->code == CONST_VECTOR) return x->fld[0].rt_rtvec ? x->fld[0].rt_rtvec->num_elem : 0;
  return GET_RTX_LENGTH(x->code);
}

rtx rtx_operand(rtx x, int32_t i) {
  // The count is 0 for a vector constant without a vector, which rejects every index; that is why
  // the element access below has no null check of its own.
  if (!x || i < 0 || i >= rtx_operand_count(x)) return nullptr;
  if (x->code == CONST_VECTOR) return x->fld[0].rt_rtvec->elem[i];
  const char letter = GET_RTX_FORMAT(x->code)[i];
  // Slots holding vectors, integers or strings also give null, so a null result within range does
  // not mean that the slot is empty.
  return letter == 'e' || letter == 'u' ? x->fld[i].rt_rtx : nullptr;
}

// These three readers answer 0 for a null or a wrong code, which is also a possible real value.
// Callers that need to tell the two apart must check rtx_code_of first.
int64_t rtx_int_value(rtx x) { return x && x->code == CONST_INT ? INTVAL(x) : 0; }
uint32_t rtx_register_number(rtx x) { return x && x->code == REG ? REGNO(x) : 0; }
uint32_t rtx_piece_byte(rtx x) {
  return x && x->code == SUBREG ? static_cast<uint32_t>(x->fld[1].rt_int) : 0;
}

// A CONST_DOUBLE keeps its real_number directly in the slot area, from where it is copied out and
// encoded as SFmode. The low 32 bits of the first word are the float's bit pattern, so 0x3f800000
// becomes 1.0f. Integer-mode constants give 0.
float rtx_float_value(rtx x) {
  if (!x || x->code != CONST_DOUBLE || !rtx_mode_has_float_elements(x->mode)) return 0.0f;
  real_number value;
  std::memcpy(&value, x->fld, sizeof value);
  int64_t words[4] = {};
  real_to_target(words, &value, SFmode);
  const uint32_t bits = static_cast<uint32_t>(words[0]);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

const char* rtx_symbol_name(rtx x) { return x && x->code == SYMBOL_REF ? XSTR(x, 0) : nullptr; }

tree_node* rtx_symbol_decl(rtx x) {
  // Bit 2 is CONSTANT_POOL_ADDRESS_P on a SYMBOL_REF; for such a symbol slot 2 is not read as a
  // declaration.
  if (!x || x->code != SYMBOL_REF || (x->flags & (1u << 2))) return nullptr;
  return x->fld[2].rt_tree;
}

// The declaration the memory belongs to: the expression of its attributes,
// stepping through member and element references to the variable.
tree_node* rtx_memory_decl(rtx x) {
  if (!x || x->code != MEM || !x->fld[1].rt_mem) return nullptr;
  tree expr = x->fld[1].rt_mem->expr;
  // For a reference such as a.b[3] the walk goes from the array_ref to the component_ref and then
  // to a. The limit of 64 steps guarantees an end, and whatever it stops at must still be a
  // declaration to be returned.
  for (int depth = 0; expr && depth < 64; ++depth) {
    const tree_code c = tree_code_of(expr);
    if (c != tree_code::component_ref && c != tree_code::array_ref && c != tree_code::array_range_ref &&
        c != tree_code::vertice_ref && c != tree_code::vector_ref && c != tree_code::matrix_ref)
      break;
    expr = tree_operand(expr, 0);
  }
  return expr && tree_is_decl(expr) ? expr : nullptr;
}

uint8_t rtx_extra_flags(rtx x) { return x ? x->marks[2] : 0; }
// The low byte comes from marks[0] and the high byte from marks[1], so 0x12 and 0x34 give 0x3412
// on any host byte order. The setter below splits it the same way and leaves marks[2] alone.
uint16_t rtx_flag_halfword(rtx x) { return x ? uint16_t(x->marks[0] | (x->marks[1] << 8)) : 0; }
void rtx_set_flag_halfword(rtx x, uint16_t word) {
  if (!x) return;
  x->marks[0] = uint8_t(word);
  x->marks[1] = uint8_t(word >> 8);
}

rtx_chain_kind rtx_chain_kind_of(rtx insn) {
  // Null is mapped to UNKNOWN, so it lands in the default case as kChainOther.
  switch (insn ? insn->code : int(UNKNOWN)) {
    case INSN: return kChainInsn;
    case CALL_INSN: return kChainCallInsn;
    case JUMP_INSN: return kChainJumpInsn;
    case BARRIER: return kChainBarrier;
    case CODE_LABEL: return kChainCodeLabel;
    case NOTE: return kChainNote;
    default: return kChainOther;
  }
}

rtx rtx_next_insn(rtx insn) {
  return insn && rtx_chain_kind_of(insn) != kChainOther ? insn->fld[2].rt_rtx : nullptr;
}

rtx rtx_insn_pattern(rtx insn) {
  if (!insn || (insn->code != INSN && insn->code != JUMP_INSN && insn->code != CALL_INSN)) return nullptr;
  // Slot 5 is the pattern only in these three codes; in the records laid out by new_rtx_iuuB00is
  // it is a zeroed slot.
  return insn->fld[5].rt_rtx;
}

// ---- The indexed component rewrite.
//
// The GPU cannot select a component of a register by a run-time value. An
// access at a run-time component is expanded as a marked shift of the byte
// index followed by the access at component offset 0; this pass turns it
// into four copies, one per component offset, each guarded by a comparison
// of the index's component part.

namespace {

// Takes a fixed number instead of __LINE__, so each failure point keeps its number when the lines
// around it move.
void indexedFailure(int line) {
  report_internal_failure(kRtlSourceFile, line, "rtl_indexed_component_transformation");
}

// The accessed operand of the access insn A: its slot in A's set, checked
// to be of the kind the marks name.
rtx* accessedOperand(rtx access, bool load, bool subreg) {
  if (!access || access->code != INSN || !PATTERN(access) || PATTERN(access)->code != SET) return nullptr;
  // A load has the operand as the source of the set, a store as its destination. The slot's
  // address is returned so the caller can reach the operand in place.
  rtx* slot = &XEXP(PATTERN(access), load ? 1 : 0);
  if (!*slot || (*slot)->code != (subreg ? SUBREG : MEM)) return nullptr;
  return slot;
}

// Gives the access the component offset k: a subreg's byte offset, or the
// constant term of a mem's address.
void setComponentOffset(rtx operand, int64_t k) {
  if (operand->code == SUBREG)
    SUBREG_BYTE(operand) = int32_t(k);
  else
    XEXP(XEXP(operand, 0), 1) = get_const_int(INTVAL(XEXP(XEXP(operand, 0), 1)) + k);
}

}  // namespace

// Each marked shift and the access after it end up inside an IF_NZ/ENDIF pair, followed by three
// copies of that block for offsets 4, 8 and 12. The component value is computed once, ahead of the
// first block, and all four comparisons read it. A failed check ends the whole pass, not just the
// current access.
void rtl_indexed_component_transformation() {
  compiler_rtl_band* b = rtl_band();
  for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn)) {
    if (insn->code != INSN || !PATTERN(insn) || !(PATTERN(insn)->marks[0] & kMarkIndexedAccess)) continue;
    rtx m = insn;
    rtx shift = PATTERN(m);
    const bool load = shift->marks[0] & kMarkIndexedLoad;
    const bool subreg = shift->marks[0] & kMarkIndexedSubreg;
    rtx t = gen_reg_rtx(SImode);
    rtx c = gen_reg_rtx(SImode);
    if (shift->code != SET || !XEXP(shift, 1) || XEXP(shift, 1)->code != ASHIFTRT) {
      indexedFailure(571);
      return;
    }
    rtx q = XEXP(XEXP(shift, 1), 0);
    if (!q || q->code != REG) {
      indexedFailure(572);
      return;
    }
    // The access must be the set the marks describe; anything else is not
    // rewritten.
    rtx access = NEXT_INSN(m);
    rtx* slot = accessedOperand(access, load, subreg);
    if (!slot) {
      indexedFailure(590);
      return;
    }
    // The marks must go before the shift is copied: the outer loop continues from m through the
    // new blocks, and a copy still marked would be expanded again. load and subreg were read
    // earlier for this reason.
    shift->marks[0] &= uint8_t(~(kMarkIndexedAccess | kMarkIndexedLoad | kMarkIndexedSubreg));

    // Masking with 12 keeps bits 2 and 3 of the byte index, the component's byte offset within 16
    // bytes. An index of 24 gives 8, so only the block comparing with 8 runs its access.
    emit_before_insn_keep_loc(new_rtx_ee(SET, VOIDmode, t, new_rtx_ee(AND, SImode, q, get_const_int(12))), m);
    rtx first = emit_before_insn_keep_loc(
        new_rtx_ee(SET, VOIDmode, c, new_rtx_ee(EQ, SImode, t, const0_rtx())), m);
    emit_before_insn_keep_loc(new_rtx_e(IF_NZ, VOIDmode, c), m);

    rtx operand = *slot;
    if (subreg) {
      SUBREG_BYTE(operand) = 0;
    } else {
      rtx address = XEXP(operand, 0);
      // A bare register address becomes q plus constant 0, so that setComponentOffset finds a
      // constant term to add to in every copy.
      if (address->code == REG)
        XEXP(operand, 0) = new_rtx_ee(PLUS, SImode, q, const0_rtx());
      else if (address->code == PLUS && XEXP(address, 1) && XEXP(address, 1)->code == CONST_INT)
        XEXP(address, 1) = get_const_int(INTVAL(XEXP(address, 1)));
      else {
        indexedFailure(613);
        return;
      }
    }
    // Has to be emitted before the block is gathered, since the gathering loop runs along the
    // chain up to this insn.
    rtx endif = emit_after_insn_keep_loc(new_rtx_bare(ENDIF, VOIDmode), access);

    // Three more blocks after the endif, each a copy of the first five
    // insns with its own component offset.
    rtx block[5];
    int n = 0;
    // Collects the comparison, the IF_NZ, the shift, the access and the ENDIF, in chain order. The
    // masking insn lies before first and is left out on purpose.
    for (rtx from = first; n < 5; from = NEXT_INSN(from)) {
      block[n++] = from;
      if (from == endif) break;
    }
    rtx cursor = endif;
    for (int64_t k = 4; k <= 12; k += 4) {
      for (int i = 0; i < n; ++i) {
        rtx from = block[i];
        rtx copy = copy_rtx(from);
        // The copied record still carries the original's links and id. The links are cleared
        // before the copy is inserted, and a fresh id is taken from the band's counter so that no
        // two insns share one.
        PREV_INSN(copy) = NEXT_INSN(copy) = nullptr;
        INSN_UID(copy) = b->nextInsnId++;
        // The EQ node was duplicated by copy_rtx, so putting in k leaves the first block's
        // comparison with 0 intact.
        if (from == first) XEXP(XEXP(PATTERN(copy), 1), 1) = get_const_int(k);
        if (from == access) setComponentOffset(XEXP(PATTERN(copy), load ? 1 : 0), k);
        // Moving the cursor to each new insn keeps the copies in order: the block for 4 follows
        // the first ENDIF, then come those for 8 and 12.
        cursor = emit_after_insn_keep_loc(copy, cursor);
      }
    }
  }
}
