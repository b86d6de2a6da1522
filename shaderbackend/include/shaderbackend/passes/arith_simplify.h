// Arithmetic simplification: the constant identities, then integer
// instructions that read a MOVIMM result take their immediate opcode form,
// and constant shifts fold into the source-0 shift of later instructions.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// 1 when `value` fits the immediate field of the immediate form of the
// register-form opcode word `opcode`; 0 for opcodes without one.
uint32_t scImmediateFitsField(uint32_t opcode, uint32_t value);

// The rewrites that start at `instr` (a MOVIMM or a constant shift) in
// block `block` of phase `phase`.
void scUseImmediateForms(ScCompileState* state, uint32_t phase, uint32_t block,
                         ScInstruction* instr);

// Gives the source 0 of `shift` a fresh register: its definition in the
// block writes it, or with `copy` set (or a reader between) an FMOV after
// the definition copies it there. The new id, or kScNone when the block
// holds no definition before the shift or no node can be had (nothing
// changed then).
uint32_t scRenameShiftSource(ScCompileState* state, uint32_t phase, uint32_t block,
                             ScInstruction* shift, uint32_t copy);
