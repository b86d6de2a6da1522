// Context-level device hooks that come later: they answer without effect.
#include "driver/device.h"

uint32_t __glQ7ExcDeviceHookTrue() { return 1; }
uint32_t __glQ7ExcGetString(GLContext*, GLLimits*) { return 1; }
uint32_t __glQ7ExcChooseRenderFormat(uint32_t, uint32_t) { return 0; }
uint32_t __glQ7ExcChooseTextureFormat(uint32_t, uint32_t) { return 0; }
