// Texture uploads and read-backs: level content moves between the GL side's
// CPU copies and the texture's storage through short-lived staging
// resources that live in the CPU copies themselves, so no extra system
// memory copy is made. One batch uploads every non-resident level with a
// single staging resource; slot 94 reads a level back before the GL side
// changes part of it.
#include "device/tex_upload.h"

#include <algorithm>

#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device/tex_image.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/texture_image.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "pixel/tex_format.h"
#include "context_access.h"

// The process-wide value of Q7GDW_OGL_ENABLEPARTIALUPDATETEXTURE's low
// byte, read with the driver options: non-zero tracks the dirty boxes.
extern uint8_t __glOptPartialUpdateTexture;

namespace {

constexpr uint32_t kKind3D = 2, kKindCube = 3, kKind1DArray = 5, kKind2DArray = 6;
constexpr uint32_t kLastCopiedKind = kKind2DArray;  // buffer and multisample kinds have no copies
constexpr uint32_t kStagingUsage = 1;
// Option bits of the copy requests: formats equal (the depth-stencil
// layouts) in the first byte, alpha fill in the third.
constexpr uint8_t kCopyFormatsEqual = 1u << 0;
constexpr uint8_t kCopyAlphaFill = 1u << 6;
constexpr uint32_t kShadowClassLinear = 1;

using hwdev::hwOf;
using hwdev::release;
using hwdev::zeroAlloc;

bool tracking() { return __glOptPartialUpdateTexture != 0; }

HwTexLevel* levelRecord(HwTexture* hw, uint32_t face, uint32_t level) {
  if (!hw || !hw->levels || face >= hw->recordFaces || level >= hw->recordLevels) return nullptr;
  return hw->levels[face] ? &hw->levels[face][level] : nullptr;
}

bool resident(const HwTexture* hw, uint32_t face, uint32_t level) {
  return hw->residentMasks && face < hw->recordFaces && level < 32 &&
         (hw->residentMasks[face] >> level & 1);
}
void setResident(HwTexture* hw, uint32_t face, uint32_t level) {
  if (hw->residentMasks && face < hw->recordFaces && level < 32) hw->residentMasks[face] |= 1u << level;
}
void setCpuCopy(GLTextureObject* texture, uint32_t face, uint32_t level) {
  if (texture->cpuCopyMasks && face < texture->allocatedFaces && level < 32)
    texture->cpuCopyMasks[face] |= 1u << level;
}

uint32_t depthOf(const GLTextureImage* image) { return image->depth > 0 ? uint32_t(image->depth) : 1; }

void emptyDirtyBox(GLTextureImage* image) {
  if (!tracking()) return;
  image->dirtyBox[0] = image->width;
  image->dirtyBox[1] = 0;
  image->dirtyBox[2] = image->height;
  image->dirtyBox[3] = 0;
  image->dirtyBox[4] = image->depth;
  image->dirtyBox[5] = 0;
}

// What an upload copies: the dirty box while tracking is on, else the
// whole image; a two-dimensional image is one slice deep.
CilBox uploadBox(const GLTextureImage* image, bool volume) {
  const int32_t d = int32_t(depthOf(image));
  if (!tracking()) return {0, 0, image->width, image->height, 0, volume ? d : 1};
  const int32_t* b = image->dirtyBox;
  return {b[0], b[2], b[1], b[3], volume ? b[4] : 0, volume ? b[5] : 1};
}
CilBox boxOf(const HwTexBox* box, const GLTextureImage* image, bool volume) {
  if (!box) return {0, 0, image->width, image->height, 0, volume ? int32_t(depthOf(image)) : 1};
  return {box->x0, box->y0, box->x1, box->y1, volume ? box->z0 : 0, volume ? box->z1 : 1};
}
bool emptyBox(const CilBox& b) { return b.right <= b.left || b.bottom <= b.top || b.back <= b.front; }

// The initial-data record of a staged image over its CPU copy: a zero
// record (nothing staged) when there is no copy, or when the copy is
// smaller than its pitches say the image needs.
CilLayoutEntry stagedEntry(const GLTextureImage* image, uint32_t depth) {
  if (!image || !image->storage || image->width <= 0 || image->height <= 0) return {};
  const HwTexPitches p = __glQ7ExcCpuCopyPitches(image);
  if (!p.slice || uint64_t(p.slice) * depth > image->byteSize) return {};
  return {uint32_t(image->width), uint32_t(image->height), depth,
          uint64_t(reinterpret_cast<uintptr_t>(image->storage)), p.row, p.slice};
}

// The shape of a staging resource.
struct StagingShape {
  uint32_t kind;
  uint32_t width, height, depth;
  uint32_t levels, faces;
  uint32_t border;
};

// A staging resource over the CPU copies the records name, laid out as the
// storage is (format, sample count); null when its record cannot be
// allocated or the resource cannot be created (nothing is left behind).
HwResourceRecord* createStaging(HwContext* hwc, const CilResource* storage, const StagingShape& s,
                                const CilLayoutEntry* entries) {
  const uint32_t subresources = s.levels * s.faces;
  const CilResourceDesc desc = {kCilFlagCallerMemory, 0, subresources,
                                s.kind == kCilKind3D ? s.depth : 1, s.kind, storage->format};
  const uint32_t size = __glQ7ExcGetResourceRecordSize(hwc, &desc);
  void* block = size > kHwResourceOffset ? zeroAlloc(hwc, 1, size) : nullptr;
  if (!block) return nullptr;
  HwResourceRecord* holder = __glQ7ExcInitResourceRecord(block);
  holder->usage = kStagingUsage;
  CilResource* r = holder->resource;
  r->usage = kStagingUsage;
  r->kind = s.kind;
  r->width = s.width;
  r->height = s.height;
  r->depth = s.depth;
  r->levelCount = s.levels;
  r->arraySize = s.faces;
  r->subresourceCount = subresources;
  r->miscBits = uint8_t(s.border ? 1 : 0);
  r->sampleCount = storage->sampleCount;
  r->sampleMode = storage->sampleMode;
  r->flags = kCilFlagCallerMemory;
  r->format = storage->format;
  r->recordSize = size - uint32_t(kHwResourceOffset);
  CilCreateRequest request = {};
  request.resource = r;
  request.source = uint64_t(reinterpret_cast<uintptr_t>(entries));
  request.bindingRowCount = 1;
  if (cilCreateResource(&hwc->head.device, &request) != 0) {
    release(hwc, block);
    return nullptr;
  }
  return holder;
}

// Whether the staging resource reads no more than the copy's `bytes` under
// its record: the pitches are those of the image's own format row, and the
// resource's format reads a row of its elements (4 x 4 blocks for a
// block-compressed format) from each; a storage format that lays the image
// out larger than the copy holds would read past it, so such a copy is not
// staged. Nor is a compressed image on an uncompressed storage, whatever its
// size: its blocks are no texels of that format, and a copy either way
// would put block bytes into texels or texel bytes over the blocks (a 1 x 1
// level's storage texel is only half a block), so its CPU copy stays the
// image's only holder.
bool stagedWithin(const CilResource* staging, const CilLayoutEntry& e,
                  const GLTextureImage* image) {
  if (!e.offset) return false;
  const bool blocks = (staging->flags & kCilFlagBlockCompressed) != 0;
  if (image->format && image->format->compressed && !blocks) return false;
  const uint64_t bytes = image->byteSize;
  const uint64_t across = blocks ? (uint64_t(e.width) + 3) / 4 : e.width;
  const uint64_t down = blocks ? (uint64_t(e.height) + 3) / 4 : e.height;
  const uint64_t row = (across * staging->bitsPerElement + 7) / 8;
  const uint64_t slice = down * std::max<uint64_t>(row, e.pitch);
  return uint64_t(std::max(e.depth, 1u) - 1) * e.slicePitch + slice <= bytes;
}

void destroyStaging(HwContext* hwc, HwResourceRecord* holder) {
  cilDestroyResource(&hwc->head.device, holder->resource);
  release(hwc, holder);
}

// The staging kind of a single image: a cube face is two-dimensional.
uint32_t singleKind(const CilResource* storage) {
  return storage->kind == kCilKindCube ? kCilKind2D : storage->kind;
}

uint8_t formatBits(const CilResource* a, const CilResource* b) {
  const auto ds = [](uint32_t f) { return f == kHwFormatD24S8Packed || f == kHwFormatD32FS8; };
  return ds(a->format) || ds(b->format) ? kCopyFormatsEqual : 0;
}

// One copy of a box between sub-resources of two resources; an empty box
// copies nothing.
bool copyBox(HwContext* hwc, CilResource* source, uint32_t sourceSub, CilResource* dest,
             uint32_t destSub, const CilBox& box, const GLTextureImage* image) {
  if (emptyBox(box)) return true;
  CilBlitRequest q = {};
  q.source = source;
  q.dest = dest;
  q.sourceSubresource = sourceSub;
  q.destSubresource = destSub;
  q.subresourceCount = 1;
  // The copies count block-compressed sub-resources in 4 x 4 blocks.
  auto inElements = [&box](const CilResource* r) {
    if (!(r->flags & kCilFlagBlockCompressed)) return box;
    return CilBox{box.left / 4, box.top / 4, (box.right + 3) / 4, (box.bottom + 3) / 4, box.front,
                  box.back};
  };
  q.sourceBox = inElements(source);
  q.destBox = inElements(dest);
  q.blitFlags = formatBits(source, dest);
  uint32_t alphaFill = 0;
  if (image && __glQ7ExcNeedsAlphaFill(image, &alphaFill) && alphaFill) q.drawFlags |= kCopyAlphaFill;
  return cilCopyResourceContents(&hwc->head.device, &q) >= 0;
}

// The storage sub-resource of a face's level.
uint32_t storageSub(const HwTexture* hw, uint32_t face, uint32_t level) {
  return level + face * hw->levelCount;
}

bool inStorage(const HwTexture* hw, uint32_t face, uint32_t level) {
  return hw && hw->storage && level < hw->levelCount && face < hw->faceCount;
}

// Gives an image a zero-filled CPU copy of its byte size for a read-back;
// false when it cannot be allocated.
bool giveCopy(HwContext* hwc, GLTextureImage* image) {
  if (image->storage) return true;
  image->storage = image->byteSize ? zeroAlloc(hwc, 1, image->byteSize) : nullptr;
  if (!image->storage) return false;
  image->readBack = 1;
  image->shareCount = 1;
  return true;
}

bool needsReadBack(const GLTextureObject* texture, const HwTexture* hw, uint32_t face,
                   uint32_t level) {
  const bool current = texture->cpuCopyMasks && (texture->cpuCopyMasks[face] >> level & 1);
  return !current && resident(hw, face, level);
}

bool readBackFace(HwContext* hwc, GLTextureObject* texture, uint32_t face, uint32_t level) {
  GLTextureImage* image = __glQ7ExcTextureImage(texture, face, level);
  if (!image || !giveCopy(hwc, image)) return false;
  if (!__glQ7ExcReadBackLevelFace(hwc, texture, nullptr, face, level)) return false;
  setCpuCopy(texture, face, level);
  return true;
}

// The slices of an array level: when no slice has a copy, one block holds
// them all (slice s at s x image size, every slice marked as read back so
// that no slice's release frees the block under the others); otherwise
// each missing copy is a block of its own.
bool readBackArray(HwContext* hwc, GLTextureObject* texture, HwTexture* hw, uint32_t level) {
  const uint32_t slices = std::min({texture->allocatedFaces, hw->faceCount, hw->recordFaces});
  bool anyCopy = false, anyNeeded = false;
  for (uint32_t s = 0; s < slices; ++s) {
    const GLTextureImage* image = __glQ7ExcTextureImage(texture, s, level);
    if (!image) return false;
    anyCopy |= image->storage != nullptr;
    anyNeeded |= needsReadBack(texture, hw, s, level);
  }
  if (!anyNeeded) return true;
  if (!anyCopy) {
    const uint32_t size = __glQ7ExcTextureImage(texture, 0, level)->byteSize;
    auto* block = static_cast<uint8_t*>(size ? zeroAlloc(hwc, slices, size) : nullptr);
    if (!block) return false;
    for (uint32_t s = 0; s < slices; ++s) {
      GLTextureImage* image = __glQ7ExcTextureImage(texture, s, level);
      image->storage = block + size_t(s) * size;
      image->byteSize = size;
      image->readBack = 1;
      image->shareCount = slices;
    }
  }
  for (uint32_t s = 0; s < slices; ++s)
    if (needsReadBack(texture, hw, s, level) && !readBackFace(hwc, texture, s, level)) return false;
  return true;
}

}  // namespace

