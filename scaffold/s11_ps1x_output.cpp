// The ps 1.x colour output, until the emitters are built: nothing is written.
#include "shaderbackend/compile/emit.h"

int scEmitPs1xColorOutput(ScHost*, ScCompileState*, ScInstruction**) { return 1; }
