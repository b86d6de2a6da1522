// The phase order and the register-usage summary, until they are built: each leaves the program as it is.
#include "shaderbackend/compile/steps.h"

void scOrderPhases(ScCompileState*) {}
void scSummariseRegisterUsage(ScCompileState*) {}
