// Device-layer services of the context-level hooks, until the device layer
// is built: no hardware-side texture needs rebinding when contexts share, and
// no depth surface is bound for reading.
#include "driver/hooks.h"

uint32_t __glQ7ExcShareTextureObjects(GLContext*) { return 1; }
uint32_t __glQ7ExcReadDepthSurfaceFormat(HwContext*, uint32_t*) { return 0; }
