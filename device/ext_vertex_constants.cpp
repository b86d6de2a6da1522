// The per-draw constant update of an EXT vertex shader: the bound state
// items whose GL state changed, then the products left owing.
#include "device/ext_vertex_shader.h"
#include "device/ffx_keys.h"
#include "device/hwcontext.h"

void __glQ7ExcUpdateVertexShaderConstantsEXT(GLContext* gc, HwContext* hwc, void* shader) {
  auto* w = static_cast<FfExtShaderWriter*>(shader);
  if (!gc || !hwc || !w) return;
  w->written = 0;
  if (w->hasBoundState) __glQ7ExcWriteBoundStateConstantsEXT(gc, hwc, w, false);
  __glQ7ExcWritePendingProductsEXT(gc, hwc, w);
  if (w->written) hwc->vertexStageDirty |= kFfStageConstantsChanged;
}
