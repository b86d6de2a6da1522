// The back end's per-stage code patching, until it is built: the patch
// check reports the patches the compile state already holds, and a patched
// build leaves the target variant's code as it is.
#include "shaderbackend/host.h"
#include "shaderbackend/stage_code.h"

uint32_t scComputeStagePatchMask(ScHost*, ScCompileState*, ScCompileState* target) {
  return target ? target->stagePatchMask : 0;
}

int32_t scFinalizeStageCode(ScHost*, ScCompileState*) { return 0; }
