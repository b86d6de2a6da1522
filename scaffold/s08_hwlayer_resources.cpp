// Hardware resources of the hardware layer, until it is built: creation
// succeeds without video memory and destruction has nothing to release.
#include "hwlayer/resources.h"

int32_t cilCreateResource(HwDevice*, CilResourceRequest* request) { return request ? 0 : -1; }
void cilDestroyResource(HwDevice*, void*) {}
