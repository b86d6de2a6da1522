// The phase order and the pixel-input move fix-up, until they are built:
// each leaves the program as it is.
#include "shaderbackend/compile/steps.h"

void scOrderPhases(ScCompileState*) {}
void scFixupRcpRsqMoves(ScCompileState*) {}
