// Hardware texture storage: the HwTexture record of a GL texture object, its
// one storage resource with the sampling view and the target views of
// levels and slices, release with or without reading the levels back, the
// re-creation for rendering, and the release rule of CPU copies.
#include "device/hw_texture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "device/hooks.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device/texture_units.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "gl/texture_image.h"
#include "hwlayer/blit.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/surfaces.h"
#include "pixel/tex_format.h"
#include "platform/appprofile.h"
#include "platform/cm.h"
#include "platform/keinterface.h"
#include "platform/mm.h"
#include "platform/options.h"
#include "platform/os.h"
#include "platform/svc.h"
#include "context_access.h"

// The process-wide value of Q7GDW_OGL_VMI, read with the driver options.
extern uint32_t __glOptVmi;

namespace {

// Both values are compared with targetIndex and agree with the table in __glQ7ExcTextureDimension,
// where index 2 gives the 3D kind and index 7 the buffer kind. Keep them in step with that table.
constexpr uint32_t kKind3D = 2;
constexpr uint32_t kKindBuffer = 7;
constexpr uint32_t kAppSingleSampleDepthStencil = 89;
constexpr uint32_t kAppReleaseAllCopies = 122;
constexpr uint32_t kFormatRGBA8 = 69;
constexpr uint32_t kFormatRGBA16F = 79;

// Description flags of a storage: byte 0 and the bind mask in byte 4.
constexpr uint64_t kDescMipmapGeneration = cilBit(0);
// Set together with the sample count: a storage with samples 0 carries neither this flag nor a
// multisample mode.
constexpr uint64_t kDescMultisample = cilBit(1);
constexpr uint32_t kBindRenderTarget = 1, kBindDepth = 2, kBindStencil = 4, kBindShaderResource = 8;
// The bind mask sits above the low 32 flag bits. A colour target that is also sampled has mask 1 |
// 8 = 9, which becomes 0x900000000 in the flags.
constexpr unsigned kBindShift = 32;

// Views are removed from the bound targets in batches of this many.
constexpr uint32_t kUnbindBatch = 32;

// The description of an opened shared allocation: its size word and the
// byte whose top bit says the buffer is tiled.
constexpr uint32_t kSharedDescSizeByte = 28;
constexpr uint32_t kSharedDescTiledByte = 60;
constexpr uint8_t kSharedDescTiledBit = 0x80;

using hwdev::forEachGroupHw;
using hwdev::hwOf;
using hwdev::release;
using hwdev::zeroAlloc;

uint32_t applicationCode(const HwContext* hwc) {
  const HwAppRecord* app = hwc->head.device.appRecord;
  return app ? app->applicationId : 0;
}

// A missing image or an image without a format yields kHwNoTexFormat, the same value a texture
// without storage carries in formatId.
uint32_t formatIdOf(const GLTextureImage* image) {
  return image && image->format ? image->format->id : kHwNoTexFormat;
}

bool combinedDepthStencil(uint32_t hwFormat) {
  return hwFormat == kHwFormatD24S8Packed || hwFormat == kHwFormatD32FS8;
}
// Combined depth-stencil storage is sampled through a different format than it is stored in, so
// sampling views must be created with this result and not with the storage format. Other formats
// pass through unchanged.
uint32_t samplingFormat(uint32_t hwFormat) {
  if (hwFormat == kHwFormatD24S8Packed) return kHwFormatD24S8;
  if (hwFormat == kHwFormatD32FS8) return kHwFormatD32F;
  return hwFormat;
}

// One bit per level from first to last inclusive: levelMask(1, 3) is 2 + 4 + 8 = 14. A negative
// first counts as 0, a last below first gives 0, and the bound of 32 keeps the shift inside the
// word.
uint32_t levelMask(int32_t first, int32_t last) {
  uint32_t mask = 0;
  for (int32_t l = first < 0 ? 0 : first; l <= last && l < 32; ++l) mask |= 1u << l;
  return mask;
}

// The bounds are those the arrays were allocated with (recordFaces, recordLevels), not the
// storage's faceCount and levelCount. Null stands for any position without a record, so callers
// can loop freely and skip.
HwTexLevel* levelRecord(HwTexture* hw, uint32_t face, uint32_t level) {
  if (!hw || !hw->levels || face >= hw->recordFaces || level >= hw->recordLevels) return nullptr;
  return hw->levels[face] ? &hw->levels[face][level] : nullptr;
}

// Takes the address of the pointer so that it is cleared with the release; a second pass over the
// same record then finds null and not a stale view.
void freeView(HwContext* hwc, HwResourceView** view) {
  release(hwc, *view);
  *view = nullptr;
}

void destroyHolder(HwContext* hwc, HwResourceRecord** holder) {
  if (!*holder) return;
  // The resource is reached through the holder, so it has to be destroyed before the holder's
  // memory is released.
  cilDestroyResource(&hwc->head.device, (*holder)->resource);
  release(hwc, *holder);
  *holder = nullptr;
}

// The shape of a storage resource.
struct StorageShape {
  // A usage code from __glQ7ExcGetResourceUsageCode; createStorage writes it to both the holder
  // and the resource.
  uint32_t usage;
  uint32_t kind;
  uint32_t width, height, depth;
  // levels counts from level 0, and subresources is faces * levels: a cube map with 6 faces and 5
  // levels has 30. The order is face by face, so index i belongs to level i % levels.
  uint32_t levels, faces, subresources;
  uint32_t border;
  uint32_t samples, multisample;
  // Low bits are the description flags; the bind mask starts at kBindShift.
  uint64_t flags;
  uint32_t format;
};

// The inverse of the field writes in createStorage, so a resource can be re-created with the same
// shape after only its flags are edited. The border is bit 0 of miscBits in both directions.
StorageShape shapeOf(const CilResource* r) {
  return {r->usage,       r->kind,        r->width,      r->height,     r->depth,
          r->levelCount,  r->arraySize,   r->subresourceCount, uint32_t(r->miscBits & 1),
          r->sampleCount, r->sampleMode,  r->flags,      r->format};
}

// The reference count of the texture name table, used as the number of binding rows a new resource
// gets. It is at least 1, also without a context or a table.
uint32_t shareCount(GLContext* gc) {
  const GLNameTable* names = gc ? gc->textures.textureNames : nullptr;
  return names && names->refCount > 0 ? uint32_t(names->refCount) : 1;
}

// A resource holder with its resource created from the shape; null when the
// block or the resource could not be made (nothing is left behind).
HwResourceRecord* createStorage(GLContext* gc, HwContext* hwc, const StorageShape& s,
                                const CilInitialDataEntry* import = nullptr) {
  // The description is only used to ask for the record's size. Depth counts there for 3D resources
  // alone; other kinds pass 1, while the resource itself still receives s.depth.
  const CilResourceDesc desc = {s.flags, 0, s.subresources, s.kind == kCilKind3D ? s.depth : 1,
                                s.kind, s.format};
  // A size of 0 is treated like a failed allocation and ends in null.
  const uint32_t size = __glQ7ExcGetResourceRecordSize(hwc, &desc);
  void* block = size ? zeroAlloc(hwc, 1, size) : nullptr;
  if (!block) return nullptr;
  HwResourceRecord* holder = __glQ7ExcInitResourceRecord(block);
  holder->usage = s.usage;
  CilResource* r = holder->resource;
  r->usage = s.usage;
  r->kind = s.kind;
  r->width = s.width;
  r->height = s.height;
  r->depth = s.depth;
  r->levelCount = s.levels;
  r->arraySize = s.faces;
  r->subresourceCount = s.subresources;
  r->miscBits = uint8_t(s.border ? 1 : 0);
  r->sampleCount = s.samples;
  r->sampleMode = s.multisample;
  r->flags = s.flags;
  r->format = s.format;
  // The block starts with the holder's part, kHwResourceOffset bytes long; the resource is told
  // only the size that remains after it.
  r->recordSize = size - uint32_t(kHwResourceOffset);
  CilCreateRequest request = {};
  request.resource = r;
  request.bindingRowCount = shareCount(gc);
  // With an import entry the resource is placed in the opened allocation that the entry names. The
  // const_cast is there because the request field is not const.
  if (import) {
    request.source = 1;
    request.initialData = const_cast<CilInitialDataEntry*>(import);
  }
  // Nonzero means failure. The resource was not made, so only the block is released, without
  // cilDestroyResource.
  if (cilCreateResource(&hwc->head.device, &request) != 0) {
    release(hwc, block);
    return nullptr;
  }
  return holder;
}


// The wanted whole-level and slice views of levels 0..levels-1.
void buildWantedViews(HwContext* hwc, HwTexture* hw, uint32_t levels, uint32_t faces,
                      uint32_t baseDepth, bool levelDepth, uint32_t alphaFill) {
  // Creates only views that are marked wanted and do not exist yet, so the wanted marks survive a
  // storage change and the views are rebuilt on the new storage. hw->storage and hw->usage must be
  // set before the call.
  for (uint32_t l = 0; l < levels && l < hw->recordLevels; ++l) {
    HwTexLevel* r0 = levelRecord(hw, 0, l);
    if (r0 && r0->levelViewWanted && !r0->levelView) {
      // With levelDepth the depth comes from the level's own record, 0 counting as 1; otherwise
      // baseDepth applies to every level. The view spans faces * depth layers, so a 6-face cube
      // level with depth 1 gets 6.
      const uint32_t depth = levelDepth ? (r0->depth ? r0->depth : 1) : baseDepth;
      r0->levelView = __glQ7ExcTargetViewByUsage(hwc, hw, 0, l, 0, faces * depth, alphaFill);
    }
    for (uint32_t f = 0; f < hw->recordFaces; ++f) {
      HwTexLevel* r = levelRecord(hw, f, l);
      if (!r || !r->slices) continue;
      for (uint32_t z = 0; z < r->sliceCount; ++z)
        if (r->slices[z].wanted && !r->slices[z].view)
          r->slices[z].view = __glQ7ExcTargetViewByUsage(hwc, hw, f, l, z, 1, alphaFill);
    }
  }
}

// The box holds start and end pairs for x, y and z. Covering the full image marks all of it as
// changed.
void resetDirtyBox(GLTextureImage* image) {
  image->dirtyBox[0] = 0;
  image->dirtyBox[1] = image->width;
  image->dirtyBox[2] = 0;
  image->dirtyBox[3] = image->height;
  image->dirtyBox[4] = 0;
  image->dirtyBox[5] = image->depth;
}

// Frees every view of the storage's levels and forgets them, and resets
// the images' dirty boxes to the whole image.
void freeLevelViews(GLTextureObject* texture, HwContext* hwc, HwTexture* hw) {
  // The loops run over all records, but dirty boxes are reset only for levels and faces the
  // storage had. This must therefore run before levelCount and faceCount are cleared.
  for (uint32_t f = 0; f < hw->recordFaces; ++f)
    for (uint32_t l = 0; l < hw->recordLevels; ++l) {
      HwTexLevel* r = levelRecord(hw, f, l);
      if (!r) continue;
      freeView(hwc, &r->levelView);
      for (uint32_t z = 0; r->slices && z < r->sliceCount; ++z) freeView(hwc, &r->slices[z].view);
      if (l < hw->levelCount && f < hw->faceCount)
        if (GLTextureImage* image = __glQ7ExcTextureImage(texture, f, l)) resetDirtyBox(image);
    }
}

// The views slot 69 takes away from the bound targets, in batches.
struct ViewBatch {
  HwContext* hwc;
  HwResourceView* views[kUnbindBatch];
  uint32_t count = 0;

