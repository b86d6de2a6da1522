// The stage output writes, until they are built: nothing is written.
#include "shaderbackend/compile/emit.h"

int scEmitOutputExports(ScHost*, ScCompileState*, ScInstruction**) { return 1; }
