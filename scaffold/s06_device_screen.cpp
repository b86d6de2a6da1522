// Device-layer resources of a thread slot, until the device layer is built:
// no slot holds a per-screen buffer record, so there is nothing to release.
#include "driver/device.h"

void __glQ7ExcReleaseScreenBuffer(DeviceRecord*, uint32_t, DriSlotReleaseFn) {}