  // Null views are skipped, so callers can pass record fields unchecked. A full batch flushes
  // itself; whatever remains needs a final flush() by the caller.
  void add(HwResourceView* view) {
    if (!view) return;
    views[count++] = view;
    if (count == kUnbindBatch) flush();
  }
  // Reads each view's resource pointer, so it has to run while the views and their storage still
  // exist.
  void flush() {
    if (!count) return;
    __glQ7ExcUnbindSurfaces(hwc, views, count);
    // Unbinding a resource no target slot holds writes nothing.
    for (uint32_t i = 0; i < count; ++i)
      if (views[i]->resource) cilUnbindResourceTargets(&hwc->head.device, views[i]->resource, nullptr);
    count = 0;
  }
};

// The application rule comes first and hides the option. Without it, an unreadable option gives
// Default, a nonzero value KeepAll and an explicit 0 ReleaseAll.
HwTexCacheMode decideCacheMode(HwContext* hwc) {
  if (hwc && applicationCode(hwc) == kAppReleaseAllCopies) return HwTexCacheMode::ReleaseAll;
  uint32_t value = 0;
  if (osReadRegOption(nullptr, 0, "Q7GDW_OGL_ENABLETEXCACHEALL", &value) != 0)
    return HwTexCacheMode::Default;
  return value ? HwTexCacheMode::KeepAll : HwTexCacheMode::ReleaseAll;
}

// Gives the external image's buffer object back as it came: the opened
// allocation record and the opening's reference go, the object stays.
void releaseImport(HwContext* hwc, HwTexture* hw) {
  // Two separate holds are dropped here, and either may be absent: openImport can fail after
  // taking the object reference but before the allocation record exists. Both fields end up null,
  // so repeated calls do nothing.
  if (hw->imported) {
    // The command manager must forget the record before its memory is freed.
    cmRemoveAllocation(hwc->head.commandManager, 0, hw->imported);
    osFreeMem(hw->imported);
    hw->imported = nullptr;
  }
  if (hw->importedObject) qm_bo_unreference(hw->importedObject);
  hw->importedObject = nullptr;
}

// The external image a texture's storage lives in: its EGL image, or the
// VDPAU plane mapped into it (no buffer when the plane has no description).
GLTextureExternalImage externalImageOf(const GLTextureObject* texture) {
  // The EGL image wins when both are present. With neither, the zeroed record has handle 0, which
  // openImport refuses.
  if (texture->eglImage) return texture->eglImageRecord;
  GLTextureExternalImage e = {};
  if (const GLVdpauPlane* p = texture->vdpauPlane) {
    e.formatWords[0] = p->formatCode;
    e.formatWords[1] = p->glFormat;
    e.layoutWords[0] = p->layoutWord;
    e.layoutWords[1] = p->pitch;
    e.handle = p->bufferHandle;
    e.width = p->width;
    e.height = p->height;
  }
  return e;
}

// Opens the external image's buffer object as the allocation its storage
// lives in; whether it is tiled comes with its description.
bool openImport(HwContext* hwc, HwTexture* hw, const GLTextureExternalImage& e,
                CilImportInfo* info, bool* tiled) {
  SvcSharedAllocRequest open = {};
  open.kernelHandle = e.handle;
  open.overrideC = e.layoutWords[0];
  open.overrideD = e.layoutWords[1];
  // A zero handle is refused before anything is opened, so this failure leaves nothing to undo.
  if (!e.handle || !__glQ7ExcOpenSharedAllocation(hwc, &open)) return false;
  SvcSharedAllocation* wrapper = open.wrapper;
  // Taken before the wrapper is closed, so the buffer object stays referenced by the texture until
  // releaseImport.
  hw->importedObject = svcGetBufferObject(hwc->head.commandManager, wrapper->kernelWord);
  const auto* bytes = reinterpret_cast<const uint8_t*>(wrapper->desc);
  *tiled = (bytes[kSharedDescTiledByte] & kSharedDescTiledBit) != 0;
  uint32_t size = 0;
  // The size word is copied out bytewise since the description is read as raw bytes; this avoids
  // an aliased access through a cast pointer.
  memcpy(&size, bytes + kSharedDescSizeByte, sizeof size);
  MmAllocEntry entry = {};
  // The field goes in as the kernel handle word and is read back after mmAlloc as the pointer to
  // the allocation record.
  entry.handleOrRecord = wrapper->kernelWord;
  entry.desc = wrapper->desc;
  entry.descSize = kMmAllocDescSize;
  MmAllocRequest request = {nullptr, nullptr, 0, 1, &entry};
  const bool ok = hw->importedObject && mmAlloc(hwc->head.commandManager, &request) == 0;
  // The wrapper is needed up to here, as the entry points at its description during mmAlloc. It is
  // closed on success and failure alike.
  svcCloseSharedAllocation(nullptr, wrapper);
  if (!ok) {
    releaseImport(hwc, hw);
    return false;
  }
  hw->imported = reinterpret_cast<__SvcAllocation*>(entry.handleOrRecord);
  *info = {size, 0, 0};
  return true;
}

// A drawable's sampling view is the drawable's: only forgotten.
void dropSamplingView(HwContext* hwc, HwTexture* hw) {
  if (hw->borrowed & kHwTexBorrowedDrawable)
    hw->samplingView = nullptr;
  else
    freeView(hwc, &hw->samplingView);
}

// Borrowed storage is forgotten, never destroyed; a drawable's resource
// loses this context's binding.
void forgetBorrowedStorage(HwContext* hwc, HwTexture* hw) {
  if ((hw->borrowed & kHwTexBorrowedDrawable) && hw->storage)
    cilRemoveContextBinding(&hwc->head.device, hw->storage->resource);
  // Only the pointer is cleared. The storage belongs to someone else, a drawable or a buffer
  // object, and lives on.
  hw->storage = nullptr;
  hw->borrowed = 0;
}

// Copes with half-built arrays, where some faces have no level array yet, so
// __glQ7ExcCreateTexture can use it to undo a failed creation. Views are not freed here; the
// storage release has to come first.
void freeLevelArrays(HwContext* hwc, HwTexture* hw) {
  if (hw->levels) {
    for (uint32_t f = 0; f < hw->recordFaces; ++f) {
      if (!hw->levels[f]) continue;
      for (uint32_t l = 0; l < hw->recordLevels; ++l) release(hwc, hw->levels[f][l].slices);
      release(hwc, hw->levels[f]);
    }
    release(hwc, hw->levels);
  }
  release(hwc, hw->residentMasks);
}

}  // namespace

