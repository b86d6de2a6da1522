// The visible-row upload and the buffer-to-surface draw, until they are
// built: the upload copies nothing and marks every level resident; the draw
// only records what it was asked.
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