HwTexPitches __glQ7ExcCpuCopyPitches(const GLTextureImage* image) {
  if (!image || !image->format || image->width < 0 || image->height < 0) return {0, 0};
  const uint64_t b = image->format->bitsPerTexel;
  const uint64_t w = uint64_t(image->width), h = uint64_t(image->height);
  uint64_t row, slice;
  if (image->format->compressed) {
    row = (w + 3) / 4 * b / 8;
    slice = row / 4 * ((h + 3) & ~uint64_t(3));
  } else {
    row = (b * w + 7) / 8;
    slice = h * row;
  }
  if (slice > 0xFFFFFFFFu) return {0, 0};
  return {uint32_t(row), uint32_t(slice)};
}

// ---- read-backs -----------------------------------------------------------------

uint32_t __glQ7ExcReadBackTexLevel(GLContext* gc, GLTextureObject* texture, uint32_t level) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !texture || texture->targetIndex > kLastCopiedKind) return 1;
  HwTexture* hw = texture->hwTexture;
  if (!inStorage(hw, 0, level) || level >= 32 || !texture->cpuCopyMasks) return 1;
  switch (texture->targetIndex) {
    case kKind3D: {
      if (!needsReadBack(texture, hw, 0, level)) return 1;
      GLTextureImage* image = __glQ7ExcTextureImage(texture, 0, level);
      if (!image || !giveCopy(hwc, image) || !__glQ7ExcReadBackVolume(hwc, texture, nullptr, level))
        return 0;
      setCpuCopy(texture, 0, level);
      return 1;
    }
    case kKindCube: {
      const uint32_t faces = std::min({texture->allocatedFaces, hw->faceCount, hw->recordFaces});
      for (uint32_t f = 0; f < faces; ++f)
        if (needsReadBack(texture, hw, f, level) && !readBackFace(hwc, texture, f, level)) return 0;
      return 1;
    }
    case kKind1DArray:
    case kKind2DArray:
      return readBackArray(hwc, texture, hw, level) ? 1 : 0;
    default:
      if (!needsReadBack(texture, hw, 0, level)) return 1;
      return readBackFace(hwc, texture, 0, level) ? 1 : 0;
  }
}