HwResourceView* __glQ7ExcTargetViewByUsage(HwContext* hwc, const HwTexture* hw, uint32_t face,
                                           uint32_t level, uint32_t first, uint32_t count,
                                           uint32_t alphaFill) {
  // The storage is read without a check: callers must have set hw->storage.
  HwResourceRecord* s = hw->storage;
  const uint32_t format = s->resource->format;
  // The usage bits are tried in the order colour, depth, stencil and the first match decides the
  // kind of view. A texture with none of them gets null, which leaves its wanted views empty.
  if (hw->usage & kHwTexUsageColour)
    return __glQ7ExcCreateRenderTargetView(hwc, s, format, face, level, first, count, alphaFill);
  if (hw->usage & kHwTexUsageDepth)
    return __glQ7ExcCreateDepthView(hwc, s, format, face, level, first, count);
  if (hw->usage & kHwTexUsageStencil)
    return __glQ7ExcCreateDepthStencilView(hwc, s, format, face, level, first, count);
  return nullptr;
}

uint32_t __glQ7ExcTextureDimension(uint32_t kind) {
  static constexpr uint32_t kCodes[] = {kCilKind1D, kCilKind2D, kCilKind3D, kCilKindCube,
                                        kCilKind2D, kCilKind1D, kCilKind2D, kCilKindBuffer,
                                        kCilKind2D, kCilKind2D};
  // Kinds past the end of the table give 0.
  return kind < sizeof kCodes / sizeof kCodes[0] ? kCodes[kind] : 0;
}

