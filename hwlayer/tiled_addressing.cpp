// The shifts of a tiled level, from the device's tile table.
#include <bit>

#include "hwlayer/device_setup.h"
#include "hwlayer/tiling.h"

bool cilInitTiledLevel(HwDevice* device, uint32_t elementBits, uint32_t sampleShift,
                       CilTiledLevel* level) {
  if (elementBits < 8 || elementBits > 512 || !std::has_single_bit(elementBits) || sampleShift > 3)
    return false;
  const uint32_t width = cilGetSizeClassCapsA(device, elementBits, sampleShift);
  const uint32_t height = cilGetSizeClassCapsB(device, elementBits, sampleShift);
  if (!std::has_single_bit(width) || !std::has_single_bit(height)) return false;
  const uint32_t e = uint32_t(std::countr_zero(elementBits)) - 3;
  const uint32_t tw = uint32_t(std::countr_zero(width));
  const uint32_t th = uint32_t(std::countr_zero(height));
  // The address functions place every sample of every element of a tile in
  // its 16 KiB.
  if (tw + th + e + sampleShift != 14) return false;
  level->elementShift = e;
  level->sampleShift = sampleShift;
  level->tileWidthShift = tw;
  level->tileHeightShift = th;
  return true;
}
