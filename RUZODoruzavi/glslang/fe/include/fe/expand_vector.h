// Per-component expansion of vector and matrix operations: the parts of a
// value in a mode, matrices column by column, vector-by-matrix products as
// dot products, matrix products as multiply-add chains, modulus through
// floating point and whole-value comparisons reduced to one truth value.
// (The mode helpers are in fe/rtl_expansion.h.)
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/tree.h"

// Part index of x in mode: a subreg of a register, or the memory at
// index x the stride (16 bytes for columns and V3SF parts); x itself when
// mode is not below x's mode.
rtx vector_component_rtx(rtx x, machine_mode mode, int32_t index, bool column);
// A new register of a scalar or vector mode; a frame temporary of a matrix
// mode (matrices have no pseudo registers).
rtx new_matrix_reg(machine_mode mode);

rtx expand_matrix_add_by_columns(machine_mode mode, rtx a, rtx b, rtx target, int32_t unsignedp);
rtx expand_matrix_sub_by_columns(machine_mode mode, rtx a, rtx b, rtx target, int32_t unsignedp);
rtx expand_mul(machine_mode mode, rtx a, rtx b, rtx target, int32_t unsignedp);
rtx expand_div(tree expression, rtx a, rtx b, rtx target, int32_t unsignedp);
rtx expand_mod(tree expression, rtx a, rtx b, rtx target, int32_t unsignedp);
rtx expand_compare(tree_code code, rtx a, rtx b, rtx target, int32_t unsignedp, int32_t booleanOperands);
rtx expand_not(tree expression, rtx a, rtx target);
rtx expand_ms_xor(rtx a, rtx b, rtx target);
rtx expand_ms_bitwisenot(rtx a, rtx target);
rtx expand_ms_shift(tree_code code, rtx a, rtx b, rtx target, int32_t unsignedp);
rtx expand_truth_and_bits(rtx a, rtx b, rtx target);
rtx expand_truth_or_bits(rtx a, rtx b, rtx target);

inline constexpr const char kExpandSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Expand";
