// The fixed-function program generator and its lighting code come later:
// a generated program is an empty vs_2_0 program.
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "driver/hwcontext.h"

FfLightingEmitterFn __glQ7FfLightingEmitter = nullptr;

uint32_t __glQ7ExcEmitFfLighting(HwContext*, uint32_t**) { return 1; }

namespace {
uint32_t emptyProgram(FfVertexState* vs) {
  vs->workBuffer[0] = 0xFFFE0200u;  // vs_2_0
  vs->workBuffer[1] = 0x0000FFFFu;  // end
  return 8;
}
}  // namespace

uint32_t __glQ7ExcGenerateFfVertexProgram(GLContext*, HwContext* hwc, FfVertexCacheEntry*) {
  return emptyProgram(&hwc->ffVertex);
}
void __glQ7ExcGenerateFfInternalVertexProgram(GLContext*, FfVertexState* vs, uint32_t* length,
                                              FfVertexCacheEntry*) {
  *length = emptyProgram(vs);
}
