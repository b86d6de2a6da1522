// The back end's stage-code patching, until the back end is built: the
// patch check reports the patches the compile state already holds, a patched
// build leaves the target variant's code as it is, and a compile state holds
// nothing of the back end's to release.
#include "shaderbackend/stage_code.h"

uint32_t scComputeStagePatchMask(ScHost*, ScCompileState*, ScCompileState* target) {
  return target ? target->stagePatchMask : 0;
}

int32_t scFinalizeStageCode(ScHost*, ScCompileState*) { return 0; }

void scReleaseCompileState(ScHost*, ScCompileState*) {}