bool __glQ7ExcReadBackLevelFace(HwContext* hwc, GLTextureObject* texture, const HwTexBox* box,
                                uint32_t face, uint32_t level) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  GLTextureImage* image = __glQ7ExcTextureImage(texture, face, level);
  if (!hwc || !image || !inStorage(hw, face, level)) return false;
  const CilLayoutEntry entry = stagedEntry(image, 1);
  if (!entry.offset) return false;
  CilResource* storage = hw->storage->resource;
  const StagingShape shape = {singleKind(storage), entry.width, entry.height, 1, 1, 1,
                              uint32_t(image->border ? 1 : 0)};
  HwResourceRecord* staging = createStaging(hwc, storage, shape, &entry);
  if (!staging) return false;
  if (!stagedWithin(staging->resource, entry, image)) {
    destroyStaging(hwc, staging);
    return false;
  }
  const CilBox b = boxOf(box, image, false);
  const uint32_t sub = storageSub(hw, face, level);
  bool ok;
  if ((storage->flags & kCilFlagTiled) && storage->usage == 4) {
    // A tiled storage goes through the staging resource's linear twin.
    CilCreateRequest twin = {};
    twin.source = uint64_t(reinterpret_cast<uintptr_t>(staging->resource));
    twin.shadowClass = kShadowClassLinear;
    ok = cilGetShadowResource(&hwc->head.device, &twin, 0, staging) == 0 && twin.resource;
    ok = ok && copyBox(hwc, storage, sub, twin.resource, 0, b, image) &&
         copyBox(hwc, twin.resource, 0, staging->resource, 0, b, image);
  } else {
    ok = copyBox(hwc, storage, sub, staging->resource, 0, b, image);
  }
  destroyStaging(hwc, staging);
  if (ok) emptyDirtyBox(image);
  return ok;
}

