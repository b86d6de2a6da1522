// The hardware layer's parts of a hardware context, until the hardware layer
// is built: templates and caches are left as creation cleared
// them; constant buffers get their CPU copy only; buffers start and end
// without hardware-layer commands.
#include "hwlayer/context_state.h"
#include "platform/os.h"

void cilInitFixedShaderTemplate(HwDevice*, CilFixedShaderTemplate*) {}
void cilInitTemplatePairsA(HwDevice*) {}
void cilInitTemplatePairsB(HwDevice*) {}
void cilInitStateCacheA(HwDevice*, void**) {}
void cilInitStateCacheB(HwDevice*, void**) {}
void cilInitStateCacheC(HwDevice*, void**) {}
void cilInitCacheCBlock(HwDevice*, uint32_t*) {}
void cilInitCacheBBlock(HwDevice*, uint32_t*) {}
void cilFreeStateCacheA(HwDevice*) {}
void cilFreeStateCacheB(HwDevice*) {}

int32_t cilAllocShaderBufferShadow(HwDevice*, CilShaderBuffer* buffer) {
  void* copy = nullptr;
  if (osAllocMem(buffer->length, kTagDQ71, &copy) != kOsMemOk) return int32_t(kStatusOutOfMemory);
  buffer->cpuCopy = static_cast<uint8_t*>(copy);
  return 0;
}
int32_t cilAllocShaderBuffer(HwDevice*, CilShaderBuffer*) { return 0; }
int32_t cilUploadShaderBuffer(HwDevice*, CilShaderBuffer*) { return 0; }
void cilFreeShaderBuffer(HwDevice*, CilShaderBuffer*) {}
void cilFreeShaderBufferShadow(HwDevice*, CilShaderBuffer* buffer) {
  osFreeMem(buffer->cpuCopy);
  buffer->cpuCopy = nullptr;
}

void cilPerDrawKick(HwDevice*, uint32_t) {}
