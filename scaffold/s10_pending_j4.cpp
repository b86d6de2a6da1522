// The IL simplifications, until the IL folding and control-flow passes are
// built: each leaves the IL list as it is.
#include "shaderbackend/compile/il_passes.h"

uint32_t scRemoveKnownIlBranches(ScCompileState*) { return kScOk; }
uint32_t scUnrollIlLoops(ScCompileState*) { return kScOk; }
uint32_t scPropagateIlConstants(ScCompileState*) { return kScOk; }