bool __glQ7ExcReadBackVolume(HwContext* hwc, GLTextureObject* texture, const HwTexBox* box,
                             uint32_t level) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  GLTextureImage* image = __glQ7ExcTextureImage(texture, 0, level);
  if (!hwc || !image || !inStorage(hw, 0, level)) return false;
  const CilLayoutEntry entry = stagedEntry(image, depthOf(image));
  if (!entry.offset) return false;
  CilResource* storage = hw->storage->resource;
  const StagingShape shape = {storage->kind, entry.width, entry.height, entry.depth, 1, 1,
                              uint32_t(image->border ? 1 : 0)};
  HwResourceRecord* staging = createStaging(hwc, storage, shape, &entry);
  if (!staging) return false;
  if (!stagedWithin(staging->resource, entry, image)) {
    destroyStaging(hwc, staging);
    return false;
  }
  const bool ok = copyBox(hwc, storage, storageSub(hw, 0, level), staging->resource, 0,
                          boxOf(box, image, true), image);
  destroyStaging(hwc, staging);
  if (ok) emptyDirtyBox(image);
  return ok;
}

// ---- single-level uploads --------------------------------------------------------

bool __glQ7ExcFlushStagedLevel(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                               const HwTexBox* box, uint32_t face, uint32_t level) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  GLTextureImage* image = __glQ7ExcTextureImage(texture, face, level);
  HwTexLevel* record = levelRecord(hw, face, level);
  if (!hwc || !image || !record || !inStorage(hw, face, level)) return false;
  if (record->pendingBuffer) {
    const HwTexRect rect = box ? HwTexRect{box->x0, box->y0, box->x1, box->y1}
                               : HwTexRect{0, 0, image->width, image->height};
    __glQ7ExcCopyLevelFromBuffer(gc, hwc, texture, &rect, face, level);
    __glQ7ExcDetachPendingBuffer(gc, record->pendingBuffer, texture->name);
    record->pendingBuffer = 0;
    record->pendingOffset = 0;
    return true;
  }
  // Without a copy there is nothing to upload.
  if (!image->storage) return true;
  const CilLayoutEntry entry = stagedEntry(image, 1);
  if (!entry.offset) return false;
  CilResource* storage = hw->storage->resource;
  const StagingShape shape = {singleKind(storage), entry.width, entry.height, 1, 1, 1,
                              uint32_t(image->border ? 1 : 0)};
  HwResourceRecord* staging = createStaging(hwc, storage, shape, &entry);
  if (!staging) return false;
  if (!stagedWithin(staging->resource, entry, image)) {
    destroyStaging(hwc, staging);
    return false;
  }
  const bool ok = copyBox(hwc, staging->resource, 0, storage, storageSub(hw, face, level),
                          boxOf(box, image, false), image);
  destroyStaging(hwc, staging);
  if (ok) emptyDirtyBox(image);
  return ok;
}

