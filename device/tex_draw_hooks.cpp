// Draw-time texture hooks. The sampling copy lets one application sample a
// texture that the same draw renders into: a second resource, shaped like
// the storage and bound for sampling only, refreshed from the storage by a
// blit at every state translation. The overlay hook of slot 70 tells the
// platform, before each draw of one application, which textures the first
// units sample, and takes back whether to skip the draw or to draw it with
// another scissor box.
#include "device/tex_draw_hooks.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "device/hooks.h"
#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "gl/texture_image.h"
#include "hwlayer/blit.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "platform/appprofile.h"
#include "platform/mm.h"
#include "platform/svc.h"
#include "context_access.h"

namespace {

using hwdev::hwOf;
using hwdev::release;
using hwdev::zeroAlloc;

constexpr uint32_t kKind3D = 2;
constexpr uint32_t kAppOverlay = 72;
// askOverlay stops collecting once it has this many handles.
constexpr uint32_t kOverlayHandles = 2;
// The unit mask is stored in 16 bits, so units from 16 on cannot be represented.
constexpr uint32_t kOverlayMaskUnits = 16;
constexpr uint64_t kDescMultisample = cilBit(1);
constexpr uint64_t kBindShaderResource = uint64_t(8) << 32;

// Gives 0 without a profile record, which never matches the overlay application's code.
uint32_t applicationCode(const HwContext* hwc) {
  const HwAppRecord* app = hwc->head.device.appRecord;
  return app ? app->applicationId : 0;
}

// Name 0 is the window's own framebuffer, which does not count as bound here.
bool drawFramebufferBound(const GLContext* gc) {
  return gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
}

// Picks the format for the view only; the copy itself keeps the storage's format, so the blit sees
// matching resources. D32FS8, for example, is sampled through its depth part as D32F.
uint32_t samplingFormat(uint32_t hwFormat) {
  if (hwFormat == kHwFormatD24S8Packed) return kHwFormatD24S8;
  if (hwFormat == kHwFormatD32FS8) return kHwFormatD32F;
  return hwFormat;
}

// A resource shaped like the texture's storage for the format and levels,
// bound for sampling only, with its sampling view over every face and
// level; false (nothing left behind) when either cannot be made.
bool createSamplingCopy(GLContext* gc, HwContext* hwc, GLTextureObject* texture, HwTexture* hw,
                        uint32_t formatId, int32_t lastLevel) {
  if (lastLevel < 0 || lastLevel >= 32) return false;
  const uint32_t base = texture->params.baseLevel < 0 ? 0 : uint32_t(texture->params.baseLevel);
  const GLTextureImage* image = __glQ7ExcTextureImage(texture, 0, base);
  // A base level of 32 or more is refused because the sizes below are shifted by it, which is
  // undefined for 32-bit values.
  if (!image || base >= 32) return false;
  DeviceRecord* device = hwc->head.deviceLink;
  const uint32_t kind = __glQ7ExcTextureDimension(texture->targetIndex);
  const uint32_t format = __glQ7DeviceStorageFormat(device, formatId);
  uint32_t depth = image->depth > 0 ? uint32_t(image->depth) : 1;
  // Only a 3D texture halves its depth from level to level, so only there is the depth scaled back
  // up to level 0.
  if (texture->targetIndex == kKind3D) depth <<= base;
  const uint32_t faces = texture->faceCount ? texture->faceCount : 1;
  // Counts from level 0, not from the base level, so level numbers are the same in copy and
  // texture.
  const uint32_t levels = uint32_t(lastLevel) + 1;
  const uint32_t samples = texture->sampleCount;
  const uint64_t flags = kBindShaderResource | (samples ? kDescMultisample : 0);

  // Each face has its own chain of levels: a cube map with lastLevel 3 has 6 * 4 = 24
  // subresources.
  const CilResourceDesc desc = {flags, 0, faces * levels, kind == kCilKind3D ? depth : 1, kind, format};
  const uint32_t size = __glQ7ExcGetResourceRecordSize(hwc, &desc);
  // One zeroed block holds the record and the resource behind it, so a single release frees both.
  // A size that leaves no room for the resource counts as failure.
  void* block = size > kHwResourceOffset ? zeroAlloc(hwc, 1, size) : nullptr;
  if (!block) return false;
  HwResourceRecord* holder = __glQ7ExcInitResourceRecord(block);
  const uint32_t usage = __glQ7ExcGetResourceUsageCode(__glQ7DeviceUsageClass(device));
  holder->usage = usage;
  CilResource* r = holder->resource;
  r->usage = usage;
  r->kind = kind;
  // Recovers the level 0 size from the base image: width 64 at base level 2 gives 256. A zero size
  // is taken as 1.
  r->width = uint32_t(image->width > 0 ? image->width : 1) << base;
  r->height = uint32_t(image->height > 0 ? image->height : 1) << base;
  r->depth = depth;
  r->levelCount = levels;
  r->arraySize = faces;
  r->subresourceCount = faces * levels;
  r->miscBits = uint8_t(image->border ? 1 : 0);
  r->sampleCount = samples;
  r->sampleMode = samples ? 1 : 0;
  r->flags = flags;
  r->format = format;
  // The resource's own part of the block, without the holder in front of it.
  r->recordSize = size - uint32_t(kHwResourceOffset);
  CilCreateRequest request = {};
  request.resource = r;
  const GLNameTable* names = gc->textures.textureNames;
  // Follows the reference count of the texture name table, but is at least 1 even without a table.
  request.bindingRowCount = names && names->refCount > 0 ? uint32_t(names->refCount) : 1;
  // Zero means success here. On failure only the block has to go.
  if (cilCreateResource(&hwc->head.device, &request) != 0) {
    release(hwc, block);
    return false;
  }
  HwResourceView* view = __glQ7ExcCreateShaderResourceView(hwc, holder, samplingFormat(format),
                                                           texture->targetIndex, faces, levels);
  if (!view) {
    // The resource is destroyed before the block is released, because its description lives in
    // that block.
    cilDestroyResource(&hwc->head.device, r);
    release(hwc, block);
    return false;
  }
  // Set only after both were made, so a non-null samplingCopy also promises a view, and
  // __glQ7ExcPrepareSampledTexture can test that one field.
  hw->samplingCopy = holder;
  hw->samplingCopyView = view;
  return true;
}

}  // namespace

