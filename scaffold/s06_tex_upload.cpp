// Texture uploads and read-backs, until they are built: a read-back copies
// nothing but marks the CPU copy of each face current where the storage
// held the level, and the batch uploads copy nothing and mark every level
// resident (the visible-row upload too); the buffer-to-surface draw only
// records what it was asked.
#include "device/hw_texture.h"
#include "device/tex_upload.h"
#include "device_gen/device_slot_functions.h"
#include "device/tex_image.h"
#include "gl/context.h"

// The calling thread's last buffer-to-surface request (its rectangle
// copied) and the number of requests, for tests of what callers ask to copy.
__attribute__((tls_model("initial-exec"))) thread_local HwBufferToSurfaceRequest gScaffoldLastBufferCopy;
__attribute__((tls_model("initial-exec"))) thread_local HwTexRect gScaffoldLastBufferRect;
__attribute__((tls_model("initial-exec"))) thread_local int gScaffoldBufferCopyCount = 0;
bool __glQ7ExcCopyBufferToSurface(GLContext*, HwContext*, const HwBufferToSurfaceRequest* request) {
  if (!request) return false;
  gScaffoldLastBufferCopy = *request;
  if (request->rect) gScaffoldLastBufferRect = *request->rect;
  ++gScaffoldBufferCopyCount;
  return true;
}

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
bool __glQ7ExcUploadVisibleRows(GLContext*, HwContext*, GLTextureObject* texture) {
  return markResident(texture);
}
bool __glQ7ExcUploadPendingVolumeLevels(GLContext*, HwContext*, GLTextureObject* texture) {
  return markResident(texture);
}
