// The delta update of an ARB program's built-in state constants, run at every
// draw validation while a stage runs the program: the bound items whose GL
// state changed, then the products those changes left owing.
#include <algorithm>

#include "device/ffx_arb.h"
#include "device/ffx_state.h"
#include "device/ffx_state_items.h"
#include "device/hwcontext.h"

void __glQ7ExcUpdateStateConstants(GLContext* gc, HwContext* hwc, FfArbProgram* program) {
  if (!gc || !hwc || !program) return;
  const bool fragment = program->target == 1;
  FfConstantFile* file = fragment ? &hwc->fragmentConstantFile : &hwc->vertexConstantFile;
  uint32_t& stageDirty = fragment ? hwc->fragmentStageDirty : hwc->vertexStageDirty;
  const FfStateBindings* b = &program->bindings;
  uint8_t* written = &program->written;
  *written = 0;
  if (b->usesState) __glQ7ExcWriteBoundStateConstants(gc, hwc, b, file, written, false);
  if (b->usesFogPointDepth) __glQ7ExcWriteFogPointDepthConstants(gc, hwc, b, file, written, false);

  if (hwc->pendingProducts & 0x1) __glQ7ExcWriteMvpMatrixConstants(gc, hwc, b, b->matrixWord, file, written);
  if (hwc->pendingProducts & 0x2) {
    // Every light up to the highest pending one is recomputed.
    const uint32_t lights = std::min<uint32_t>(b->lightCount, kFfItemLights);
    for (uint32_t n = 0; n < lights && (hwc->pendingLightMask >> n) != 0; ++n)
      __glQ7ExcWriteLightProductConstants(gc, hwc, b, b->productWords[n], file, written, n);
  }
  hwc->pendingProducts = 0;
  if (*written) stageDirty |= kFfStageConstantsChanged;
}
