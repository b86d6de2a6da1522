// Fixed-function emulation blocks of a hardware context, until the emulation
// is built: the blocks stay as creation cleared them and no default program
// has a hardware record.
#include "device/ffx_programs.h"
#include "driver/hwcontext.h"

FfLightingEmitterFn __glQ7FfLightingEmitter = nullptr;

uint32_t __glQ7ExcEmitFfLighting(HwContext*, uint32_t**) { return 1; }
uint32_t __glQ7ExcInitFfVertexState(GLContext*, HwContext* hwc) {
  hwc->ffVertex.dirty = 1;
  return 1;
}
void __glQ7ExcInitFfFragmentState(GLContext*, HwContext*) {}
void __glQ7ExcFreeFfVertexState(GLContext*, HwContext*) {}
void __glQ7ExcFreeFfFragmentState(GLContext*, HwContext*) {}
void __glQ7ExcInitDefaultProgramsARB(GLContext*, HwContext*) {}
void __glQ7ExcInitDefaultVertexShaderEXT(GLContext*) {}
void __glQ7ExcInitDefaultFragmentShaderATI(GLContext*) {}
