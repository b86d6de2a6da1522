// Loop induction variables: the table of registers a loop body advances by
// a loop-invariant amount, and the insertion point before a loop.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Allocates the program body's induction-variable table, count 0; 0 or
// kScOutOfMemory.
uint32_t scAllocInductionTable(ScCompileState* state);
// Records the instruction when it adds a loop-invariant amount to its own
// destination and marks it an induction update; 0, or negative on failure.
uint32_t scRecordBasicInduction(ScCompileState* state, ScInstruction* instruction);
// A fresh node placed before the loop that encloses `block` (after the
// block's last instruction when it lies in no loop), returned through
// `position`; 0 or kScOutOfMemory.
uint32_t scInsertAtLoopPreheader(ScInstruction** position, ScCompileState* state, uint32_t phase,
                                 uint32_t block);
