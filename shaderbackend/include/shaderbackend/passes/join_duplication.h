// Join duplication between solves of the late constant propagation: the
// join of a two-armed if, fed the constant 0 by one arm, is copied into the
// arm that jumps to it and absorbed by the arm that falls into it, so that
// the next solve sees each arm's own definitions. The instruction list
// changes at once; the block records stay stale (the join is emptied) until
// the propagation rebuilds them. SSA records, cells and use lists stay
// consistent so the propagation can solve again at once.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// 0 when at least one join was duplicated (the control-flow-changed flag is
// then set), 1 when none was or the program has no phase, 0x80000002 when
// memory ran out.
uint32_t scDuplicateConstantJoins(ScCompileState* state);

// The steps, on phase `phase` of the program. Detaching never fails; the
// others return 0 or 0x80000002.
void scDetachArmPhiUses(ScCompileState* state, uint32_t phase, uint32_t arm, uint32_t join);
uint32_t scSplitJoinPhis(ScCompileState* state, uint32_t phase, uint32_t join);
uint32_t scCopyJoinIntoArm(ScCompileState* state, uint32_t phase, uint32_t arm, uint32_t join);
uint32_t scAbsorbJoinIntoArm(ScCompileState* state, uint32_t phase, uint32_t arm, uint32_t join);
