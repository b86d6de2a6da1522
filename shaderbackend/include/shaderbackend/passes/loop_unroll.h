// Loop unrolling after translation and loop rotation on the built blocks.
// scAnalyseLoopNests and scRewriteBranchConditions are compile steps
// (compile/steps.h); the operations they are made of are declared here.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// The most instructions the copies of a loop body may add up to.
inline constexpr uint32_t kScUnrollBudget = 128;

// One innermost loop, as the unrolling sees it.
struct ScLoopSummary {
  ScInstruction* opening;
  ScInstruction* closing;    // the instruction before the opening's target
  uint32_t phase;
  uint32_t bodySize;         // instructions strictly between the two
  uint32_t breaks;
  uint32_t continues;
  uint32_t otherBranches;    // other instructions with a branch target
  uint32_t switchBreaks;
  uint32_t switches;
  int32_t tripCount;
  uint32_t tripCountKnown;
  uint32_t maintenanceOnly;  // the body only advances the loop's counters
  uint32_t countedLoop;      // the opening's counted-loop mark
};

// 0, or kScOutOfMemory when a copy cannot be made (the compile fails).
uint32_t scUnrollLoopNest(ScCompileState* state, uint32_t phase, ScInstruction* opening);
// 1 with the iteration count of an SM1-3 LOOP whose count a MOVIMM sets
// within six instructions before it.
uint32_t scConstantTripCount(ScCompileState* state, const ScInstruction* opening, int32_t* count,
                             uint32_t sm4);
// Each sets *removed to 1 when the loop is gone; 0 or kScOutOfMemory.
uint32_t scUnrollLoopFully(ScCompileState* state, ScLoopSummary* loop, uint32_t sm4,
                           uint32_t* removed);
uint32_t scUnrollLoopPartially(ScCompileState* state, ScLoopSummary* loop, uint32_t sm4);
// Adds `copies` copies of the body: after it inside the loop, or before
// the opening instruction (`before`); 0 or kScOutOfMemory.
uint32_t scReplicateLoopBody(ScCompileState* state, ScLoopSummary* loop, uint32_t copies,
                             uint32_t before);
// Links a fresh node that copies `from` completely before (`before` 1) or
// after *position, and returns it through `position`; 0 or kScOutOfMemory.
uint32_t scInsertInstructionCopy(ScInstruction** position, ScCompileState* state,
                                 const ScInstruction* from, uint32_t before);