// True only if the texture is a colour attachment that a draw buffer selects. Level, layer and
// face are not compared, and depth and stencil attachments are not looked at.
bool __glQ7ExcIsTextureBoundAsTarget(GLContext* gc, const GLTextureObject* texture) {
  if (!gc || !texture || !drawFramebufferBound(gc)) return false;
  const GLFramebufferObject* fb = gc->drawFramebuffer;
  const int32_t count = std::clamp(gc->limits.maxDrawBuffers, 0, 8);
  const int32_t drawBuffers = int32_t(std::min(fb->drawBufferCount, 8u));
  for (int32_t i = 0; i < count; ++i) {
    const GLAttachment& a = fb->attachments[i];
    if (a.type != GL_TEXTURE || a.name != texture->name) continue;
    // Being attached is not enough: a texture on attachment 2 while the only draw buffer is
    // GL_COLOR_ATTACHMENT0 gives false.
    for (int32_t b = 0; b < drawBuffers; ++b)
      if (fb->drawBuffers[b] == uint32_t(GL_COLOR_ATTACHMENT0 + i)) return true;
  }
  return false;
}

void __glQ7ExcPrepareSampledTexture(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                    uint32_t formatId, int32_t lastLevel) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  if (!gc || !hwc || !hw || !hw->storage) return;
  // The copy is made at first use and then kept; formatId and lastLevel matter only for that first
  // call. If it cannot be made, the call returns without a blit and the next one tries again.
  if (!hw->samplingCopy && !createSamplingCopy(gc, hwc, texture, hw, formatId, lastLevel)) return;
  // The latest rendering into the storage's first level reaches the copy.
  CilResource* storage = hw->storage->resource;
  CilResource* copy = hw->samplingCopy->resource;
  CilBlitRequest q = {};
  q.source = storage;
  q.dest = copy;
  // Just one subresource is refreshed, and each box is taken from its own resource's full size.
  // Further levels of the copy are not touched.
  q.subresourceCount = 1;
  q.sourceBox = {0, 0, int32_t(storage->width), int32_t(storage->height), 0, 1};
  q.destBox = {0, 0, int32_t(copy->width), int32_t(copy->height), 0, 1};
  cilBlt(&hwc->head.device, &q);
}

