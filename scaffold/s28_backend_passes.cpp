// The machine-IR and IL optimisation passes, until they are built: each leaves
// the program as it is and succeeds.
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/passes/copies.h"
#include "shaderbackend/regalloc/dataflow.h"

namespace {
// The transfer and meet of the passes' own problem rows: they leave the
// destination as it is.
void dfTransferStandIn(uint32_t*, const ScWorkEntry*, const ScWorkEntry*, uint32_t) {}
void dfMeetStandIn(uint32_t*, const uint32_t*, const ScWorkEntry*, uint32_t) {}
}  // namespace

const ScDataFlowProblem scDataFlowProblemTable[kScDataFlowProblems] = {
    {0, scDfTransfer0, scDfMeetUnion0, scDfInitEmpty},
    {1, dfTransferStandIn, dfMeetStandIn, scDfInitFull},
    {2, dfTransferStandIn, dfMeetStandIn, scDfInitEmpty},
    {3, dfTransferStandIn, dfMeetStandIn, scDfInitFull},
    {4, dfTransferStandIn, dfMeetStandIn, scDfInitFull},
    {5, scDfTransfer5, scDfMeetIntersect5, scDfInitFull},
    {6, scDfTransfer6, scDfMeetIntersect6, scDfInitFull},
    {7, dfTransferStandIn, dfMeetStandIn, scDfInitFull},
};

void scPoolIlImmediates(ScCompileState*) {}
void scRewriteDivBySqrt(ScCompileState*) {}
void scRewriteLoopIncrements(ScCompileState*) {}
void scExpandIlNrm(ScCompileState*) {}
void scFoldIlDotOperands(ScCompileState*) {}
uint32_t scEliminateRedundantInputLoads(ScCompileState*) { return kScOk; }
void scSimplifyArithmetic(ScCompileState*) {}
void scOptimizeDotProductChains(ScCompileState*) {}
void scFoldCompares(ScCompileState*) {}
void scFoldGeometryMoves(ScCompileState*) {}
void scFormMultiplyAdds(ScCompileState*) {}
void scOptimizeIoConstantLoads(ScCompileState*) {}
void scFoldConstantMultiplyAdds(ScCompileState*) {}
void scRemoveRedundantPredicateAnds(ScCompileState*) {}
void scFoldCompareChains(ScCompileState*) {}
void scFoldCompareSelects(ScCompileState*) {}
void scSaveRegistersAcrossCalls(ScCompileState*) {}
void scLowerLoopCompares(ScCompileState*) {}
void scEmptyPass(ScCompileState*) {}
void scMergeInputLoads(ScCompileState*) {}
void scRemoveRedundantNops(ScCompileState*) {}
uint32_t scAnalyseLoopNests(ScCompileState*) { return kScOk; }
uint32_t scPropagateConstants(ScCompileState*) { return kScOk; }
uint32_t scPropagateCopiesAcrossPhases(ScCompileState*) { return kScOk; }
uint32_t scFoldLoopInductionVariables(ScCompileState*) { return kScOk; }
uint32_t scEliminateDeadCode(ScCompileState*) { return kScOk; }
uint32_t scSimplifyIfDiamonds(ScCompileState*) { return kScOk; }
uint32_t scReassociateExpressions(ScCompileState*) { return kScOk; }
uint32_t scComponentValuePass(ScCompileState*) { return kScOk; }
uint32_t scCoalesceMoveChains(ScCompileState*) { return kScOk; }
uint32_t scProcessSubroutineCalls(ScCompileState*) { return kScOk; }
uint32_t scOptimizeLoopCounters(ScCompileState*) { return kScOk; }
uint32_t scRewriteBranchConditions(ScCompileState*) { return kScOk; }
uint32_t scFoldImmediateMoves(ScCompileState*) { return kScOk; }

uint32_t scOptimizeIndexedTempStores(ScCompileState*) { return kScOk; }
uint32_t scInsertSyncInstructions(ScCompileState*) { return kScOk; }
uint32_t scMergeComponentInstructions(ScCompileState*, uint32_t) { return kScOk; }
