// The copy paths of the hardware layer, until they are built: the copies
// answer "not implemented" and the tests take no path.
#include "hwlayer/resource_bind.h"
#include "platform/os.h"

namespace {
constexpr int32_t kNotBuilt = int32_t(kStatusNotImplemented);
}

uint32_t cilCanCopyWholeBuffer(HwDevice*, const CilBufferCopyRequest*) { return 0; }
uint32_t cilCanCopyBufferByEngine(HwDevice*, const CilBufferCopyRequest*) { return 0; }
int32_t cilPrepareBufferCopy(HwDevice*, CilBlitRequest* out, const CilBlitRequest* in) {
  *out = *in;
  return 0;
}
int32_t cilCopyByTemplate2(HwDevice*, CilBlitRequest*, uint32_t**) { return kNotBuilt; }
int32_t cilFinishBufferCopy(HwDevice*, CilBlitRequest*, const CilBlitRequest*) { return 0; }
int32_t cilPrepareBufferStaging(HwDevice*, CilBufferCopyRequest* out, const CilBufferCopyRequest* in) {
  *out = *in;
  return 0;
}
int32_t cilCopyBufferByEngine(HwDevice*, const CilBufferCopyRequest*) { return kNotBuilt; }
int32_t cilFinishBufferStaging(HwDevice*, CilBufferCopyRequest*, const CilBufferCopyRequest*) {
  return 0;
}
int32_t cilCopyBufferByCpu(HwDevice*, const CilBufferCopyRequest*) { return kNotBuilt; }

uint32_t cilCanBlitByEngine(HwDevice*, const CilBlitRequest*, void*) { return 0; }
void cilPrepareEngineBlit(HwDevice*, CilBlitRequest* prepared, const CilBlitRequest* request) {
  *prepared = *request;
}
int32_t cilBlitByEngine(HwDevice*, CilBlitRequest*) { return kNotBuilt; }
int32_t cilFinishEngineBlit(HwDevice*, CilBlitRequest*, const CilBlitRequest*, uint32_t) { return 0; }
int32_t cilPrepareStagedBlit(HwDevice*, CilBlitRequest* out, const CilBlitRequest* in) {
  *out = *in;
  return 0;
}
int32_t cilBltByTemplate(HwDevice*, CilBlitRequest*, uint32_t**) { return kNotBuilt; }
int32_t cilFinishStagedBlit(HwDevice*, CilBlitRequest*, const CilBlitRequest*) { return 0; }
int32_t cilCopySurfaceByCpu(HwDevice*, const CilBlitRequest*) { return kNotBuilt; }
int32_t cilCopySubresourceByCpu(HwDevice*, const CilBlitRequest*) { return kNotBuilt; }
int32_t cilBlitByCpu(HwDevice*, const CilBlitRequest*) { return kNotBuilt; }
