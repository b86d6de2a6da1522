// The expander's moves and mode conversions: one set per move, matrices and
// blocks in memory piece by piece, and the per-compile table of the modes
// that load and store directly.
#pragma once

#include <cstdint>

#include "fe/rtl.h"

// Moves y into x with one set in x's mode; the insn.
rtx emit_move_insn(rtx x, rtx y);
rtx emit_move_insn_1(rtx x, rtx y);
// Converts from into to; unsignedp 1 unsigned, 0 signed, -1 unknown.
void convert_move(rtx to, rtx from, int32_t unsignedp);
// x converted to mode; oldmode is read only when x has mode VOID.
rtx convert_modes(machine_mode mode, machine_mode oldmode, rtx x, int32_t unsignedp);
rtx convert_value_to_mode(machine_mode mode, rtx x, int32_t unsignedp);
// The element family of a mode: 0 integer, 1 float, 2 double.
int32_t mode_element_family(machine_mode mode);
// Copies bytes from the mem src to the mem dst in the widest vector pieces.
void move_matrix_by_vectors(rtx dst, rtx src, int32_t family, int64_t bytes);
// Block moves of a constant size between two mems; method 2 marks a move
// into an outgoing argument.
void emit_block_move_hints(rtx dst, rtx src, rtx size, int32_t family, int32_t method);
void emit_block_move_plain(rtx dst, rtx src, rtx size, int32_t family, int32_t method);
// Loads src into the registers a parallel destination lists.
void emit_group_load(rtx dst, rtx src);
// The per-function expression state: there is none.
void init_expr_function_state();

// The conversion tables the moves read (insn codes by result and operand
// mode).
inline constexpr int kConvertSignExtend = 0;
inline constexpr int kConvertZeroExtend = 1;
inline constexpr int kConvertTruncate = 2;
int32_t conversion_insn_code(int table, machine_mode to, machine_mode from);
