// Texture image definition and revalidation: slots 75-88 keep the level
// records and resident bits in step with the GL images, take over content
// that waits in a pixel unpack buffer, and with immediate upload on
// (re)allocate the storage and upload at once.
#include "device/tex_image.h"

#include <GL/gl.h>

#include "device/buffers.h"
#include "device/hooks.h"
#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device/tex_upload.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "gl/texture_image.h"
#include "gl/validate.h"
#include "hwlayer/resource_bind.h"
#include "pixel/tex_format.h"
#include "platform/appprofile.h"
#include "platform/os.h"
#include "context_access.h"

namespace {

constexpr uint32_t kKind3D = 2;
constexpr uint32_t kBindingPointUnpack = 3;  // GL_PIXEL_UNPACK_BUFFER's binding point
constexpr uint32_t kAppVisibleRows = 129;
// The revalidation list grows by this many names at a time.
constexpr uint32_t kRevalidateListStep = 4096;
constexpr uint32_t kTagPendingSource = osTag("DQ7P");

using hwdev::hwOf;
using hwdev::release;
using hwdev::zeroAlloc;

// An image that is missing or has no format gives kHwNoTexFormat, so formats can be compared
// without a null check.
uint32_t formatIdOf(const GLTextureImage* image) {
  return image && image->format ? image->format->id : kHwNoTexFormat;
}

// Null if the texture has no records, the face or level is out of range, or the face has no row;
// callers use this as their range check.
HwTexLevel* levelRecord(HwTexture* hw, uint32_t face, uint32_t level) {
  if (!hw || !hw->levels || face >= hw->recordFaces || level >= hw->recordLevels) return nullptr;
  return hw->levels[face] ? &hw->levels[face][level] : nullptr;
}


// A face count of 0 is read as a single face, so the result is 0 there and 5 for a cube map.
uint32_t lastFace(const GLTextureObject* texture) {
  return texture->faceCount ? texture->faceCount - 1 : 0;
}

bool unpackBufferBound(const GLContext* gc) {
  return gc->objects.bufferBindings[kBindingPointUnpack].name != 0;
}

// The hardware record of a GL buffer name, or null.
HwBuffer* bufferOf(GLContext* gc, uint32_t name) {
  if (!name || !gc->objects.bufferNames) return nullptr;
  auto* object = static_cast<GLBufferObject*>(__glLookupObject(gc, gc->objects.bufferNames, name));
  return object ? object->hw : nullptr;
}

// Gives the level record a slice-view list of `count` entries; false when
// it cannot be allocated (the record then has none).
bool giveSliceList(HwContext* hwc, HwTexLevel* r, uint32_t count) {
  // A list of the right length is kept together with the views already made in it.
  if (r->slices && r->sliceCount == count) return true;
  if (r->slices) {
    // The views belong to the list and are released first, as their pointers go away with it.
    for (uint32_t z = 0; z < r->sliceCount; ++z) release(hwc, r->slices[z].view);
    release(hwc, r->slices);
  }
  // A count of 0 still allocates one entry, so a null list always means that none was allocated,
  // while sliceCount stays 0.
  r->slices = static_cast<HwTexSliceView*>(zeroAlloc(hwc, count ? count : 1, sizeof(HwTexSliceView)));
  r->sliceCount = r->slices ? count : 0;
  return r->slices != nullptr;
}

// Depth is raised to at least 1 just as __glQ7ExcUpdateLevelRecord does before comparing. If the
// two differed, an unchanged image would look new on each call and its storage would be dropped.
void takeShape(HwTexLevel* r, const GLTextureImage* image) {
  r->width = uint32_t(image->width);
  r->height = uint32_t(image->height);
  r->depth = uint32_t(image->depth > 0 ? image->depth : 1);
  r->border = uint32_t(image->border);
  r->formatId = formatIdOf(image);
}

// A pendingBuffer of 0 means the record waits for nothing; otherwise its one registration with the
// buffer is taken back before the fields are cleared.
void forgetBuffer(GLContext* gc, GLTextureObject* texture, HwTexLevel* r) {
  if (!r->pendingBuffer) return;
  __glQ7ExcDetachPendingBuffer(gc, r->pendingBuffer, texture->name);
  r->pendingBuffer = 0;
  r->pendingOffset = 0;
}

// Remembers the call's pending buffer in the level record; false when it
// could not be registered.
bool rememberBuffer(GLContext* gc, GLTextureObject* texture, HwTexLevel* r) {
  // The new registration comes first: if it fails, the record still has its old buffer and offset.
  // If both are the same buffer, it has two nodes for a moment and ends with one.
  if (!__glQ7ExcAttachPendingBuffer(gc, texture->pendingBuffer, texture->name)) return false;
  // Each record holds one registration: the one it held before goes.
  if (r->pendingBuffer) __glQ7ExcDetachPendingBuffer(gc, r->pendingBuffer, texture->name);
  r->pendingBuffer = texture->pendingBuffer;
  r->pendingOffset = texture->pendingOffset;
  return true;
}

// The level's content reached the storage: the record forgets the buffer,
// the level is resident and its CPU copy may go.
void levelFromBufferDone(GLContext* gc, GLTextureObject* texture, HwTexLevel* r, uint32_t face,
                         uint32_t level) {
  // Callers must have finished the copy by now, because it reads the buffer and offset from the
  // record that this clears.
  forgetBuffer(gc, texture, r);
  __glQ7ExcSetLevelResident(texture->hwTexture, face, level, true);
  __glQ7ExcReleaseCpuCopy(gc, texture, face, level);
}

void uploadMissing(GLContext* gc, HwContext* hwc, GLTextureObject* texture) {
  if (!__glQ7ExcTextureMissingLevels(hwc, texture)) return;
  if (texture->targetIndex == kKind3D)
    __glQ7ExcUploadPendingVolumeLevels(gc, hwc, texture);
  else
    __glQ7ExcUploadPendingLevels(gc, hwc, texture);
}

void texImage(GLContext* gc, GLTextureObject* texture, uint32_t face, uint32_t level,
              uint32_t data, bool everySlice) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !texture) return;
  // The hardware side is created when the first image is defined, so the pointer is read again
  // afterwards.
  if (!texture->hwTexture) __glQ7ExcCreateTexture(gc, texture);
  HwTexture* hw = texture->hwTexture;
  // An image without content has nothing to upload.
  const bool pending = data || unpackBufferBound(gc);
  if (everySlice) {
    // A 3D image covers all faces of the record at once; the other targets mark only the face they
    // were given.
    for (uint32_t f = 0; hw && f < texture->faceCount; ++f)
      __glQ7ExcSetLevelResident(hw, f, level, !pending);
  } else {
    // glTexImage2D with a null pointer and no unpack buffer makes the level resident right away,
    // so no upload is spent on undefined content. With data or a bound buffer it counts as
    // missing.
    __glQ7ExcSetLevelResident(hw, face, level, !pending);
  }
  // Has to follow the resident bits: this call can revalidate the texture, which uploads whatever
  // the bits report as missing.
  __glQ7ExcUpdateLevelRecord(gc, hwc, texture, face, level, true);
  if (level == 0) __glQ7ExcQueueTextureRevalidate(gc, hwc, texture->name);
}

