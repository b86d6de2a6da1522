// The clears that resource creation runs and the copy into a shadow
// resource, until the clear and copy code is built: the clears succeed
// without work, the copy is not implemented.
#include "hwlayer/resource_create.h"

uint32_t cilClearSurfaceMeta(HwDevice*, CilResource*) { return 0; }
uint32_t cilClearNewDepthSurface(HwDevice*, CilResource*) { return 0; }
uint32_t cilCopyToShadow(HwDevice*, CilResource*, CilResource*, uint32_t) { return 0x80000001u; }
