// The per-draw constant refresh of an ATI fragment shader: the context
// constants that changed since their last upload.
#include <cstring>

#include "device/ati_fragment_shader.h"
#include "device/ffx_keys.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "gl/context.h"

void __glQ7ExcUpdateFragmentShaderConstantsATI(GLContext* gc, HwContext* hwc, void* shader) {
  if (!gc || !hwc) return;
  GLAtiFragmentShaderState& s = gc->atiFragmentShader;
  auto* sh = shader ? static_cast<GLAtiFragmentShader*>(shader) : s.bound;
  if (!sh || !sh->writer) return;
  const uint32_t mask = s.dirtyConstants & sh->usedConstants & ~sh->localConstants & 0xFF;
  s.dirtyConstants = 0;
  if (!mask) return;
  for (uint32_t k = 0; k < kGLAtiConstants; ++k) {
    if (!(mask >> k & 1)) continue;
    std::memcpy(hwc->fragmentConstantFile.slots[k], s.constants[k], 4 * sizeof(float));
    __glQ7ExcMarkConstantSlot(hwc->fragmentConstantFile.dirty, k);
  }
  sh->writer->written = 1;
  hwc->fragmentStageDirty |= kFfStageConstantsChanged;
}