void texSubImage(GLContext* gc, GLTextureObject* texture, uint32_t face, uint32_t level,
                 const HwTexBox& box) {
  HwContext* hwc = hwOf(gc);
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  if (!hwc || !hw) {
    // The buffer belongs to this call only; left in place, the next image call would take it for
    // its own.
    if (texture) texture->pendingBuffer = 0;
    return;
  }
  // The GL side wrote the sub-image into the CPU copy and widened its dirty
  // box; the next upload refreshes that box.
  __glQ7ExcSetLevelResident(hw, face, level, false);
  if (texture->pendingBuffer) {
    HwTexLevel* r = levelRecord(hw, face, level);
    // The record must hold the buffer before the copy, which reads it from there. Only a level
    // beyond the present storage is copied at once; a level the storage already has stays marked
    // as not resident with the buffer on record.
    if (r && rememberBuffer(gc, texture, r) && level >= hw->levelCount)
      __glQ7ExcSubImageFromBuffer(gc, hwc, texture, &box, face, level);
  }
  // A texture with an EGL image does not wait for revalidation: storage and content are brought up
  // to date within the call.
  if (texture->eglImage) {
    const uint32_t format = formatIdOf(__glQ7ExcTextureImage(texture, 0, level));
    bool ok = true;
    if (__glQ7ExcTextureNeedsRealloc(hwc, texture, format, int32_t(level)))
      ok = __glQ7ExcAllocTextureStorage(gc, hwc, texture, format, int32_t(level));
    // After a failed allocation nothing is uploaded, and the levels remain missing.
    if (ok) uploadMissing(gc, hwc, texture);
  }
  if (level == 0) __glQ7ExcQueueTextureRevalidate(gc, hwc, texture->name);
  texture->pendingBuffer = 0;
}

}  // namespace