bool __glQ7ExcFlushStagedVolume(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                const HwTexBox* box, uint32_t level) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  GLTextureImage* image = __glQ7ExcTextureImage(texture, 0, level);
  HwTexLevel* record = levelRecord(hw, 0, level);
  if (!hwc || !image || !record || !inStorage(hw, 0, level)) return false;
  if (record->pendingBuffer) {
    const HwTexBox whole = {0, 0, image->width, image->height, 0, int32_t(depthOf(image))};
    __glQ7ExcCopyVolumeFromBuffer(gc, hwc, texture, box ? box : &whole, 0, level);
    __glQ7ExcDetachPendingBuffer(gc, record->pendingBuffer, texture->name);
    record->pendingBuffer = 0;
    record->pendingOffset = 0;
    return true;
  }
  if (!image->storage) return true;
  const CilLayoutEntry entry = stagedEntry(image, depthOf(image));
  if (!entry.offset) return false;
  CilResource* storage = hw->storage->resource;
  const StagingShape shape = {storage->kind, entry.width, entry.height, entry.depth, 1, 1,
                              uint32_t(image->border ? 1 : 0)};
  HwResourceRecord* staging = createStaging(hwc, storage, shape, &entry);
  if (!staging) return false;
  if (!stagedWithin(staging->resource, entry, image)) {
    destroyStaging(hwc, staging);
    return false;
  }
  const bool ok = copyBox(hwc, staging->resource, 0, storage, storageSub(hw, 0, level),
                          boxOf(box, image, true), image);
  destroyStaging(hwc, staging);
  if (ok) emptyDirtyBox(image);
  return ok;
}

