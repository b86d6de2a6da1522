// The register toggle: before the layer draws with its own pipelines it
// points a pair of registers at one of the two 8 KiB halves of the device's
// toggle allocation. The packets go out only when the mode changes.
#include "hwlayer/cache_flush.h"
#include "hwlayer/resource_bind.h"
#include "platform/cm.h"
#include "platform/os.h"
#include "sync_private.h"

namespace {
constexpr uint32_t kToggleWords[2] = {0xe14011e0, 0xe14011e1};
constexpr uint32_t kToggleRelocation = 68;
constexpr uint32_t kHalfBytes = 8192;
constexpr uint32_t kToggleCommandDwords = 72;
}  // namespace

int32_t cilEmitRegisterToggle(HwDevice* device, uint32_t** cursor, uint32_t mode) {
  MmMemoryFields& toggle = device->registerToggle;
  if (!toggle.allocation) return kStatusSuccess;
  device->toggleRequested = mode;
  if (mode != device->toggleEmitted) {
    cilsync::Command c(device, cursor);
    if (!c.open(kToggleCommandDwords, 1, 2)) return int32_t(kStatusFailure);
    if (!cursor) cilEmitPipelineDrain(device, c.at());
    // Mode 1 puts the first register on the lower half, any other mode on
    // the upper half; the second register takes the other half.
    const uint32_t offsets[2] = {mode == 1 ? 0 : kHalfBytes, mode == 1 ? kHalfBytes : 0};
    for (uint32_t i = 0; i < 2; ++i) {
      uint32_t* w = c.p;
      w[0] = kToggleWords[i];
      w[1] = offsets[i];
      if (CommandManager* cm = device->commandManager) {
        const CilRelocation r{0, toggle.allocation, 0, CilRelocationTypeTable[kToggleRelocation],
                              kToggleRelocation, offsets[i], &w[1]};
        cmAddAllocation(cm, &r);
      }
      c.p += 2;
    }
    c.close();
  }
  device->toggleEmitted = device->toggleRequested;
  return kStatusSuccess;
}