// ---- slots 75-88 --------------------------------------------------------------------

void __glQ7ExcTexImage1D(GLContext* gc, GLTextureObject* texture, uint32_t level, uint32_t data) {
  texImage(gc, texture, 0, level, data, false);
}
void __glQ7ExcTexImage2D(GLContext* gc, GLTextureObject* texture, uint32_t face, uint32_t level,
                         uint32_t data) {
  texImage(gc, texture, face, level, data, false);
}
void __glQ7ExcTexImage3D(GLContext* gc, GLTextureObject* texture, uint32_t level, uint32_t data) {
  // Face 0 names the record, while the last argument spreads the resident bit over all faces.
  texImage(gc, texture, 0, level, data, true);
}
void __glQ7ExcCompressedTexImage(GLContext* gc, GLTextureObject* texture, uint32_t face,
                                 uint32_t level, uint32_t data) {
  __glQ7ExcTexImage2D(gc, texture, face, level, data);
}

void __glQ7ExcTexSubImage1D(GLContext* gc, GLTextureObject* texture, uint32_t level, int32_t x,
                            int32_t width) {
  texSubImage(gc, texture, 0, level, {x, 0, x + width, 0, 0, 1});
}
void __glQ7ExcTexSubImage2D(GLContext* gc, GLTextureObject* texture, uint32_t face, uint32_t level,
                            int32_t x, int32_t y, int32_t width, int32_t height) {
  texSubImage(gc, texture, face, level, {x, y, x + width, y + height, 0, 1});
}
void __glQ7ExcTexSubImage3D(GLContext* gc, GLTextureObject* texture, uint32_t level, int32_t x,
                            int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth) {
  // The box holds start and end, not sizes: x 4 with width 8 covers 4 to 12, and z 2 with depth 3
  // covers 2 to 5.
  texSubImage(gc, texture, 0, level, {x, y, x + width, y + height, z, z + depth});
}
void __glQ7ExcCompressedTexSubImage(GLContext* gc, GLTextureObject* texture, uint32_t face,
                                    uint32_t level, int32_t x, int32_t y, int32_t width,
                                    int32_t height) {
  __glQ7ExcTexSubImage2D(gc, texture, face, level, x, y, width, height);
}

uint32_t __glQ7ExcEmptyHook78(GLContext*) { return 0; }
uint32_t __glQ7ExcEmptyHook80(GLContext*) { return 0; }
uint32_t __glQ7ExcEmptyHook86(GLContext*) { return 0; }
uint32_t __glQ7ExcEmptyHook88(GLContext*) { return 0; }

// ---- level records ----------------------------------------------------------------

