// Liveness of the current register class's values: the per-block backward
// solve, the repair of the live-out sets around loops, the marking of the
// instructions that compute a pixel program's alpha output, and the step
// that moves the live sets of the allocator's block walk back over one
// instruction.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Fills every phase's current work array with one entry per block reachable
// from block 0 (reversed pre-order), summarises the blocks, solves the
// backward problem (the meet-side sets become the live-out sets) and repairs
// the loops. 0, or kScOutOfMemory before the solve.
uint32_t scComputeValueLiveness(ScCompileState* state);
// Applies one instruction to its block's gen (upward-exposed reads) and kill
// (written or read) sets; blocks are walked last instruction first.
void scComputeInstructionLiveness(ScCompileState* state, ScInstruction* instr, ScWorkEntry* entry);
// `reader` reads `value`: EMITALPHA takes the alpha-source flag, and a
// flagged reader passes it on to the value's definition (pixel programs,
// classes 0 and 1).
void scMarkAlphaEmitSource(ScCompileState* state, ScInstruction* reader, uint32_t value);

// The loop repair of the live-out sets.
void scAdjustLoopLiveness(ScCompileState* state);
// Drops from the entry's live-out every value live through its block
// untouched, except pseudo values and array values written through an
// index; 1 when something was dropped.
uint32_t scTrimExitLiveness(ScCompileState* state, ScWorkEntry* entry);
void scPruneLiveOnEdge(ScCompileState* state, const ScWorkEntry* from, ScWorkEntry* to);
void scAddLiveOnBackEdge(ScCompileState* state, const ScWorkEntry* from, ScWorkEntry* to);

// Moves the live node set (over the allocator's web nodes) and the live
// value set from the point after `instr` to the point before it.
void scStepLiveSetsBack(ScCompileState* state, ScInstruction* instr, uint32_t* liveNodes,
                        uint32_t* liveValues);
