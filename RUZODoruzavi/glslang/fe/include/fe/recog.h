// The insn recogniser: the row of the pattern table that an RTL pattern has,
// with its operands left in the recognition state; the address services
// around it and the per-function clean-up after output.
#pragma once

#include <cstdint>

#include "fe/rtl.h"

int32_t match_insn_pattern(rtx pattern, rtx insn, int32_t* clobbers);
// The operands and insn of the last match.
rtx* recog_operands();
rtx recog_insn();
void recog_disallow_volatile();
int32_t recog_volatile_ok();
void set_recog_volatile_ok(int32_t value);

bool address_is_legitimate(machine_mode mode, rtx address);
rtx* find_constant_term_slot(rtx* slot);
bool is_autoinc_code(rtx x);
int32_t free_after_function_output();

inline constexpr const char kRecogSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Recog";
