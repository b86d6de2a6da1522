// The clears that resource creation runs, until the clear code is built:
// they succeed without work.
#include "hwlayer/resource_create.h"

uint32_t cilClearNewDepthSurface(HwDevice*, CilResource*) { return 0; }
