// The machine-IR and IL optimisation passes, until they are built: each leaves
// the program as it is and succeeds.
#include "shaderbackend/compile/steps.h"

void scPoolIlImmediates(ScCompileState*) {}
void scRewriteDivBySqrt(ScCompileState*) {}
void scRewriteLoopIncrements(ScCompileState*) {}
void scExpandIlNrm(ScCompileState*) {}
void scFoldIlDotOperands(ScCompileState*) {}
void scOptimizeDotProductChains(ScCompileState*) {}
void scSaveRegistersAcrossCalls(ScCompileState*) {}
void scLowerLoopCompares(ScCompileState*) {}
uint32_t scAnalyseLoopNests(ScCompileState*) { return kScOk; }
uint32_t scEliminatePartialRedundancies(ScCompileState*) { return kScOk; }
uint32_t scFoldLoopInductionVariables(ScCompileState*) { return kScOk; }
uint32_t scProcessSubroutineCalls(ScCompileState*) { return kScOk; }
uint32_t scOptimizeLoopCounters(ScCompileState*) { return kScOk; }
uint32_t scRewriteBranchConditions(ScCompileState*) { return kScOk; }
