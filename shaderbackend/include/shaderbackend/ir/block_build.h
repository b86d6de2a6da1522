// Basic blocks of a phase: the IL block build before translation, the
// hardware block build after it and the control-flow graph over the
// hardware blocks. scBuildIlPhaseBlocks, scBuildPhaseBlocks and
// scBuildPhaseCfg are declared with the compile steps.
//
// Block arrays: slot 0 is the entry sentinel, slot 1 the exit sentinel,
// real blocks follow from slot 2 in instruction order and the first slot
// whose valid flag is 0 ends the array. ScPhase::blockCount is the array's
// capacity in slots, ScPhase::realBlocks the number of real blocks.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Block-ending kinds that only the hardware build sees.
inline constexpr uint32_t kScFlowIfSecondForm = 2, kScFlowRewrittenBranch = 18,
                          kScFlowCompareBranch = 19, kScFlowJump = 20, kScFlowFinalJump = 21;

// The ending kind an IL instruction gives the block it ends.
uint32_t scIlBlockEndingKind(const ScIlInstruction* il);
// Sets the reached mark (visited) of `block` and of every block reachable
// from it that is not marked yet, over successor slot 0 then slot 1. The
// sentinels are never marked.
void scMarkReachableBlocks(ScCompileState* state, uint32_t phase, uint32_t block);
// Marks the blocks unreachable from block 2 deleted (skip), drops them from
// their successors' predecessor slots and removes their instructions.
void scRemoveUnreachableBlocks(ScCompileState* state, uint32_t phase);
