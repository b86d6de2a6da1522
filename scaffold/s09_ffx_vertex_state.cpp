// The fixed-function vertex emulation block comes later: creation only marks
// it dirty and nothing is allocated.
#include "device/ffx_programs.h"
#include "driver/hwcontext.h"

uint32_t __glQ7ExcInitFfVertexState(GLContext*, HwContext* hwc) {
  hwc->ffVertex.dirty = 1;
  return 1;
}
void __glQ7ExcFreeFfVertexState(GLContext*, HwContext*) {}
