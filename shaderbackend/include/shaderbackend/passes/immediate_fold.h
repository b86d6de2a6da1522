// Immediate operands in the forms the hardware accepts: one of eight inline
// constants, the immediate field of an integer opcode's immediate form, or a
// value loaded by MOVIMM into a register (or onto the forward path).
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Operand kinds of the forward path and of the inline constants.
inline constexpr uint32_t kScKindForward = 18, kScKindInline = 19;
inline constexpr uint32_t kScInlineConstantCount = 8;
// The value of each inline constant, by number.
inline constexpr uint32_t kScInlineConstants[kScInlineConstantCount] = {
    0x00000000, 0x3f800000, 0x3f000000, 0xffffffff, 0x00000001, 0x40000000, 0x40800000, 0x3e800000};

// Bits of ScInstruction::foldFlags.
inline constexpr uint8_t kScFoldKeepImmediates = 1u << 0;  // the immediates stay as they are
inline constexpr uint8_t kScFoldRegisterForm = 1u << 1;    // an FMOV that must not become MOVIMM

// The immediate form of a register-form opcode word, and back; 0 for none.
uint32_t scImmediateFormOf(uint32_t opcode);
uint32_t scRegisterFormOf(uint32_t opcode);

// 1 when `value` under `modifier` is an inline constant for `opcode`: the
// operand is rewritten to kind 19 with the constant's number and a modifier
// that keeps the operand's value.
uint32_t scInlineConstant(uint32_t opcode, uint32_t value, uint32_t modifier, ScOperand* operand);
// 1 when the instruction now takes the immediate in `slot` in its immediate
// form (for slot 0 the sources were exchanged).
uint32_t scUseImmediateForm(ScCompileState* state, ScInstruction* instruction, uint32_t slot);
// 1 when an ICMP's immediate source 0 moved into source 1 (condition mirrored).
uint32_t scSwapCompareForForward(ScCompileState* state, ScInstruction* instruction, uint32_t slot);

// Rewrites every immediate of the program; 0, kScOutOfMemory when a node
// cannot be had, kScLimit for an INTP_PROG_LINEARI whose immediate does not
// fit its field.
uint32_t scFoldImmediateOperands(ScCompileState* state);
