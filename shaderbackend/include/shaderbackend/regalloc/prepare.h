// Bringing the instruction list into the form register allocation expects:
// explicit address computations (IADD_INDEX, later IADDI) for relatively
// addressed outputs and indexable-temporary arrays, and constant-file
// operands loaded by CLD instructions.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Gives every destination and source of register type 1 or 20 its own
// IADD_INDEX in front of the instruction; 0, or kScOutOfMemory when an
// insertion failed (the operands done so far keep their address computation).
uint32_t scAssignOutputRegisters(ScCompileState* state);
// Inserts in front of `instruction` an IADD_INDEX computing base + offset
// for it and clears *addressLink; the address temporary's id, or kScNone
// when the node could not be had (nothing changes then).
uint32_t scInsertIndexAdd(ScCompileState* state, ScInstruction* instruction, uint32_t baseId,
                          uint32_t offset, ScInstruction** addressLink, uint32_t arrayNumber);

// The CLD address of constant-file id `id` (4 x register + component,
// bank from bit 14); banks that reach past 0xFFFF set bit 22 and keep only
// the bank's low two bits.
uint32_t scConstantAddress(uint32_t id);
// Loads every constant-file operand with a CLD; 0, or kScOutOfMemory when
// an insertion failed.
uint32_t scPrepareRegisterAllocation(ScCompileState* state);

// Turns every IADD_INDEX into IADDI and links the address operand of the
// first reader of its result to it.
void scFoldIndexAdds(ScCompileState* state);
// The destination of `user` when it is addressed through `iaddi`'s result,
// else the first such source, gets `iaddi` as its address link.
void scLinkIndexAddUser(ScInstruction* iaddi, ScInstruction* user);
