// The fixed-function fragment block and the legacy shader defaults of a
// hardware context come later: creation leaves them as it cleared them.
#include "device/ffx_programs.h"
#include "driver/hwcontext.h"

uint32_t __glQ7ExcInitFfFragmentState(GLContext*, HwContext* hwc) {
  return __glQ7ExcInitFfFragmentCache(hwc);
}
void __glQ7ExcFreeFfFragmentState(GLContext*, HwContext* hwc) { __glQ7ExcFreeFfFragmentCache(hwc); }
void __glQ7ExcInitDefaultFragmentShaderATI(GLContext*) {}
