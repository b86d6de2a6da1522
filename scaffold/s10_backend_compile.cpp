// The stage patch handlers are built with the stage patches; until then each
// entry of the handler lists applies nothing and writes nothing.
#include "shaderbackend/stage_patch.h"

int32_t scBuildTexcoordGeometryProgram(ScStagePatchContext*, ScCompileState*, ScStagePatchState*, uint32_t) { return 0; }
