// Global redundancy elimination by lazy code motion: equivalent computations
// of the program form expression classes; each class gets one result
// register, its computation is placed at the latest points where it is
// still safe and useful (loop-invariant ones in a pre-header of their loop)
// and the computations that became redundant turn into moves of the result.
// The step itself, scEliminatePartialRedundancies, is declared with the
// compile steps.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Whether a sample opcode takes its level (or sample index) from its
// operands, so that its result does not depend on the lanes running with it.
bool scSampleHasExplicitLevel(uint32_t opcode);

// The landing blocks the pass added, per phase: the index of the first one
// (kScNone when the phase got none). A pre-header is the landing block in
// predecessor slot 0 of its loop's opening block.
struct ScLandingBlocks {
  uint32_t* firstLanding;  // phaseCount entries, host storage
  uint32_t phases;
};

// Adds the landing blocks: a block on each edge from a block with several
// predecessors into a block that branches two ways, and a pre-header before
// every loop-opening block that takes over the predecessors outside the
// loop (those inside keep their edges, moved to free slots when slot 0 held
// one). 0, kScOutOfMemory or kScBadProgram; `out` is freed with
// scFreeLandingBlocks.
uint32_t scAddLandingBlocks(ScCompileState* state, ScLandingBlocks* out);
void scFreeLandingBlocks(ScCompileState* state, ScLandingBlocks* landing);

// One round: classes, local and global sets, placement. `changed` is set
// when an instruction was placed or rewritten, `controlFlowChanged` when a
// computation went into a call block. 0 or a negative status; the round's
// storage is freed either way.
uint32_t scRedundancyRound(ScCompileState* state, const ScLandingBlocks* landing,
                           uint32_t* changed, uint32_t* controlFlowChanged);