// Null for any face or level outside the allocated image arrays; the other functions rely on this
// as their range check.
GLTextureImage* __glQ7ExcTextureImage(const GLTextureObject* texture, uint32_t face,
                                      uint32_t level) {
  if (!texture || !texture->images || face >= texture->allocatedFaces ||
      level >= texture->allocatedLevels || !texture->images[face])
    return nullptr;
  return &texture->images[face][level];
}

// ---- slots 66-69 ------------------------------------------------------------------

void __glQ7ExcCreateTexture(GLContext* gc, GLTextureObject* texture) {
  HwContext* hwc = hwOf(gc);
  // An existing record is left as it is, so calling this again for the same texture has no effect.
  if (!hwc || !texture || texture->hwTexture) return;
  auto* hw = static_cast<HwTexture*>(zeroAlloc(hwc, 1, sizeof(HwTexture)));
  if (!hw) return;
  hw->usage = kHwTexUsageCreated;
  hw->formatId = kHwNoTexFormat;
  // The record arrays are sized once, from the image arrays' size at this moment. Later loops use
  // these copies as their bounds.
  hw->recordFaces = texture->allocatedFaces;
  hw->recordLevels = texture->allocatedLevels;
  bool ok = true;
  if (hw->recordFaces) {
    hw->residentMasks = static_cast<uint32_t*>(zeroAlloc(hwc, hw->recordFaces, sizeof(uint32_t)));
    hw->levels = static_cast<HwTexLevel**>(zeroAlloc(hwc, hw->recordFaces, sizeof(HwTexLevel*)));
    ok = hw->residentMasks && hw->levels;
    for (uint32_t f = 0; ok && f < hw->recordFaces && hw->recordLevels; ++f) {
      hw->levels[f] = static_cast<HwTexLevel*>(zeroAlloc(hwc, hw->recordLevels, sizeof(HwTexLevel)));
      ok = hw->levels[f] != nullptr;
      for (uint32_t l = 0; ok && l < hw->recordLevels; ++l) hw->levels[f][l].formatId = kHwNoTexFormat;
    }
  }
  if (!ok) {
    freeLevelArrays(hwc, hw);
    release(hwc, hw);
    return;
  }
  // Attached to the texture only once complete; a failed allocation leaves hwTexture null, which
  // callers test.
  texture->hwTexture = hw;
}

