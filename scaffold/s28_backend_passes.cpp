// The machine-IR and IL optimisation passes, until they are built: each leaves
// the program as it is and succeeds.
#include "shaderbackend/compile/steps.h"

void scPoolIlImmediates(ScCompileState*) {}
void scRewriteDivBySqrt(ScCompileState*) {}
void scRewriteLoopIncrements(ScCompileState*) {}
void scExpandIlNrm(ScCompileState*) {}
void scFoldIlDotOperands(ScCompileState*) {}
void scOptimizeDotProductChains(ScCompileState*) {}
