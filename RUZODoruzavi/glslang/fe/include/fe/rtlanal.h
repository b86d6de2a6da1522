// Questions about insns and the registers and memory they touch, and the
// memory dependence tests.
#pragma once

#include "fe/rtl.h"

// ---- Walks.
using rtx_walk_callback = int (*)(rtx* slot, void* data);
int walk_rtx_subexpressions(rtx* slot, rtx_walk_callback callback, void* data);
int walk_rtx_operands(rtx x, int first, rtx_walk_callback callback, void* data);
using stored_dest_fn = void (*)(rtx dest, rtx setter, void* data);
void for_each_stored_dest(rtx pattern, stored_dest_fn fn, void* data);
rtx store_modifying(rtx x, rtx insn);

// ---- Mentions and overlaps.
bool rtx_mentions_reg(rtx reg, rtx in);
bool reg_overlap_mentioned_p(rtx x, rtx in);
bool reg_range_mentioned(uint32_t first, uint32_t end, rtx x);

// ---- Sets, uses and modifications.
bool insn_sets_reg(rtx x, rtx insn);
bool reg_set_between_insns(rtx x, rtx from, rtx to);
bool reg_used_between_insns(rtx x, rtx from, rtx to);
bool modified_between_p(rtx x, rtx start, rtx end);
bool modified_in_p(rtx x, rtx insn);

// ---- Notes and call usage.
rtx find_reg_note(rtx insn, reg_note kind, rtx datum);
rtx find_reg_note_covering(rtx insn, reg_note kind, uint32_t regno);
bool find_reg_fusage(rtx insn, rtx_code code, rtx datum);
bool find_reg_fusage_covering(rtx insn, rtx_code code, uint32_t regno);
void attach_reg_note(rtx insn, reg_note kind, rtx datum);

// ---- Sets of a pattern.
bool insn_has_multiple_sets(rtx insn);
rtx single_set_of_parallel(rtx insn, rtx pattern);
inline rtx single_set(rtx insn) {
  rtx p = insn->fld[5].rt_rtx;
  return p && p->code == SET ? p : single_set_of_parallel(insn, p);
}

// ---- Alias sets and memory dependence.
int32_t tree_alias_set(tree t);
bool alias_sets_conflict(int32_t a, int32_t b);
bool temp_types_must_conflict(tree a, tree b);
// Whether a reference keeps its parent's alias set (a component reference).
bool ref_keeps_parent_alias_set(tree t);
using address_variation_fn = bool (*)(rtx, bool);
bool true_dependence(rtx mem, machine_mode mode, rtx x, address_variation_fn varies = nullptr);
bool write_dependence_p(rtx mem, rtx x, bool writes);
inline bool store_after_read_conflict(rtx mem, rtx x) { return write_dependence_p(mem, x, false); }
inline bool store_after_store_conflict(rtx mem, rtx x) { return write_dependence_p(mem, x, true); }
bool insn_may_store_into_mem(rtx mem, rtx insn);
bool mem_attrs_prove_disjoint(rtx x, rtx y);
// The offset plus the byte offsets of the fields a component reference
// selects, outward; null when one is not a constant.
rtx add_component_field_offsets(tree ref, rtx offset);
bool addresses_may_overlap(int64_t xsize, rtx x, int64_t ysize, rtx y, int64_t c);
bool rtx_equal_for_memref_p(rtx x, rtx y);
rtx address_without_side_effect(rtx address, int64_t size);
// The alias set value that conflicts with every reference.
inline constexpr int32_t kMemoryBarrierAliasSet = -1;

// ---- Value analysis: what is known of the value an rtx computes.
// A known value: when the analysis reaches the very object `rtx` in `mode`
// it takes `value` instead of recomputing it.
uint64_t known_nonzero_bits(rtx x, machine_mode mode);
uint64_t known_nonzero_bits_reusing(rtx x, machine_mode mode, rtx known, machine_mode knownMode,
                                    uint64_t knownValue);
uint64_t nonzero_bits1(rtx x, machine_mode mode, rtx known, machine_mode knownMode,
                       uint64_t knownValue);
uint32_t known_sign_bit_copies(rtx x, machine_mode mode);
uint32_t known_sign_bit_copies_reusing(rtx x, machine_mode mode, rtx known, machine_mode knownMode,
                                       uint32_t knownValue);
uint32_t sign_bit_copies_by_code(rtx x, machine_mode mode, rtx known, machine_mode knownMode,
                                 uint32_t knownValue);
bool address_known_nonzero(rtx address);
int32_t commutative_operand_rank(rtx x);
bool commutative_operands_need_swap(rtx x, rtx y);

// Where a subreg of a hard register lies: registers from the inner register
// to the first of the part, registers of the part, and whether the part can
// be named as a register of the outer mode.
struct subreg_placement {
  int32_t offset;
  int32_t count;
  uint8_t representable;
};
void subreg_get_info(uint32_t innerRegno, machine_mode innerMode, int32_t byte,
                     machine_mode outerMode, subreg_placement* out);
int32_t subreg_hard_regno_offset(uint32_t innerRegno, machine_mode innerMode, int32_t byte,
                                 machine_mode outerMode);
int32_t subreg_simplified_hard_regno(uint32_t innerRegno, machine_mode innerMode, int32_t byte,
                                     machine_mode outerMode);
uint32_t subreg_hard_reg_count_at(uint32_t regno, rtx subreg);
uint32_t subreg_low_bit(machine_mode outerMode, machine_mode innerMode, uint32_t byte);
