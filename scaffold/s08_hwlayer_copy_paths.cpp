// The template blits of the hardware layer, until they are built: they
// answer "not implemented".
#include "hwlayer/resource_bind.h"
#include "platform/os.h"

namespace {
constexpr int32_t kNotBuilt = int32_t(kStatusNotImplemented);
}  // namespace

int32_t cilPrepareStagedBlit(HwDevice*, CilBlitRequest* out, const CilBlitRequest* in) {
  *out = *in;
  return 0;
}
int32_t cilBltByTemplate(HwDevice*, CilBlitRequest*, uint32_t**) { return kNotBuilt; }
int32_t cilFinishStagedBlit(HwDevice*, CilBlitRequest*, const CilBlitRequest*) { return 0; }
