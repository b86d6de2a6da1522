// Device-layer services of the context-level hooks, until the device layer
// is built: no depth surface is bound for reading.
#include "driver/hooks.h"

uint32_t __glQ7ExcReadDepthSurfaceFormat(HwContext*, uint32_t*) { return 0; }
