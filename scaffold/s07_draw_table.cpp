// Draw validation and emission come later: the device-table slots of the draw
// path get functions that do nothing, except that glFlush and glFinish submit
// the context's command buffer (nothing is drawn, so there is nothing to wait
// for), and no geometry shader is ever bound.
#include "device_gen/device_slot_functions.h"
#include "driver/hooks.h"
#include "driver/hwcontext.h"

uint32_t __glQ7ExcDrawImmediate(GLContext*, uint32_t) { return 0; }
uint32_t __glQ7ExcPrepareDraw(GLContext*, uint32_t) { return 0; }
uint32_t __glQ7ExcPrepareVertexStreams(GLContext*) { return 0; }
uint32_t __glQ7ExcEndDraw(GLContext*) { return 0; }
uint32_t __glQ7ExcEndDrawHw(GLContext*) { return 0; }
uint32_t __glQ7ExcValidate(GLContext*) { return 0; }
uint32_t __glQ7ExcReleaseVertexBuffer(GLContext*) { return 0; }
uint32_t __glQ7ExcFreeClientMemory(GLContext*) { return 0; }
uint32_t __glQ7ExcReleaseCachedVertexBuffers(GLContext*) { return 0; }
uint32_t __glQ7ExcPauseStreamOut(GLContext*) { return 0; }
uint32_t __glQ7ExcResumeStreamOut(GLContext*) { return 0; }
uint32_t __glQ7ExcGetGeometryInputPrimitive(GLContext*) { return 0x0500; }  // GL_INVALID_ENUM

uint32_t __glQ7ExcGlFlush(GLContext* gc) {
  HwContext* hw = __glQ7ExcHwContext(gc);
  return hw ? __glQ7ExcFlush(hw) : 0;
}

uint32_t __glQ7ExcGlFinish(GLContext* gc) { return __glQ7ExcGlFlush(gc); }
