// The algebraic identities of the arithmetic opcodes when one source is a
// known constant: an instruction rewritten in place into a simpler one, and
// which source an instruction's result equals for a known source value.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// The operation kind of an opcode word: 0 FADD, 1 FMUL, 2 FMAD and FMAD2,
// 3 IADD, 4 IMUL32, 5 IMUL24, 6 IMUL16, 7 OR, 8 AND, 9 RCP and RSQ, 10 LOG
// and EXP, 11 every other word.
uint32_t scArithmeticKind(uint32_t opcode);

// Rewrites the instruction when an immediate source makes it trivial (x * 1,
// x + -0.0, x | 0, FMAD with a factor of +-1, SEL with a constant
// condition ...); only rewrites that keep the result for every other source
// value (infinities, NaN and signed zeros included) are made.
void scSimplifyConstantOperands(ScCompileState* state, ScInstruction* instruction);
// The source (0-2) whose value the result equals when source `slot` holds
// `value`, or -1.
int32_t scIdentityOperand(const ScInstruction* instruction, uint32_t value, uint32_t slot);
