// The hardware layer's flush of a device, until the hardware layer is built:
// it submits what the device's command manager holds; nothing runs that a
// wait could follow.
#include "hwlayer/fences.h"
#include "platform/cm.h"
#include "platform/hwdevice.h"

uint32_t cilFlushAndSync(HwDevice* device, uint32_t) {
  if (!device || !device->commandManager) return 0;
  return cmFlush(device->commandManager, 0);
}
