// The machine-IR and IL optimisation passes, until they are built: each leaves
// the program as it is and succeeds.
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/passes/induction.h"

void scPoolIlImmediates(ScCompileState*) {}
void scRewriteDivBySqrt(ScCompileState*) {}
void scRewriteLoopIncrements(ScCompileState*) {}
void scExpandIlNrm(ScCompileState*) {}
void scFoldIlDotOperands(ScCompileState*) {}
void scOptimizeDotProductChains(ScCompileState*) {}
void scOptimizeIoConstantLoads(ScCompileState*) {}
void scSaveRegistersAcrossCalls(ScCompileState*) {}
void scEmptyPass(ScCompileState*) {}
void scRemoveRedundantNops(ScCompileState*) {}
uint32_t scEliminatePartialRedundancies(ScCompileState*) { return kScOk; }
uint32_t scFoldLoopInductionVariables(ScCompileState*) { return kScOk; }
uint32_t scSimplifyIfDiamonds(ScCompileState*) { return kScOk; }
uint32_t scProcessSubroutineCalls(ScCompileState*) { return kScOk; }

uint32_t scOptimizeIndexedTempStores(ScCompileState*) { return kScOk; }
uint32_t scInsertSyncInstructions(ScCompileState*) { return kScOk; }

// Induction variables, until their pass is built: the table records
// nothing, and the preheader node goes right before the instruction that
// opens the loop enclosing the block (after the block when it lies in no
// loop). Drop these three when the induction pass lands.
uint32_t scAllocInductionTable(ScCompileState*) { return kScOk; }
uint32_t scRecordBasicInduction(ScCompileState*, ScInstruction*) { return kScOk; }
uint32_t scInsertAtLoopPreheader(ScInstruction** position, ScCompileState* state, uint32_t phase,
                                 uint32_t block) {
  if (!position || !state || !state->program || phase >= state->phaseCount) return kScBadProgram;
  ScPhase& p = state->program->phases[phase];
  if (block >= p.blockCount || !p.blocks[block].last) return kScBadProgram;
  const ScBlock& b = p.blocks[block];
  const int32_t head = b.kind == 6 || b.kind == 8 ? int32_t(block) : b.enclosingLoop;
  if (head <= 0 || uint32_t(head) >= p.blockCount || !p.blocks[head].last) {
    ScInstruction* at = b.last;
    const uint32_t status = scLinkInstruction(&at, state, nullptr, 0);
    if (status == kScOk) *position = at;
    return status;
  }
  ScInstruction* opening = p.blocks[head].last;
  ScInstruction* at = opening;
  const uint32_t status = scLinkInstruction(&at, state, nullptr, 1);
  if (status != kScOk) return status;
  if (p.first == opening) p.first = at;
  if (p.blocks[head].first == opening) p.blocks[head].first = at;
  *position = at;
  return kScOk;
}
