// The RTL object: a 16-bit code, an 8-bit mode, eight flag bits, four GLSL
// mark bytes and one 8-byte slot per operand, read by the letter of the
// code's format. Records live on the calling thread's collected heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "fe/infrastructure.h"
#include "fe/machine_mode.h"
#include "fe_gen/rtx_codes.h"

struct rtx_def;
using rtx = rtx_def*;
using const_rtx = const rtx_def*;
struct rtx_vector_def;
using rtx_vector = rtx_vector_def*;
struct reg_attributes;
struct mem_attributes;

// One operand slot.
union rtunion {
  int64_t rt_wint;
  int32_t rt_int;
  uint32_t rt_uint;
  rtx rt_rtx;
  rtx_vector rt_rtvec;
  const char* rt_str;
  tree rt_tree;
  reg_attributes* rt_reg;
  mem_attributes* rt_mem;
  void* rt_ptr;
};
static_assert(sizeof(rtunion) == 8);

struct rtx_def {
  uint16_t code;
  uint8_t mode;  // a register-note kind in the nodes of an insn's note list
  uint8_t flags;
  uint8_t marks[4];  // GLSL marks; bytes 1 and 3 stay zero
  rtunion fld[];
};
static_assert(sizeof(rtx_def) == 8);

struct rtx_vector_def {
  int32_t num_elem;
  int32_t pad;
  rtx elem[];
};
static_assert(sizeof(rtx_vector_def) == 8);

// Mark byte 0: the indexed-access mark and its two qualifiers.
inline constexpr uint8_t kMarkIndexedAccess = 1u << 0;
inline constexpr uint8_t kMarkIndexedLoad = 1u << 1;
inline constexpr uint8_t kMarkIndexedSubreg = 1u << 2;
// Mark byte 2: the piece-move mark.
inline constexpr uint8_t kMarkPieceMove = 1u << 0;

// The flag bit that the sharing check and the unsharing walk set.
inline constexpr uint8_t kRtxUsedBit = 1u << 5;

// ---- Field access.
inline rtx_code GET_CODE(const_rtx x) { return static_cast<rtx_code>(x->code); }
inline void PUT_CODE(rtx x, rtx_code c) { x->code = c; }
inline machine_mode GET_MODE(const_rtx x) { return static_cast<machine_mode>(x->mode); }
inline void PUT_MODE(rtx x, machine_mode m) { x->mode = m; }
inline const char* GET_RTX_NAME(int code) { return rtx_code_table[code].name; }
inline const char* GET_RTX_FORMAT(int code) { return rtx_code_table[code].format; }
inline int GET_RTX_LENGTH(int code) { return rtx_code_table[code].length; }
inline rtx_class GET_RTX_CLASS(int code) { return rtx_code_table[code].cls; }

inline rtx& XEXP(rtx x, int n) { return x->fld[n].rt_rtx; }
inline int32_t& XINT(rtx x, int n) { return x->fld[n].rt_int; }
inline int64_t& XWINT(rtx x, int n) { return x->fld[n].rt_wint; }
inline const char*& XSTR(rtx x, int n) { return x->fld[n].rt_str; }
inline rtx_vector& XVEC(rtx x, int n) { return x->fld[n].rt_rtvec; }
inline tree& XTREE(rtx x, int n) { return x->fld[n].rt_tree; }
inline int32_t XVECLEN(rtx x, int n) { return x->fld[n].rt_rtvec->num_elem; }
inline rtx& XVECEXP(rtx x, int n, int i) { return x->fld[n].rt_rtvec->elem[i]; }
inline int32_t GET_NUM_ELEM(const rtx_vector_def* v) { return v->num_elem; }
inline rtx& RTVEC_ELT(rtx_vector v, int i) { return v->elem[i]; }

inline int64_t INTVAL(const_rtx x) { return x->fld[0].rt_wint; }
inline uint32_t REGNO(const_rtx x) { return x->fld[0].rt_uint; }
inline uint32_t ORIGINAL_REGNO(const_rtx x) { return x->fld[1].rt_uint; }
inline reg_attributes*& REG_ATTRS(rtx x) { return x->fld[2].rt_reg; }
inline mem_attributes*& MEM_ATTRS(rtx x) { return x->fld[1].rt_mem; }
inline rtx& SUBREG_REG(rtx x) { return x->fld[0].rt_rtx; }
inline int32_t& SUBREG_BYTE(rtx x) { return x->fld[1].rt_int; }
inline const char*& SYMBOL_NAME(rtx x) { return x->fld[0].rt_str; }
inline int32_t& SYMBOL_REF_FLAGS(rtx x) { return x->fld[1].rt_int; }
inline tree& SYMBOL_REF_DECL(rtx x) { return x->fld[2].rt_tree; }
// A symbol_ref whose flag word has this bit carries a block and an offset
// in two more slots.
inline constexpr int32_t kSymbolFlagHasBlockInfo = 1 << 7;