void __glQ7ExcDeleteTexture(GLContext* gc, GLTextureObject* texture) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !texture || !texture->hwTexture) return;
  HwTexture* hw = texture->hwTexture;
  // Storage goes first because freeing the views walks the level arrays. The contents are not read
  // back.
  __glQ7ExcReleaseTextureStorage(gc, hwc, texture, hw, false);
  freeLevelArrays(hwc, hw);
  release(hwc, hw);
  texture->hwTexture = nullptr;
}

uint32_t __glQ7ExcIsTextureResident(GLContext* gc, GLTextureObject* texture) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !texture || !texture->hwTexture) return 0;
  const uint32_t base = texture->params.baseLevel < 0 ? 0 : uint32_t(texture->params.baseLevel);
  const uint32_t format = formatIdOf(__glQ7ExcTextureImage(texture, 0, base));
  // Resident here means that the storage would be kept for the current base format and last level;
  // whether the levels have been uploaded is not looked at.
  return __glQ7ExcTextureNeedsRealloc(hwc, texture, format, texture->lastLevel) ? 0 : 1;
}

void __glQ7ExcUnbindTextureViews(GLContext* gc, GLTextureObject* texture) {
  if (!hwOf(gc) || !texture || !texture->hwTexture) return;
  HwTexture* hw = texture->hwTexture;
  // Every member of the share group lets go of the views: they go with the
  // storage, whichever context frees it.
  forEachGroupHw(gc, [hw](HwContext* hwc) {
    // Each context gets its own batch, since the bindings being undone belong to that context.
    ViewBatch batch{hwc, {}};
    for (uint32_t f = 0; f < hw->recordFaces; ++f)
      for (uint32_t l = 0; l < hw->recordLevels; ++l) {
        HwTexLevel* r = levelRecord(hw, f, l);
        if (!r) continue;
        batch.add(r->levelView);
        for (uint32_t z = 0; r->slices && z < r->sliceCount; ++z) batch.add(r->slices[z].view);
      }
    batch.add(hw->samplingView);
    batch.flush();
    __glQ7ExcReleaseTextureBindings(hwc, hw);
  });
}

// ---- storage --------------------------------------------------------------------------

bool __glQ7ExcTextureNeedsRealloc(HwContext*, const GLTextureObject* texture, uint32_t formatId,
                                  int32_t lastLevel) {
  const HwTexture* hw = texture ? texture->hwTexture : nullptr;
  if (!hw) return true;
  // Surplus levels do not matter: 6 levels serve lastLevel 3, since 6 < 4 is false, but 3 levels
  // do not. The sum is 64-bit so the largest lastLevel cannot overflow. Released storage has
  // levelCount 0 and so always fails for lastLevel 0 and up.
  return int64_t(hw->levelCount) < int64_t(lastLevel) + 1 || hw->formatId != formatId;
}

bool __glQ7ExcTextureMissingLevels(HwContext*, const GLTextureObject* texture) {
  const HwTexture* hw = texture ? texture->hwTexture : nullptr;
  if (!hw || !hw->residentMasks || texture->faceCount == 0) return false;
  const bool buffer = texture->targetIndex == kKindBuffer;
  // With baseLevel 1 and lastLevel 3 the wanted mask is 14; a face whose resident mask is 6 lacks
  // level 3 and reports true. Buffer textures have the single level 0.
  const uint32_t want = buffer ? 1u : levelMask(texture->params.baseLevel, texture->lastLevel);
  const uint32_t faces = texture->faceCount < hw->recordFaces ? texture->faceCount : hw->recordFaces;
  for (uint32_t f = 0; f < faces; ++f)
    if ((hw->residentMasks[f] & want) != want) return true;
  return false;
}

