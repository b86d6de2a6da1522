// The instruction scheduler, until it is built: the instructions keep their
// order and no issue groups are formed.
#include "shaderbackend/compile/steps.h"

uint32_t scScheduleInstructions(ScCompileState*, uint32_t, uint32_t) { return kScOk; }
uint32_t scScheduleForRegisterPressure(ScCompileState*, uint32_t) { return kScOk; }
// No opcode has an execution class yet: constant loads take the plain form.
uint32_t scOpcodeExecutionClass(uint32_t) { return 0; }
