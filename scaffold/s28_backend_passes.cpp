// The machine-IR and IL optimisation passes, until they are built: each leaves
// the program as it is and succeeds.
#include "shaderbackend/compile/steps.h"

void scOptimizeIoConstantLoads(ScCompileState*) {}
void scSaveRegistersAcrossCalls(ScCompileState*) {}
void scLowerLoopCompares(ScCompileState*) {}
void scEmptyPass(ScCompileState*) {}
void scRemoveRedundantNops(ScCompileState*) {}
uint32_t scAnalyseLoopNests(ScCompileState*) { return kScOk; }
uint32_t scEliminatePartialRedundancies(ScCompileState*) { return kScOk; }
uint32_t scFoldLoopInductionVariables(ScCompileState*) { return kScOk; }
uint32_t scSimplifyIfDiamonds(ScCompileState*) { return kScOk; }
uint32_t scProcessSubroutineCalls(ScCompileState*) { return kScOk; }
uint32_t scOptimizeLoopCounters(ScCompileState*) { return kScOk; }
uint32_t scRewriteBranchConditions(ScCompileState*) { return kScOk; }

uint32_t scOptimizeIndexedTempStores(ScCompileState*) { return kScOk; }
uint32_t scInsertSyncInstructions(ScCompileState*) { return kScOk; }