// True for an RGB image kept in one of the two RGBA formats, whose alpha the application never
// supplied. The flag is written only in that case, so the caller must initialise it to 0.
bool __glQ7ExcNeedsAlphaFill(const GLTextureImage* image, uint32_t* flag) {
  if (!image || !image->format || image->baseInternalFormat != GL_RGB) return false;
  const GLTexFormat* row = image->format;
  if (row->glFormat == GL_RGB || (row->id != kFormatRGBA8 && row->id != kFormatRGBA16F)) return false;
  if (flag) *flag = 1;
  return true;
}

bool __glQ7ExcAllocTextureStorage(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                  uint32_t formatId, int32_t lastLevel) {
  // Levels are tracked as bits of 32-bit masks, hence the limit of 32.
  if (!hwc || !texture || lastLevel < 0 || lastLevel >= 32) return false;
  if (!texture->hwTexture) __glQ7ExcCreateTexture(gc, texture);
  HwTexture* hw = texture->hwTexture;
  if (!hw) return false;
  const uint32_t base = texture->params.baseLevel < 0 ? 0 : uint32_t(texture->params.baseLevel);
  GLTextureImage* image = __glQ7ExcTextureImage(texture, 0, base);
  // The base level is used as a shift count below, so it must stay under 32.
  if (!image || base >= 32) return false;

  // Application 89 samples its multisampled depth-stencil textures single-sampled.
  uint32_t samples = texture->sampleCount;
  const uint32_t ifmt = image->internalFormat;
  if (samples && applicationCode(hwc) == kAppSingleSampleDepthStencil &&
      (ifmt == GL_DEPTH_STENCIL || ifmt == GL_DEPTH24_STENCIL8 || ifmt == GL_DEPTH32F_STENCIL8))
    samples = 0;

  // The CPU copies take every level before the old resource goes.
  __glQ7ExcReleaseTextureStorage(gc, hwc, texture, hw, true);

  const bool external = texture->eglImage || texture->vdpauMapped;
  DeviceRecord* device = hwc->head.deviceLink;
  if (texture->eglImage) {
    const GLTextureExternalImage& e = texture->eglImageRecord;
    const uint32_t replaced = __glQ7DeviceImageFormat(device, e.formatWords[0], 0, e.formatWords[1]);
    // A result at or above kHwNoTexFormat means no replacement, and the caller's format stays.
    if (replaced < kHwNoTexFormat) formatId = replaced;
  }
  const uint32_t kind = texture->targetIndex;
  uint32_t depth = image->depth > 0 ? uint32_t(image->depth) : 1;
  // The base image's depth is scaled back to level 0, as width and height are below; only 3D
  // textures shrink in depth from level to level.
  if (kind == kKind3D) depth <<= base;
  const uint32_t hwFormat = __glQ7DeviceStorageFormat(device, formatId);
  uint32_t alphaFill = 0;
  __glQ7ExcNeedsAlphaFill(image, &alphaFill);

  // External images are always made renderable. The bit stays in hw->usage for later allocations.
  if (external) hw->usage |= kHwTexUsageColour;
  uint32_t bind = kBindShaderResource;
  uint64_t flags = 0;
  if (hw->usage & kHwTexUsageColour) {
    bind |= kBindRenderTarget;
  } else if (hw->usage & kHwTexUsageDepth) {
    bind |= (hw->usage & kHwTexUsageStencil) ? kBindDepth | kBindStencil : kBindDepth;
  } else if (texture->params.generateMipmap) {
    // Set only for textures that are neither colour nor depth targets.
    flags |= kDescMipmapGeneration;
  }
  // Applies to any combined format, even when the texture was never marked for depth use.
  if (combinedDepthStencil(hwFormat)) bind |= kBindDepth | kBindStencil;
  if (samples) flags |= kDescMultisample;
  flags |= uint64_t(bind) << kBindShift;

  const uint32_t faces = texture->faceCount ? texture->faceCount : 1;
  const uint32_t levels = uint32_t(lastLevel) + 1;
  StorageShape s = {};
  s.usage = __glQ7ExcGetResourceUsageCode(__glQ7DeviceUsageClass(device));
  s.kind = __glQ7ExcTextureDimension(kind);
  // The storage starts at level 0 even if the base level is higher: a 64 wide image at base level
  // 2 gives 64 << 2 = 256. An empty dimension counts as 1.
  s.width = uint32_t(image->width > 0 ? image->width : 1) << base;
  s.height = uint32_t(image->height > 0 ? image->height : 1) << base;
  s.depth = depth;
  s.levels = levels;
  s.faces = faces;
  s.subresources = faces * levels;
  s.border = image->border ? 1 : 0;
  s.samples = samples;
  s.multisample = samples ? 1 : 0;
  s.flags = flags;
  s.format = hwFormat;
  // An external image's storage lives in its buffer object; one that cannot
  // be opened gets video memory of the base image's size instead.
  CilImportInfo info = {};
  CilInitialDataEntry entry = {};
  bool imported = false;
  const GLTextureExternalImage e = external ? externalImageOf(texture) : GLTextureExternalImage{};
  if (external) {
    bool tiled = false;
    if (openImport(hwc, hw, e, &info, &tiled)) {
      imported = true;
      s.flags |= kCilFlagImported | (tiled ? kCilFlagTiled : 0);
      // The external image's own size replaces the one derived from the base level.
      s.width = e.width;
      s.height = e.height;
      entry = {hw->imported, &info, nullptr};
    }
  }
  HwResourceRecord* storage = createStorage(gc, hwc, s, imported ? &entry : nullptr);
  if (!storage) {
    // Returns the opened buffer when the resource could not be created on it; without an import
    // this does nothing.
    releaseImport(hwc, hw);
    return false;
  }
  if (imported) {
    if (__glOptVmi) storage->handle = e.handle;
    // Its content is the external image's: nothing to upload.
    for (uint32_t f = 0; hw->residentMasks && f < hw->recordFaces; ++f) hw->residentMasks[f] = ~0u;
  }

  hw->storage = storage;
  hw->samplingView = __glQ7ExcCreateShaderResourceView(hwc, storage, samplingFormat(hwFormat), kind,
                                                       faces, levels);
  hw->formatId = formatId;
  hw->levelCount = levels;
  hw->faceCount = faces;
  // Comes last because the views are created from hw->storage.
  buildWantedViews(hwc, hw, levels, faces, depth, false, alphaFill);
  return true;
}

