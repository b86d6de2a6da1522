// The metadata copy of a plain copy between two compressed surfaces, until
// it is built: "not implemented".
#include "hwlayer/resource_bind.h"
#include "platform/os.h"

int32_t cilCopySurfaceMeta(HwDevice*, const CilBlitRequest*) {
  return int32_t(kStatusNotImplemented);
}
