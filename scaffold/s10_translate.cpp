// The phase order, until it is built: it leaves the phases as they are.
#include "shaderbackend/compile/steps.h"

void scOrderPhases(ScCompileState*) {}