// Unlike __glQ7ExcReleaseTextureStorage this keeps the resident masks and the sampling copy, so
// the caller can install a replacement that holds the same contents. A skipLevel of -1 skips no
// level.
void __glQ7ExcReleaseStorageExcept(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                   HwTexture* hw, bool readBack, int32_t skipLevel) {
  if (!hwc || !hw || !hw->storage) return;
  if (readBack)
    for (uint32_t l = 0; l < hw->levelCount; ++l)
      if (int32_t(l) != skipLevel) __glQ7ExcReadBackTexLevel(gc, texture, l);
  // Bound targets must let go of the views before they are freed in the next step.
  __glQ7ExcUnbindTextureViews(gc, texture);
  freeLevelViews(texture, hwc, hw);
  dropSamplingView(hwc, hw);
  if (hw->borrowed)
    forgetBorrowedStorage(hwc, hw);
  else
    destroyHolder(hwc, &hw->storage);
  // An external image's opened buffer goes with the storage it held: a
  // later release finds no storage and would never give it back.
  releaseImport(hwc, hw);
  hw->levelCount = 0;
  hw->faceCount = 0;
  hw->formatId = kHwNoTexFormat;
}

void __glQ7ExcReleaseTextureStorage(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                    HwTexture* hw, bool readBack) {
  if (!hwc || !hw || !hw->storage) return;
  if (readBack)
    for (uint32_t l = 0; l < hw->levelCount; ++l) __glQ7ExcReadBackTexLevel(gc, texture, l);
  __glQ7ExcUnbindTextureViews(gc, texture);
  freeLevelViews(texture, hwc, hw);
  dropSamplingView(hwc, hw);
  freeView(hwc, &hw->samplingCopyView);
  // A buffer texture's storage is the buffer object's.
  if (hw->borrowed || (texture && texture->targetIndex == kKindBuffer)) {
    forgetBorrowedStorage(hwc, hw);
  } else {
    destroyHolder(hwc, &hw->storage);
  }
  releaseImport(hwc, hw);
  destroyHolder(hwc, &hw->samplingCopy);
  hw->levelCount = 0;
  hw->faceCount = 0;
  hw->formatId = kHwNoTexFormat;
  // With the storage gone no level is resident, so __glQ7ExcTextureMissingLevels reports the
  // levels again once new storage exists.
  for (uint32_t f = 0; hw->residentMasks && f < hw->recordFaces; ++f) hw->residentMasks[f] = 0;
}

