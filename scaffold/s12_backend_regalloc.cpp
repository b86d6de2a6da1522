// The driver's allocation steps, until register allocation is built: they
// leave the program as it is.
#include "shaderbackend/compile/steps.h"

uint32_t scAllocatePredicateRegisters(ScCompileState*) { return kScOk; }
uint32_t scAllocateTempRegisters(ScCompileState*) { return kScOk; }
