// The copy paths of the hardware layer, until they are built: the buffer
// engine and template copies answer "not implemented".
#include "hwlayer/resource_bind.h"
#include "platform/os.h"

namespace {
constexpr int32_t kNotBuilt = int32_t(kStatusNotImplemented);
}  // namespace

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

int32_t cilPrepareStagedBlit(HwDevice*, CilBlitRequest* out, const CilBlitRequest* in) {
  *out = *in;
  return 0;
}
int32_t cilBltByTemplate(HwDevice*, CilBlitRequest*, uint32_t**) { return kNotBuilt; }
int32_t cilFinishStagedBlit(HwDevice*, CilBlitRequest*, const CilBlitRequest*) { return 0; }
