// Resource views of the device layer, until it is built: a view is an empty
// block, and usage classes map to their hardware codes.
#include "driver/default_resources.h"

HwResourceView* __glQ7ExcCreateShaderResourceView(HwContext* hwc, HwResourceRecord* record,
                                                  uint32_t, uint32_t, uint32_t, uint32_t) {
  if (!hwc || !record || !hwc->head.imports.calloc) return nullptr;
  return static_cast<HwResourceView*>(hwc->head.imports.calloc(nullptr, 1, 16));
}

uint32_t __glQ7ExcGetResourceUsageCode(uint32_t usageClass) {
  switch (usageClass) {
    case 1:
    case 3:
      return 2;
    case 2:
      return 4;
    case 4:
      return 6;
    default:
      return 1;
  }
}
