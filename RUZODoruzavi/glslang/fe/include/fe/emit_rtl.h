// Shared RTL constants, registers and memory attributes; the insn chain of
// the function being expanded with its emitters, sequences and notes; the
// list-node allocators.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/rtl_state.h"

// Register numbers.
inline constexpr uint32_t kStackPointerRegnum = 15;
inline constexpr uint32_t kFramePointerRegnum = 13;
inline constexpr uint32_t kArgPointerRegnum = 12;
inline constexpr uint32_t kFirstVirtualRegister = 19;
inline constexpr uint32_t kLastVirtualRegister = 23;
// The virtual register the function's frame slots are addressed from: the
// unit dump and the code generator take it for the function's stack slots.
inline constexpr uint32_t kFrameBaseRegnum = 20;
inline constexpr uint32_t kFirstPseudoRegister = 24;
inline constexpr uint32_t kLastHardRegister = 18;
inline constexpr uint32_t kInitialRegTableSize = 124;

struct reg_attributes {
  tree decl;
  int64_t offset;
};

struct mem_attributes {
  tree expr;
  rtx offset;  // a const_int or null
  rtx size;    // a const_int or null
  int32_t alias;
  uint32_t align;  // bits
};

compiler_rtl_band* rtl_band();  // the calling thread's, or null without a record

// ---- Shared objects.
rtx rtl_pc();
rtx rtl_cc0();
rtx rtl_stack_pointer();
rtx rtl_frame_pointer();
rtx rtl_hard_frame_pointer();
rtx rtl_arg_pointer();
rtx rtl_virtual_reg(uint32_t regno);  // 19 to 23
rtx rtl_frame_base();                 // the base of every frame slot (virtual register 20)
rtx rtl_hard_reg(uint32_t regno);     // 0 to 18
rtx rtl_address_base();
rtx rtl_const_true();
// The small constant k (0, 1 or 2) of a mode, or null.
rtx const_tiny_rtx(int k, machine_mode mode);
inline rtx const0_rtx() { return const_tiny_rtx(0, VOIDmode); }
inline rtx const1_rtx() { return const_tiny_rtx(1, VOIDmode); }
const real_number* rtl_real_constant(int which);  // 0, 1, 2, -1, 1/2

// ---- Constants.
rtx get_const_int(int64_t value);
rtx const_int_for_mode(int64_t value, machine_mode mode);
rtx immed_double_const(int64_t low, int64_t high, machine_mode mode);
rtx make_const_double_real(machine_mode mode, const real_number* value);
rtx lookup_const_double(rtx candidate);
rtx gen_const_vector(machine_mode mode, int k);
rtx const_vector_from_elements(machine_mode mode, rtx_vector v);
rtx_vector make_rtx_vector_of(int n, ...);
rtx_vector copy_rtx_vector_from_array(int n, rtx* elements);
rtx no_rtx_for_mode(machine_mode mode);

// ---- Registers.
rtx make_raw_reg(machine_mode mode, uint32_t regno);
rtx make_hard_reg(machine_mode mode, uint32_t regno);
rtx gen_reg_rtx(machine_mode mode);
rtx reg_with_attrs_offset(rtx reg, machine_mode mode, uint32_t regno, int64_t offset);
void mark_user_reg(rtx reg);
void mark_reg_pointer(rtx reg, uint32_t align);
uint32_t reg_pointer_alignment(uint32_t regno);  // 0 when unknown or out of range
reg_attributes* get_reg_attributes(tree decl, int64_t offset);
void set_reg_attrs_from_value(rtx reg, rtx value);
void set_reg_attrs_for_param(rtx x, rtx mem);
void set_reg_attrs_for_decl_rtl(tree decl, rtx x);
void store_decl_rtl(tree decl, rtx x);

// ---- Subregs and parts.
bool subreg_is_valid(machine_mode outer, machine_mode inner, rtx x, int64_t byte);
rtx gen_rtx_SUBREG(machine_mode mode, rtx x, int32_t byte);
rtx make_lowpart_subreg(machine_mode mode, rtx x);
inline int32_t subreg_lowpart_byte_offset(machine_mode, machine_mode) { return 0; }
inline int32_t lowpart_byte_offset(machine_mode, machine_mode) { return 0; }
int32_t subreg_highpart_offset(machine_mode outer, machine_mode inner);
bool subreg_is_lowpart(rtx x);
rtx gen_lowpart_common(machine_mode mode, rtx x);
rtx gen_highpart(machine_mode mode, rtx x);
rtx operand_subword(rtx op, uint32_t n, bool validate, machine_mode mode);
rtx operand_subword_force(rtx op, uint32_t n, machine_mode mode);

// ---- Memory.
rtx make_mem(machine_mode mode, rtx address);
rtx gen_const_mem(machine_mode mode, rtx address);
mem_attributes* get_mem_attributes(int32_t alias, tree expr, rtx offset, rtx size, uint32_t align,
                                   machine_mode mode);