// ---- Named flags. Every use checks the code first.
enum class rtx_flag : uint8_t {
  MEM_KEEP_ALIAS_SET_P,
  SIBLING_CALL_P,
  MEM_NOTRAP_P,
  CONST_OR_PURE_CALL_P,
  MEM_READONLY_P,
  RTL_CONST_CALL_P,
  CONSTANT_POOL_ADDRESS_P,
  MEM_VOLATILE_P,
  REG_USERVAR_P,
  INSN_DELETED_P,
  MEM_IN_STRUCT_P,
  LABEL_PRESERVE_P,
  SUBREG_PROMOTED,
  MEM_POINTER,
  REG_POINTER,
  RTX_FRAME_RELATED_P,
  MEM_SCALAR_P,
  RTL_PURE_CALL_P,
  SYMBOL_REF_WEAK,
  LABEL_KIND,
  SUBREG_PROMOTED_UNSIGNED_P,
  count
};

struct rtx_flag_info {
  const char* name;
  uint8_t mask;
  uint8_t codeCount;
  rtx_code codes[6];
};
extern const rtx_flag_info rtx_flag_table[static_cast<int>(rtx_flag::count)];

// Reports a flag used on the wrong code and ends the compile; returns only
// when nothing is armed.
void rtl_flag_check_failed(const char* name, const_rtx x, const char* file, int line,
                           const char* function);

inline bool rtx_flag_applies(const_rtx x, rtx_flag f) {
  const rtx_flag_info& info = rtx_flag_table[static_cast<int>(f)];
  for (int i = 0; i < info.codeCount; ++i)
    if (x->code == info.codes[i]) return true;
  return false;
}
inline bool rtx_flag_checked(const_rtx x, rtx_flag f, const char* file, int line, const char* fn) {
  if (rtx_flag_applies(x, f)) return true;
  rtl_flag_check_failed(rtx_flag_table[static_cast<int>(f)].name, x, file, line, fn);
  return false;
}
inline bool rtx_flag_get(const_rtx x, rtx_flag f, const char* file, int line, const char* fn) {
  return rtx_flag_checked(x, f, file, line, fn) && (x->flags & rtx_flag_table[static_cast<int>(f)].mask);
}
inline void rtx_flag_set(rtx x, rtx_flag f, bool value, const char* file, int line, const char* fn) {
  if (!rtx_flag_checked(x, f, file, line, fn)) return;
  const uint8_t mask = rtx_flag_table[static_cast<int>(f)].mask;
  x->flags = value ? uint8_t(x->flags | mask) : uint8_t(x->flags & ~mask);
}
// A label's two-bit kind: flag bit 0 is its high bit, bit 1 its low bit.
int label_kind_get(const_rtx x, const char* file, int line, const char* fn);
void label_kind_set(rtx x, int kind, const char* file, int line, const char* fn);
// A promoted subreg's signedness: -1 when bit 3 is set, else bit 2.
int subreg_promoted_unsigned_get(const_rtx x, const char* file, int line, const char* fn);
void subreg_promoted_unsigned_set(rtx x, int value, const char* file, int line, const char* fn);

#define RTX_FLAG(x, name) rtx_flag_get((x), rtx_flag::name, __FILE__, __LINE__, __func__)
#define SET_RTX_FLAG(x, name, v) rtx_flag_set((x), rtx_flag::name, (v), __FILE__, __LINE__, __func__)
#define LABEL_KIND(x) label_kind_get((x), __FILE__, __LINE__, __func__)
#define SET_LABEL_KIND(x, k) label_kind_set((x), (k), __FILE__, __LINE__, __func__)
#define SUBREG_PROMOTED_UNSIGNED_P(x) subreg_promoted_unsigned_get((x), __FILE__, __LINE__, __func__)
#define SET_SUBREG_PROMOTED_UNSIGNED(x, v) \
  subreg_promoted_unsigned_set((x), (v), __FILE__, __LINE__, __func__)

inline bool RTX_USED(const_rtx x) { return x->flags & kRtxUsedBit; }
inline void SET_RTX_USED(rtx x, bool v) {
  x->flags = v ? uint8_t(x->flags | kRtxUsedBit) : uint8_t(x->flags & ~kRtxUsedBit);
}