void __glQ7ExcUpdateLevelRecord(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                uint32_t face, uint32_t level, bool revalidate) {
  // Brings the record in line with the GL image, then deals with a waiting buffer, then optionally
  // revalidates. The shape has to come first, since the later steps decide on storage and slices
  // from it.
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  GLTextureImage* image = __glQ7ExcTextureImage(texture, face, level);
  HwTexLevel* r = levelRecord(hw, face, level);
  if (!hwc || !image || !r) {
    // Without a record the call's buffer is dropped here too, so it cannot reach a later call.
    if (texture) texture->pendingBuffer = 0;
    return;
  }
  const uint32_t depth = uint32_t(image->depth > 0 ? image->depth : 1);
  // Any difference in size, depth, border or format counts as a new shape; an image of the same
  // shape keeps its storage.
  if (r->width != uint32_t(image->width) || r->height != uint32_t(image->height) ||
      r->depth != depth || r->border != uint32_t(image->border) || r->formatId != formatIdOf(image)) {
    // The storage no longer fits: the other levels go to their CPU copies
    // and every level is uploaded again by the next allocation.
    if (level < hw->levelCount) {
      // Applies only if the storage contains this level. This level itself is left out of the
      // saving because its content has just been replaced.
      __glQ7ExcReleaseStorageExcept(gc, hwc, texture, hw, true, int32_t(level));
      // Clears every face and level, since the storage that held them is gone and all must count
      // as missing.
      for (uint32_t f = 0; f < hw->recordFaces; ++f) hw->residentMasks[f] = 0;
    }
    takeShape(r, image);
    // One slice view entry per depth slice.
    giveSliceList(hwc, r, depth);
    // All faces share one storage, so they take the new shape together. When a cube map goes from
    // 64 to 128, the calls for faces 1 to 5 then find matching records and do not drop the storage
    // again.
    for (uint32_t f = 0; f < hw->recordFaces; ++f) {
      HwTexLevel* o = levelRecord(hw, f, level);
      if (!o || o == r) continue;
      takeShape(o, image);
      if (!o->slices) giveSliceList(hwc, o, depth);
    }
  } else if (!r->slices) {
    // Same shape but no list: an earlier allocation failed, and it is tried again here.
    giveSliceList(hwc, r, depth);
  }

  if (texture->pendingBuffer) {
    // Copies right away if the present storage fits. Otherwise the record keeps the buffer, and
    // the content follows once storage exists.
    if (rememberBuffer(gc, texture, r) &&
        !__glQ7ExcTextureNeedsRealloc(hwc, texture, formatIdOf(image), int32_t(level))) {
      __glQ7ExcCopyLevelFromBuffer(gc, hwc, texture, nullptr, face, level);
      // For a cube map only the call for face 5 settles its level here; earlier faces keep their
      // registration.
      if (face == lastFace(texture)) levelFromBufferDone(gc, texture, r, face, level);
    }
  } else {
    // The new image replaces what a buffer held for the level.
    forgetBuffer(gc, texture, r);
  }
  texture->pendingBuffer = 0;
  if (revalidate) __glQ7ExcRevalidateTexture(gc, hwc, texture);
}

void __glQ7ExcRevalidateTexture(GLContext* gc, HwContext* hwc, GLTextureObject* texture) {
  if (!hwc || !texture || !texture->hwTexture) return;
  // Without immediate upload, only textures shared through an EGL image or mapped for VDPAU are
  // handled here; for all others the call does nothing.
  if (!hwc->head.device.options.Q7GDW_OGL_IMMRESIDENTUPLOADTEXTURE && !texture->eglImage &&
      !texture->vdpauMapped)
    return;
  // An incomplete texture cannot be sampled, so allocating for it would be wasted; a later call
  // looks again.
  if (!__glIsTextureComplete(gc, texture)) return;
  const uint32_t first = texture->firstLevel < 0 ? 0 : uint32_t(texture->firstLevel);
  const GLTextureImage* image = __glQ7ExcTextureImage(texture, 0, first);
  const uint32_t format = formatIdOf(image);
  const int32_t last = texture->lastLevel;
  const HwAppRecord* app = hwc->head.device.appRecord;
  bool ok = true;
  if (__glQ7ExcTextureNeedsRealloc(hwc, texture, format, last))
    ok = __glQ7ExcAllocTextureStorage(gc, hwc, texture, format, last);
  // Uploading needs the new storage, so a failed allocation ends the call.
  if (!ok) return;
  // For this one application's RGBA textures with a CPU copy, the visible-rows upload takes the
  // place of the full one. The branch returns even when nothing is missing.
  if (app && app->applicationId == kAppVisibleRows && image && image->storage &&
      image->internalFormat == GL_RGBA && image->baseInternalFormat == GL_RGBA) {
    if (__glQ7ExcTextureMissingLevels(hwc, texture) && __glIsTextureComplete(gc, texture))
      __glQ7ExcUploadVisibleRows(gc, hwc, texture);
    return;
  }
  uploadMissing(gc, hwc, texture);
}