// ---- batch uploads ---------------------------------------------------------------

namespace {

// The level range a batch covers: base to the effective max level, within
// the storage; false when it is empty.
bool batchRange(const GLTextureObject* texture, const HwTexture* hw, uint32_t* base,
                uint32_t* last) {
  const int32_t b = texture->params.baseLevel < 0 ? 0 : texture->params.baseLevel;
  const int32_t m = std::min<int64_t>(texture->lastLevel, int64_t(hw->levelCount) - 1);
  if (m < b || m >= 32) return false;
  *base = uint32_t(b);
  *last = uint32_t(m);
  return true;
}

}  // namespace

bool __glQ7ExcUploadPendingLevels(GLContext* gc, HwContext* hwc, GLTextureObject* texture) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  uint32_t base = 0, last = 0;
  if (!hwc || !hw || !hw->storage || !batchRange(texture, hw, &base, &last)) return false;
  const GLTextureImage* baseImage = __glQ7ExcTextureImage(texture, 0, base);
  if (!baseImage) return false;
  const uint32_t faces = std::min({hw->faceCount, hw->recordFaces, texture->allocatedFaces});
  const uint32_t levels = last - base + 1;
  auto* entries = static_cast<CilLayoutEntry*>(zeroAlloc(hwc, size_t(faces) * levels, sizeof(CilLayoutEntry)));
  if (!entries) return false;

  // Face-major records: a non-resident level with a copy is staged; a level
  // without content of either kind has nothing to upload.
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t l = base; l <= last; ++l) {
      GLTextureImage* image = __glQ7ExcTextureImage(texture, f, l);
      const HwTexLevel* record = levelRecord(hw, f, l);
      if (!image || resident(hw, f, l)) continue;
      if (!image->storage && !(record && record->pendingBuffer)) {
        setCpuCopy(texture, f, l);
        setResident(hw, f, l);
        continue;
      }
      entries[f * levels + (l - base)] = stagedEntry(image, 1);
    }

  CilResource* storage = hw->storage->resource;
  const StagingShape shape = {storage->kind, uint32_t(std::max(baseImage->width, 1)),
                              uint32_t(std::max(baseImage->height, 1)), 1, levels, faces,
                              uint32_t(baseImage->border ? 1 : 0)};
  HwResourceRecord* staging = createStaging(hwc, storage, shape, entries);
  if (!staging) {
    release(hwc, entries);
    return false;
  }

  bool all = true;
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t l = base; l <= last; ++l) {
      GLTextureImage* image = __glQ7ExcTextureImage(texture, f, l);
      HwTexLevel* record = levelRecord(hw, f, l);
      if (!image || resident(hw, f, l)) continue;
      if (record && record->pendingBuffer) {
        __glQ7ExcCopyLevelFromBuffer(gc, hwc, texture, nullptr, f, l);
        if (f == faces - 1) {
          __glQ7ExcDetachPendingBuffer(gc, record->pendingBuffer, texture->name);
          record->pendingBuffer = 0;
          record->pendingOffset = 0;
        }
      } else {
        const uint32_t sub = f * levels + (l - base);
        // A level that could not be staged or copied keeps its copy and
        // stays for the next upload.
        if (!stagedWithin(staging->resource, entries[sub], image) ||
            !copyBox(hwc, staging->resource, sub, storage, storageSub(hw, f, l),
                     uploadBox(image, false), image)) {
          all = false;
          continue;
        }
        emptyDirtyBox(image);
      }
      setResident(hw, f, l);
      __glQ7ExcReleaseCpuCopy(gc, texture, f, l);
    }

  destroyStaging(hwc, staging);
  release(hwc, entries);
  return all;
}

