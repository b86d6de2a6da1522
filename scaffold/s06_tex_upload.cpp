// The visible-row upload, until it is built: it copies nothing and marks
// every level resident.
#include "device/hw_texture.h"
#include "device/tex_upload.h"
#include "device_gen/device_slot_functions.h"
#include "device/tex_image.h"
#include "gl/context.h"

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

bool __glQ7ExcUploadVisibleRows(GLContext*, HwContext*, GLTextureObject* texture) {
  return markResident(texture);
}
