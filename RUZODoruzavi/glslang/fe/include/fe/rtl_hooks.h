// The RTL hook record (low parts of values and what is known of registers)
// and the comparison-code routines.
#pragma once

#include <cstdint>

#include "fe/rtl.h"

struct rtl_hook_record_type {
  rtx (*gen_lowpart)(machine_mode mode, rtx x);
  rtx (*gen_lowpart_no_emit)(machine_mode mode, rtx x);
  rtx (*reg_nonzero_bits)(rtx reg, machine_mode mode, rtx known, machine_mode knownMode,
                          uint64_t knownValue, uint64_t* nonzero);
  rtx (*reg_num_sign_bit_copies)(rtx reg, machine_mode mode, rtx known, machine_mode knownMode,
                                 uint32_t knownCount, uint32_t* count);
  bool (*reg_truncated_to_mode)(machine_mode mode, rtx reg);
};
extern const rtl_hook_record_type rtl_hook_record;

rtx gen_lowpart_general(machine_mode mode, rtx x);
rtx lowpart_if_possible(machine_mode mode, rtx x);
rtx lowpart_or_original(machine_mode mode, rtx x);
rtx rtl_hook_no_nonzero_bits_info(rtx reg, machine_mode mode, rtx known, machine_mode knownMode,
                                  uint64_t knownValue, uint64_t* nonzero);
rtx rtl_hook_no_sign_bit_info(rtx reg, machine_mode mode, rtx known, machine_mode knownMode,
                              uint32_t knownCount, uint32_t* count);
bool rtl_hook_not_truncated(machine_mode mode, rtx reg);

// The comparison codes ne to ltgt; UNKNOWN (0) is "no code".
rtx_code reverse_condition(rtx_code code);
rtx_code reverse_condition_maybe_unordered(rtx_code code);
rtx_code swap_condition(rtx_code code);
rtx_code unsigned_condition(rtx_code code);
rtx_code signed_condition(rtx_code code);
rtx_code reversed_comparison_of(rtx_code code, rtx op0, rtx op1, rtx insn);
rtx_code reversed_code_of_comparison(rtx comparison, rtx insn);
rtx reversed_comparison_rtx(rtx comparison, machine_mode mode);

inline constexpr const char kRtlhooksSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Rtlhooks";
inline constexpr const char kJumpSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Jump";