bool __glQ7ExcUploadPendingVolumeLevels(GLContext* gc, HwContext* hwc, GLTextureObject* texture) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  uint32_t base = 0, last = 0;
  if (!hwc || !hw || !hw->storage || !batchRange(texture, hw, &base, &last)) return false;
  const GLTextureImage* baseImage = __glQ7ExcTextureImage(texture, 0, base);
  if (!baseImage) return false;
  const uint32_t levels = last - base + 1;
  auto* entries = static_cast<CilLayoutEntry*>(zeroAlloc(hwc, levels, sizeof(CilLayoutEntry)));
  if (!entries) return false;
  for (uint32_t l = base; l <= last; ++l) {
    const GLTextureImage* image = __glQ7ExcTextureImage(texture, 0, l);
    if (image && !resident(hw, 0, l)) entries[l - base] = stagedEntry(image, depthOf(image));
  }

  CilResource* storage = hw->storage->resource;
  const StagingShape shape = {storage->kind, uint32_t(std::max(baseImage->width, 1)),
                              uint32_t(std::max(baseImage->height, 1)), depthOf(baseImage), levels,
                              1, uint32_t(baseImage->border ? 1 : 0)};
  HwResourceRecord* staging = createStaging(hwc, storage, shape, entries);
  if (!staging) {
    release(hwc, entries);
    return false;
  }

  bool all = true;
  for (uint32_t l = base; l <= last; ++l) {
    GLTextureImage* image = __glQ7ExcTextureImage(texture, 0, l);
    HwTexLevel* record = levelRecord(hw, 0, l);
    if (!image || resident(hw, 0, l)) continue;
    if (record && record->pendingBuffer) {
      const HwTexBox whole = {0, 0, image->width, image->height, 0, int32_t(depthOf(image))};
      __glQ7ExcCopyVolumeFromBuffer(gc, hwc, texture, &whole, 0, l);
      __glQ7ExcDetachPendingBuffer(gc, record->pendingBuffer, texture->name);
      record->pendingBuffer = 0;
      record->pendingOffset = 0;
    } else {
      // A level without a copy has nothing to stage: it waits for content.
      if (!entries[l - base].offset) {
        if (image->storage) all = false;
        continue;
      }
      if (!stagedWithin(staging->resource, entries[l - base], image)) {
        all = false;
        continue;
      }
      if (!copyBox(hwc, staging->resource, l - base, storage, storageSub(hw, 0, l),
                   uploadBox(image, true), image)) {
        all = false;
        continue;
      }
      emptyDirtyBox(image);
    }
    setResident(hw, 0, l);
    __glQ7ExcReleaseCpuCopy(gc, texture, 0, l);
  }

  destroyStaging(hwc, staging);
  release(hwc, entries);
  return all;
}