// Replaces the storage by one whose bind mask matches the present usage and carries the contents
// over. On false the texture still has its old storage untouched.
bool __glQ7ExcPrepareRenderTexture(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                   uint32_t alphaFill) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  if (!hwc || !hw || !hw->storage) return false;
  HwResourceRecord* old = hw->storage;
  const CilResource* r = old->resource;
  uint32_t bind = kBindShaderResource;
  if (hw->usage & kHwTexUsageColour)
    bind |= kBindRenderTarget;
  else if (hw->usage & kHwTexUsageDepth)
    bind |= (hw->usage & kHwTexUsageStencil) ? kBindDepth | kBindStencil : kBindDepth;
  if (combinedDepthStencil(r->format)) bind |= kBindDepth | kBindStencil;
  StorageShape s = shapeOf(r);
  // Only the bind bits are rebuilt; flags such as multisampling are kept from the old resource.
  s.flags = (s.flags & ~kCilFlagBindMask) | uint64_t(bind) << kBindShift;
  HwResourceRecord* fresh = createStorage(gc, hwc, s);
  if (!fresh) return false;

  HwDevice* device = &hwc->head.device;
  // Both storages exist during the copy. With 4 levels, subresource 6 is face 1, level 6 % 4 = 2.
  // Sizes come from the subresource table if there is one, else the level 0 size is shifted down
  // and kept at 1 or more.
  for (uint32_t i = 0; i < s.subresources; ++i) {
    const CilSubresource* sub = r->subresources ? &r->subresources[i] : nullptr;
    const uint32_t level = s.levels ? i % s.levels : 0;
    const int32_t w = int32_t(sub ? sub->width : (s.width >> level ? s.width >> level : 1));
    const int32_t h = int32_t(sub ? sub->height : (s.height >> level ? s.height >> level : 1));
    // 3D levels are copied with their whole depth range, 0 to d; other kinds go through the blit
    // as a single layer.
    if (s.kind == kCilKind3D) {
      CilBlitRequest c = {};
      c.source = old->resource;
      c.dest = fresh->resource;
      c.sourceSubresource = c.destSubresource = i;
      c.subresourceCount = 1;
      const int32_t d = int32_t(s.depth >> level ? s.depth >> level : 1);
      c.sourceBox = c.destBox = {0, 0, w, h, 0, d};
      cilCopyResourceContents(device, &c);
    } else {
      CilBlitRequest b = {};
      b.source = old->resource;
      b.dest = fresh->resource;
      b.sourceSubresource = b.destSubresource = i;
      b.subresourceCount = 1;
      b.sourceBox = b.destBox = {0, 0, w, h, 0, 1};
      cilBlt(device, &b);
    }
  }

  // The old storage goes while the shape stays.
  const uint32_t levels = hw->levelCount, faces = hw->faceCount, format = hw->formatId;
  // Read now, because releasing borrowed storage clears the flags.
  const bool ownSampling = !(hw->borrowed & kHwTexBorrowedDrawable);
  HwResourceView* oldSampling = hw->samplingView;
  // The units and stage slots let go of the old views while they are still
  // known as this texture's.
  forEachGroupHw(gc, [hw](HwContext* member) { __glQ7ExcReleaseTextureBindings(member, hw); });
  // Hiding the view from the release keeps it allocated until the stage slots of every group
  // member have been searched for it.
  hw->samplingView = nullptr;
  __glQ7ExcReleaseStorageExcept(gc, hwc, texture, hw, false, -1);
  hw->levelCount = levels;
  hw->faceCount = faces;
  hw->formatId = format;
  hw->storage = fresh;
  if (oldSampling) {
    forEachGroupHw(gc, [oldSampling](HwContext* member) {
      // Slots hold plain pointers, so any that still equals the old view is cleared before the
      // view's memory is released.
      for (void*& slot : member->resourceSlots)
        if (slot == oldSampling) slot = nullptr;
    });
    if (ownSampling) release(hwc, oldSampling);
  }
  hw->samplingView = __glQ7ExcCreateShaderResourceView(hwc, fresh, samplingFormat(s.format),
                                                       texture->targetIndex, s.faces, s.levels);
  // Whole-level views use each level's recorded depth here, so the base depth of 1 is not used.
  buildWantedViews(hwc, hw, s.levels, s.faces, 1, true, alphaFill);
  return true;
}

// ---- CPU copies -----------------------------------------------------------------------

HwTexCacheMode __glQ7ExcTexCacheMode(HwContext* hwc) {
  // Decided once for the process, by the first caller.
  static const HwTexCacheMode mode = decideCacheMode(hwc);
  return mode;
}

void __glQ7ExcReleaseCpuCopy(GLContext* gc, GLTextureObject* texture, uint32_t face,
                             uint32_t level) {
  HwContext* hwc = hwOf(gc);
  GLTextureImage* image = __glQ7ExcTextureImage(texture, face, level);
  if (!hwc || !image || !image->storage) return;
  const HwTexCacheMode mode = __glQ7ExcTexCacheMode(hwc);
  // In KeepAll mode copies stay. In Default mode a copy that was read back from the hardware stays
  // too; ReleaseAll drops both kinds.
  if (mode == HwTexCacheMode::KeepAll) return;
  if (mode == HwTexCacheMode::Default && image->readBack) return;
  // A share count of 0 or 1 means the image owns its block alone.
  if (image->shareCount <= 1) {
    release(hwc, image->storage);
    image->storage = nullptr;
  } else {
    // Slices of an array level share one block starting at slice 0's copy;
    // it goes when the last slice that still points into it lets go.
    uint8_t* block = static_cast<uint8_t*>(image->storage) - size_t(face) * image->byteSize;
    // Cleared before the search, so that this slice does not count as a holder of the block.
    image->storage = nullptr;
    bool held = false;
    for (uint32_t f = 0; f < image->shareCount && !held; ++f) {
      const GLTextureImage* slice = __glQ7ExcTextureImage(texture, f, level);
      held = slice && slice->storage;
    }
    if (!held) release(hwc, block);
  }
  image->readBack = 0;
  // The mask has 32 bits, so higher levels have no bit to clear.
  if (texture->cpuCopyMasks && level < 32) texture->cpuCopyMasks[face] &= ~(1u << level);
}