void __glQ7ExcSubImageFromBuffer(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                 const HwTexBox* box, uint32_t face, uint32_t level) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  // A negative base level is read as 0.
  const uint32_t base = texture && texture->params.baseLevel > 0 ? uint32_t(texture->params.baseLevel) : 0;
  const GLTextureImage* image = __glQ7ExcTextureImage(texture, 0, base);
  HwTexLevel* r = levelRecord(hw, face, level);
  if (!hwc || !image || !r || !box) return;
  // The last level of the full chain below the base image.
  uint32_t last = base;
  // Halves the sizes until all are 1, counting levels: 16 x 4 goes to 8 x 2, 4 x 1, 2 x 1 and 1 x
  // 1, so with base 0 the last level is 4.
  for (int32_t w = image->width, h = image->height, d = image->depth; w >= 2 || h >= 2 || d >= 2;
       ++last) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    d = d > 1 ? d / 2 : 1;
  }
  // Prepares the records below the base, so that the allocation can cover the full chain. It stops
  // at the first level without a record.
  for (uint32_t l = base + 1; l <= last; ++l) {
    HwTexLevel* o = levelRecord(hw, face, l);
    if (!o) break;
    o->depth = 1;
    if (!o->slices) giveSliceList(hwc, o, 1);
  }
  const uint32_t format = formatIdOf(image);
  // Storage must exist before the copy, which writes straight into it. If that fails, the record
  // still holds the buffer for a later try.
  if (__glQ7ExcTextureNeedsRealloc(hwc, texture, format, int32_t(last)) &&
      !__glQ7ExcAllocTextureStorage(gc, hwc, texture, format, int32_t(last)))
    return;
  if (texture->targetIndex == kKind3D) {
    __glQ7ExcCopyVolumeFromBuffer(gc, hwc, texture, box, face, level);
  } else {
    const HwTexRect rect = {box->x0, box->y0, box->x1, box->y1};
    __glQ7ExcCopyLevelFromBuffer(gc, hwc, texture, &rect, face, level);
  }
  // Comes after the copy, because settling the level clears the buffer it read from.
  if (face == lastFace(texture)) levelFromBufferDone(gc, texture, r, face, level);
}

// ---- pending unpack buffers ---------------------------------------------------------

bool __glQ7ExcAttachPendingBuffer(GLContext* gc, uint32_t buffer, uint32_t texture) {
  // An unknown buffer name or a failed allocation gives false, and then no node has been added.
  HwContext* hwc = hwOf(gc);
  HwBuffer* b = hwc ? bufferOf(gc, buffer) : nullptr;
  if (!b) return false;
  // Nodes are OS memory, so the buffer's destruction can free what is left.
  void* block = nullptr;
  if (osAllocMem(sizeof(HwBufferPendingSource), kTagPendingSource, &block) != kOsMemOk || !block)
    return false;
  auto* node = static_cast<HwBufferPendingSource*>(block);
  node->texture = texture;
  // Added at the head without looking for duplicates: a texture that waits on one buffer for three
  // levels has three nodes, one per record.
  node->next = b->pendingSources;
  b->pendingSources = node;
  return true;
}

void __glQ7ExcDetachPendingBuffer(GLContext* gc, uint32_t buffer, uint32_t texture) {
  HwContext* hwc = hwOf(gc);
  HwBuffer* b = hwc ? bufferOf(gc, buffer) : nullptr;
  if (!b) return;
  // Walks the links rather than the nodes, so removing the first node needs no special case. One
  // node goes per call, which leaves the registrations of the texture's other levels in place.
  for (HwBufferPendingSource** link = &b->pendingSources; *link; link = &(*link)->next)
    if ((*link)->texture == texture) {
      HwBufferPendingSource* node = *link;
      *link = node->next;
      osFreeMem(node);
      return;
    }
}

void __glQ7ExcCopyLevelFromBuffer(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                  const HwTexRect* rect, uint32_t face, uint32_t level) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  HwTexLevel* r = levelRecord(hw, face, level);
  const GLTextureImage* image = __glQ7ExcTextureImage(texture, face, level);
  if (!hwc || !r || !image || !hw->storage) return;
  // The source is looked up by name at the time of the copy, so the record must still hold its
  // buffer. Without a resource nothing is copied.
  CilResource* source = __glQ7ExcBufferResource(bufferOf(gc, r->pendingBuffer));
  if (!source) return;
  const HwTexRect whole = {0, 0, image->width, image->height};
  HwBufferToSurfaceRequest request = {};
  request.source = source;
  request.dest = hw->storage->resource;
  // No rectangle means the whole level.
  request.rect = rect ? rect : &whole;
  // The offset that came with this level's buffer, not the texture's latest.
  request.offset = r->pendingOffset;
  // Levels of one face lie next to each other: with 5 levels, face 2 level 1 is subresource 1 + 2
  // * 5 = 11.
  request.subresource = level + face * hw->levelCount;
  request.format = image->pendingFormat;
  request.type = image->pendingType;
  __glQ7ExcCopyBufferToSurface(gc, hwc, &request);
}

