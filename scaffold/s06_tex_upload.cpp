// Texture uploads and read-backs, until they are built: a read-back copies
// nothing but marks the CPU copy of each face current where the storage
// held the level, and the batch uploads copy nothing and mark every level
// resident.
#include "device/hw_texture.h"
#include "device/tex_upload.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

uint32_t __glQ7ExcReadBackTexLevel(GLContext*, GLTextureObject* texture, uint32_t level) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  if (!hw || !hw->residentMasks || !texture->cpuCopyMasks || level >= 32) return 1;
  const uint32_t faces = texture->allocatedFaces < hw->recordFaces ? texture->allocatedFaces
                                                                    : hw->recordFaces;
  for (uint32_t f = 0; f < faces; ++f)
    if (hw->residentMasks[f] >> level & 1) texture->cpuCopyMasks[f] |= 1u << level;
  return 1;
}

namespace {
bool markResident(GLTextureObject* texture) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  if (!hw || !hw->residentMasks) return false;
  for (uint32_t f = 0; f < hw->recordFaces; ++f)
    for (int32_t l = texture->baseLevel < 0 ? 0 : texture->baseLevel; l <= texture->maxLevel && l < 32; ++l)
      hw->residentMasks[f] |= 1u << l;
  return true;
}
}  // namespace

bool __glQ7ExcUploadPendingLevels(GLContext*, HwContext*, GLTextureObject* texture) {
  return markResident(texture);
}
bool __glQ7ExcUploadPendingVolumeLevels(GLContext*, HwContext*, GLTextureObject* texture) {
  return markResident(texture);
}
