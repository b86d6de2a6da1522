// The opcode lowering's steps that the translation calls around the
// instructions, until the lowering is built: the phase code and phase
// outputs emit nothing.
#include "shaderbackend/compile/emit.h"

int scBeginPhaseCode(ScHost*, ScIlInstruction*, ScInstruction**, uint32_t, uint32_t) { return 1; }
int scEmitPhaseOutputs(ScHost*, ScCompileState*, ScInstruction**) { return 1; }
