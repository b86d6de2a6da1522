// The copy through the second blit template, until it is built: it takes no
// pair.
#include "hwlayer/resource_bind.h"

uint32_t cilCanCopyLinear(HwDevice*, const CilBlitRequest*) { return 0; }
int32_t cilPrepareLinearCopy(HwDevice*, CilBlitRequest* out, const CilBlitRequest* in) {
  *out = *in;
  return 0;
}
int32_t cilFinishLinearCopy(HwDevice*, CilBlitRequest*, const CilBlitRequest*) { return 0; }
