// Draw validation and emission come later: the device-table slots of the draw
// path get functions that do nothing, except that glFlush and glFinish submit
// the context's command buffer (nothing is drawn, so there is nothing to wait
// for).
#include "device_gen/device_slot_functions.h"
#include "driver/hooks.h"
#include "driver/hwcontext.h"

uint32_t __glQ7ExcDrawImmediate(GLContext*, uint32_t) { return 0; }

uint32_t __glQ7ExcGlFlush(GLContext* gc) {
  HwContext* hw = __glQ7ExcHwContext(gc);
  return hw ? __glQ7ExcFlush(hw) : 0;
}

uint32_t __glQ7ExcGlFinish(GLContext* gc) { return __glQ7ExcGlFlush(gc); }
