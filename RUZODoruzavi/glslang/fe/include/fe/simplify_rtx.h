// The RTL simplifier: each simplify_ operation gives an equivalent simpler
// rtx or null when it knows none (never an error); the -or-make forms build
// the plain rtx instead. Results may be shared and are never to be changed.
#pragma once

#include "fe/rtl.h"
#include "fe/rtl_services.h"

rtx simplify_rtx_by_class(rtx x);
rtx simplify_unary_rtx(rtx_code code, machine_mode mode, rtx op, machine_mode opMode);
rtx simplify_or_make_unary(rtx_code code, machine_mode mode, rtx op, machine_mode opMode);
rtx simplify_binary_operation(rtx_code code, machine_mode mode, rtx a, rtx b);
// Constant folding alone: a constant, or null when the operation cannot or
// may not be folded.
rtx simplify_const_unary_operation(rtx_code code, machine_mode mode, rtx op, machine_mode opMode);
rtx simplify_const_binary_operation(rtx_code code, machine_mode mode, rtx a, rtx b);
// Whether x is exactly the sign bit of an integer mode.
bool is_sign_bit_constant(machine_mode mode, const_rtx x);
// A plus or minus flattened into at most eight signed operands, combined
// pairwise and rebuilt in canonical order; null when nothing improves.
rtx simplify_plus_minus_chain(rtx_code code, machine_mode mode, rtx a, rtx b);
// The associative law on one commutative operation, bringing constants
// together; null when nothing improves.
rtx simplify_reassociate_binary(rtx_code code, machine_mode mode, rtx a, rtx b);
bool is_plus_minus_form(const_rtx x);
// Whether x must come after y in a plus-minus chain.
bool plus_minus_operand_order(rtx x, rtx y);
rtx simplify_comparison_rtx(rtx_code code, machine_mode mode, machine_mode opMode, rtx a, rtx b);
rtx simplify_ternary_operation(rtx_code code, machine_mode mode, machine_mode op0Mode, rtx a, rtx b,
                               rtx c);
rtx simplify_or_make_ternary(rtx_code code, machine_mode mode, machine_mode op0Mode, rtx a, rtx b,
                             rtx c);
// The bytes [byte, byte + outer size) of a constant of the inner mode, read
// through its little-endian byte image.
rtx simplify_immed_subreg(machine_mode outer, rtx op, machine_mode inner, uint32_t byte);
// The truth value (shared const_int 1 or 0) of a comparison code given the
// known relations: 1 equal, 2 signed less, 4 signed greater, 8 unsigned
// less, 16 unsigned greater.
rtx comparison_result(rtx_code code, int known);
rtx simplify_const_relational_operation(rtx_code code, machine_mode mode, rtx op0, rtx op1);
// The constant a constant-pool reference reads, or x itself.
rtx constant_pool_value_of(rtx x);
// x with old replaced by replacement (pointer identity, or a structurally
// equal reg), every changed node re-simplified; x itself when nothing changed.
rtx replace_and_simplify_rtx(rtx x, rtx old, rtx replacement);

inline constexpr const char kSimplifyRtxSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Simplify_rtx";
