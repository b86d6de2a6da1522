// The program state of a new hardware context: no programs, fixed-function
// modes.
#include <cstring>

#include "device/hooks.h"
#include "device/hwcontext.h"

void __glQ7ExcInitProgramState(GLContext*, HwContext* hwc) {
  std::memset(&hwc->program, 0, sizeof hwc->program);
  hwc->draw.vertexMode = kStageModeFixed;
  hwc->draw.fragmentMode = kStageModeFixed;
}