// Finds the units that sample the view with the given index and keeps those that the caller's mask
// allows. Without a unit description, or with kHwOverlayNoView, the result is an empty mask.
void __glQ7ExcUpdateOverlayUnitMask(GLContext*, HwContext* hwc, uint32_t units, uint32_t value) {
  if (!hwc) return;
  HwOverlayState& o = hwc->overlay;
  uint32_t mask = 0;
  if (o.unitDescription && value != kHwOverlayNoView) {
    const uint32_t count = std::min(o.unitDescription->unitCount, kOverlayMaskUnits);
    // Without a map, unit i uses view i. With the map {3, 1, 3} and value 3, units 0 and 2 match
    // and the mask is 0b101.
    for (uint32_t i = 0; i < count; ++i)
      if ((o.unitViewMap ? o.unitViewMap[i] : i) == value) mask |= 1u << i;
  }
  mask &= units;
  // The change flag is raised only when the mask differs, so repeated calls with the same answer
  // cause no further work.
  if (mask != o.unitMask) {
    o.unitMask = uint16_t(mask);
    o.stateFlags |= kHwOverlayMaskChanged;
  }
}

namespace {

// The overlay application's request of the draw's surfaces, apart from the
// checks every draw makes.
[[gnu::noinline]] uint32_t askOverlay(GLContext* gc, HwContext* hwc, bool overlay,
                                      bool skipDraw) {
  GLDrawState& d = gc->draw;
  HwOverlayRequest q = {};
  const uint8_t scissorTest = gc->state.enables.scissorTest;
  // With the scissor test off the request keeps its zeroed box.
  if (scissorTest) std::copy_n(gc->state.viewport.scissor, 4, q.scissor);
  q.scissorTest = scissorTest;
  q.overlayWord = d.overlayWord;
  // The allocations behind the views of the first units that have one.
  const HwOverlayState& o = hwc->overlay;
  if (o.unitDescription) {
    const uint32_t count = std::min(o.unitDescription->unitCount, kEmitUnits);
    // Units without a view or an allocation are passed over without leaving a gap: if only units 1
    // and 4 have memory, their handles take places 0 and 1.
    for (uint32_t i = 0; i < count && q.handleCount < kOverlayHandles; ++i) {
      const uint32_t index = o.unitViewMap ? o.unitViewMap[i] : i;
      // The map can name a view beyond the emit table; such a unit is skipped before the index is
      // used.
      if (index >= kEmitUnits) continue;
      const HwResourceView* view = hwc->emit.resources.views[index];
      const CilResource* r = view ? view->resource : nullptr;
      const __SvcAllocation* a = r && r->allocations && r->allocationCount ? r->allocations[0].allocation
                                                                           : nullptr;
      if (a) q.handles[q.handleCount++] = mmGetAllocationHandle(a);
    }
  }
  q.framebufferObject = drawFramebufferBound(gc) ? 1 : 0;
  // The cookie goes out with the request and is stored again after it, which carries the
  // platform's state from one draw to the next.
  q.cookie = d.overlayCookie;

  // The request is also the reply: cookie, skipAll, overrideScissor and scissor are read back from
  // it below.
  const uint32_t answer = svcSubmitHandleList(&hwc->head.device, &q, q.handleCount);
  d.overlayCookie = q.cookie;
  // Stays 0 unless the skip-draw option is on, so with the overlay option alone the draw is not
  // skipped.
  uint32_t result = 0;
  if (skipDraw) {
    result = answer;
    if (o.unitDescription || (q.skipAll != -1 && q.handleCount == kOverlayHandles))
      __glQ7ExcUpdateOverlayUnitMask(gc, hwc, 0xffff, kHwOverlayNoView);
  }
  if (q.skipAll != -1 && q.overrideScissor && overlay) {
    d.scissorOverride = 1;
    // The box now holds the platform's answer, not the scissor copied in above.
    std::copy_n(q.scissor, 4, d.scissorOverrideBox);
  }
  d.overlaySkip = uint8_t(result != 0);
  return result;
}

}  // namespace

uint32_t __glQ7ExcCollectDrawSurfaces(GLContext* gc) {
  HwContext* hwc = hwOf(gc);
  if (!hwc) return 0;
  const HwOptionBlock& options = hwc->head.device.options;
  const bool overlay = options.Q7GDW_VIDEO_EnableOverlay != 0;
  const bool skipDraw = options.Q7GDW_OGL_ENABLE_SKIP_DRAW != 0;
  // Leaves at once when both options are off, so ordinary draws pay only for this test.
  if (!overlay && !skipDraw) return 0;
  GLDrawState& d = gc->draw;
  // Cleared before the request, so that the answer for an earlier draw cannot affect this one.
  d.overlaySkip = 0;
  d.scissorOverride = 0;
  if (applicationCode(hwc) != kAppOverlay) return 0;
  return askOverlay(gc, hwc, overlay, skipDraw);
}