// ---- Register-note kinds (the mode byte of a node of an insn's note list).
enum reg_note : uint8_t {
  REG_DEP_TRUE,
  REG_DEAD,
  REG_INC,
  REG_EQUIV,
  REG_EQUAL,
  REG_NONNEG,
  REG_UNUSED,
  REG_CC_SETTER,
  REG_CC_USER,
  REG_LABEL_TARGET,
  REG_LABEL_OPERAND,
  REG_DEP_OUTPUT,
  REG_DEP_ANTI,
  REG_BR_PROB,
  REG_VALUE_PROFILE,
  REG_NOALIAS,
  REG_BR_PRED,
  REG_FRAME_RELATED_EXPR,
  REG_EH_CONTEXT,
  REG_EH_REGION,
  REG_SAVE_NOTE,
  REG_NORETURN,
  REG_NON_LOCAL_GOTO,
  REG_CROSSING_JUMP,
  REG_SETJMP,
  REG_NOTE_MAX
};
extern const char* const reg_note_name[REG_NOTE_MAX];

// ---- Note kinds (the 'n' operand of a note).
enum insn_note : int32_t {
  NOTE_INSN_DELETED,
  NOTE_INSN_DELETED_LABEL,
  NOTE_INSN_BLOCK_BEG,
  NOTE_INSN_BLOCK_END,
  NOTE_INSN_FUNCTION_BEG,
  NOTE_INSN_PROLOGUE_END,
  NOTE_INSN_EPILOGUE_BEG,
  NOTE_INSN_EH_REGION_BEG,
  NOTE_INSN_EH_REGION_END,
  NOTE_INSN_VAR_LOCATION,
  NOTE_INSN_BASIC_BLOCK,
  NOTE_INSN_SWITCH_TEXT_SECTIONS,
  NOTE_INSN_MAX
};
extern const char* const note_insn_name[NOTE_INSN_MAX];

// ---- Allocation.
rtx new_rtx_of_code(rtx_code code);  // header cleared, operands left to the caller
uint32_t rtx_size_of(const_rtx x);
rtx_vector alloc_rtx_vector(int32_t n);  // n slots, cleared
void rtx_release(rtx x);
rtx duplicate_rtx_record(const_rtx x);  // a byte copy; operands shared

// ---- Constructors, one per operand format: (code, mode, operands in order).
rtx new_rtx_ee(rtx_code code, machine_mode mode, rtx a, rtx b);
rtx new_rtx_ue(rtx_code code, machine_mode mode, rtx insn, rtx next);
rtx new_rtx_E(rtx_code code, machine_mode mode, rtx_vector v);
rtx new_rtx_e(rtx_code code, machine_mode mode, rtx a);
rtx new_rtx_iuuB00is(rtx_code code, machine_mode mode, int32_t id, rtx previous, rtx next,
                     void* block, int32_t labelNumber, const char* name);
rtx new_rtx_si(rtx_code code, machine_mode mode, const char* s, int32_t i);
rtx new_rtx_Ei(rtx_code code, machine_mode mode, rtx_vector v, int32_t i);
rtx new_rtx_eee(rtx_code code, machine_mode mode, rtx a, rtx b, rtx c);
rtx new_rtx_bare(rtx_code code, machine_mode mode);
rtx new_rtx_w(rtx_code code, machine_mode mode, int64_t w);
rtx new_rtx_0(rtx_code code, machine_mode mode);
rtx new_rtx_i00(rtx_code code, machine_mode mode, int32_t i);
rtx new_rtx_ei(rtx_code code, machine_mode mode, rtx a, int32_t i);
rtx new_rtx_e0(rtx_code code, machine_mode mode, rtx a);
rtx new_rtx_u(rtx_code code, machine_mode mode, rtx target);
rtx new_rtx_s00(rtx_code code, machine_mode mode, const char* name);
rtx new_rtx_eeee(rtx_code code, machine_mode mode, rtx a, rtx b, rtx c, rtx d);
rtx new_rtx_eeeee(rtx_code code, machine_mode mode, rtx a, rtx b, rtx c, rtx d, rtx e);
rtx new_rtx_eeeeee(rtx_code code, machine_mode mode, rtx a, rtx b, rtx c, rtx d, rtx e, rtx f);

// ---- Copy and equality.
rtx copy_rtx(rtx x);
bool shared_const_p(const_rtx x);  // x must be a const
// The callback may answer true and store the pair to compare instead.
using rtx_equal_callback = bool (*)(const_rtx* x, const_rtx* y, rtx* newX, rtx* newY);
bool rtx_equal_p_cb(const_rtx x, const_rtx y, rtx_equal_callback callback);
inline bool rtx_same_p(const_rtx x, const_rtx y) { return rtx_equal_p_cb(x, y, nullptr); }

// This module's line of the memory report: nothing.
void report_rtl_memory_use();

// Rewrites every marked access at a run-time component of the current insn
// chain into four guarded accesses, one per component offset.
void rtl_indexed_component_transformation();

// The source paths that internal failures of the RTL layer report.
inline constexpr const char kRtlSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Rtl";
