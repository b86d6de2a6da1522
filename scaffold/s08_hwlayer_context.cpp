// The hardware layer's parts of a hardware context, until the hardware layer
// is built: templates and caches are left as creation cleared
// them; buffers start and end without hardware-layer commands.
#include "hwlayer/context_state.h"

void cilInitTemplatePairsA(HwDevice*) {}
void cilInitTemplatePairsB(HwDevice*) {}
void cilInitStateCacheA(HwDevice*, void**) {}
void cilInitStateCacheB(HwDevice*, void**) {}
void cilInitStateCacheC(HwDevice*, void**) {}
void cilInitCacheCBlock(HwDevice*, uint32_t*) {}
void cilInitCacheBBlock(HwDevice*, uint32_t*) {}
void cilFreeStateCacheA(HwDevice*) {}
void cilFreeStateCacheB(HwDevice*) {}