void __glQ7ExcCopyVolumeFromBuffer(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                   const HwTexBox* box, uint32_t face, uint32_t level) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  HwTexLevel* r = levelRecord(hw, face, level);
  if (!hwc || !r || !box || !hw->storage) return;
  // As with a flat level, the buffer comes from the record, so this has to run before the level is
  // settled.
  CilResource* source = __glQ7ExcBufferResource(bufferOf(gc, r->pendingBuffer));
  if (!source) return;
  CilBlitRequest c = {};
  c.source = source;
  c.dest = hw->storage->resource;
  c.sourceSubresource = 0;
  c.destSubresource = level + face * hw->levelCount;
  c.subresourceCount = hw->storage->resource->subresourceCount;
  c.sourceBox = c.destBox = {box->x0, box->y0, box->x1, box->y1, box->z0, box->z1};
  cilCopyResourceContents(&hwc->head.device, &c);
}

// ---- the revalidation list ----------------------------------------------------------

void __glQ7ExcInitTextureList(GLContext*, HwContext* hwc) {
  if (!hwc) return;
  // Queueing and revalidating both do nothing while this is 0, so the list is off until it is set
  // elsewhere.
  hwc->revalidateEnabled = 0;
  hwc->revalidateList = nullptr;
  hwc->revalidateCapacity = hwc->revalidateCount = 0;
}

void __glQ7ExcFreeTextureList(GLContext*, HwContext* hwc) {
  if (!hwc) return;
  release(hwc, hwc->revalidateList);
  // Pointer and counts are reset together, so a later queue call starts again with a fresh
  // allocation.
  hwc->revalidateList = nullptr;
  hwc->revalidateCapacity = hwc->revalidateCount = 0;
}

void __glQ7ExcQueueTextureRevalidate(GLContext*, HwContext* hwc, uint32_t texture) {
  if (!hwc || !hwc->revalidateEnabled) return;
  // A name already waiting is not added twice, so a texture redefined many times is revalidated
  // once.
  for (uint32_t i = 0; i < hwc->revalidateCount; ++i)
    if (hwc->revalidateList[i] == texture) return;
  if (hwc->revalidateCount == hwc->revalidateCapacity) {
    const uint32_t capacity = hwc->revalidateCapacity + kRevalidateListStep;
    auto* list = static_cast<uint32_t*>(zeroAlloc(hwc, capacity, sizeof(uint32_t)));
    // On failure the old list stays valid and only this request is lost.
    if (!list) return;
    // The names are copied before the old list is released; the first growth copies nothing.
    for (uint32_t i = 0; i < hwc->revalidateCount; ++i) list[i] = hwc->revalidateList[i];
    release(hwc, hwc->revalidateList);
    hwc->revalidateList = list;
    hwc->revalidateCapacity = capacity;
  }
  hwc->revalidateList[hwc->revalidateCount++] = texture;
}

void __glQ7ExcRevalidateTextures(GLContext* gc, HwContext* hwc) {
  if (!gc || !hwc || !hwc->revalidateEnabled) return;
  // The list holds names, not pointers, so a texture deleted since it was queued is simply not
  // found and is skipped.
  for (uint32_t i = 0; i < hwc->revalidateCount; ++i) {
    auto* t = static_cast<GLTextureObject*>(
        gc->textures.textureNames ? __glLookupObject(gc, gc->textures.textureNames, hwc->revalidateList[i])
                                 : nullptr);
    if (t) __glQ7ExcRevalidateTexture(gc, hwc, t);
  }
  // Only the count is reset; the memory stays for the next round.
  hwc->revalidateCount = 0;
}