// The attributes of a mem, its mode's defaults when it has none.
mem_attributes mem_attributes_of(rtx mem);
rtx change_address_1(rtx mem, machine_mode mode, rtx address, bool validate);
rtx adjust_mem_address(rtx mem, machine_mode mode, int64_t offset, bool validate, bool adjust);
rtx mem_with_new_address_and_offset(rtx mem, machine_mode mode, rtx address, int64_t offset,
                                    bool validate);
rtx mem_add_variable_offset(rtx mem, rtx offset, uint32_t pow2);
rtx replace_mem_address_checked(rtx mem, rtx address);
rtx replace_mem_address_unchecked(rtx mem, rtx address);
void set_mem_alias_set(rtx mem, int32_t set);
void set_mem_alignment(rtx mem, uint32_t align);
void set_mem_expression(rtx mem, tree expr);
void set_mem_offset_rtx(rtx mem, rtx offset);
void set_mem_size_rtx(rtx mem, rtx size);
// The attributes of the tree a memory reference stands for (a declaration,
// an expression or a type), at a bit position from its start.
void set_mem_attributes_minus_bitpos(rtx mem, tree t, int32_t objectp, int64_t bitpos);
void set_mem_attrs_for_ref(rtx mem, tree t, int32_t objectp);

// ---- The insn chain.
rtx fetch_first_insn();
rtx fetch_last_insn();
void truncate_insn_chain_after(rtx insn);
rtx next_insn_skipping_notes(rtx insn);
rtx prev_insn_skipping_notes(rtx insn);
bool is_active_insn(const_rtx insn);
rtx next_active_insn_after(rtx insn);
rtx find_last_call_insn();

inline int32_t& INSN_UID(rtx x) { return x->fld[0].rt_int; }
inline rtx& PREV_INSN(rtx x) { return x->fld[1].rt_rtx; }
inline rtx& NEXT_INSN(rtx x) { return x->fld[2].rt_rtx; }
inline int32_t& INSN_LOCATOR(rtx x) { return x->fld[4].rt_int; }
inline rtx& PATTERN(rtx x) { return x->fld[5].rt_rtx; }
inline int32_t& INSN_CODE(rtx x) { return x->fld[6].rt_int; }
inline rtx& REG_NOTES(rtx x) { return x->fld[7].rt_rtx; }
inline rtx& JUMP_LABEL(rtx x) { return x->fld[8].rt_rtx; }
inline rtx& CALL_INSN_FUNCTION_USAGE(rtx x) { return x->fld[8].rt_rtx; }
inline int32_t& NOTE_KIND(rtx x) { return x->fld[5].rt_int; }
inline int32_t& CODE_LABEL_NUMBER(rtx x) { return x->fld[6].rt_int; }
inline bool is_insn_level(const_rtx x) {
  return x->code == INSN || x->code == JUMP_INSN || x->code == CALL_INSN || x->code == BARRIER ||
         x->code == CODE_LABEL || x->code == NOTE;
}

rtx new_raw_insn(rtx pattern);
rtx new_raw_jump_insn(rtx pattern);
rtx new_raw_call_insn(rtx pattern);
rtx new_code_label();
void append_insn(rtx insn);
void add_insn_after(rtx insn, rtx anchor);
void add_insn_before(rtx insn, rtx anchor);

rtx emit_insn_at_end(rtx pattern);
rtx emit_jump_insn_at_end(rtx pattern);
rtx emit_call_insn_at_end(rtx pattern);
rtx emit_label_at_end(rtx label);
rtx emit_barrier_at_end();
rtx emit_note_at_end(int32_t kind);
rtx emit_clobber_insn(rtx x);
rtx emit_by_kind(rtx x);
rtx emit_insn_before_noloc(rtx pattern, rtx anchor);
rtx emit_jump_insn_before_noloc(rtx pattern, rtx anchor);
rtx emit_call_insn_before_noloc(rtx pattern, rtx anchor);
rtx emit_insn_after_noloc(rtx pattern, rtx anchor);
rtx emit_jump_insn_after_noloc(rtx pattern, rtx anchor);
rtx emit_call_insn_after_noloc(rtx pattern, rtx anchor);
rtx emit_before_insn_keep_loc(rtx pattern, rtx anchor);
rtx emit_after_insn_keep_loc(rtx pattern, rtx anchor);
// The location of the insn last emitted becomes none (0).
void reset_last_insn_location();

void begin_insn_sequence();
void finish_insn_sequence();
bool inside_insn_sequence();

rtx set_unique_reg_note(rtx insn, reg_note kind, rtx datum);
void add_function_usage_to(rtx call_insn, rtx usage);
void turn_insn_into_note(rtx insn);

rtx alloc_INSN_LIST(rtx insn, rtx next);
rtx alloc_expr_list_node(reg_note kind, rtx element, rtx next);
void release_list_caches();

void init_emit();
void init_emit_tables_once(int32_t reset);
void init_emit_fixed_regs();
void release_emit_constants();
void reset_emit_tables();

inline constexpr const char kEmitRtlSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Emit_rtl";
inline constexpr const char kListsSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Lists";
