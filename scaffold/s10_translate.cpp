// The phase order, the pixel-input move fix-up and the register-usage
// summary, until they are built: each leaves the program as it is.
#include "shaderbackend/compile/steps.h"

void scOrderPhases(ScCompileState*) {}
void scFixupRcpRsqMoves(ScCompileState*) {}
void scSummariseRegisterUsage(ScCompileState*) {}
