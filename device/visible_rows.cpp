// The visible-row upload of one application's RGBA textures: instead of
// whole levels, only the runs of rows of the base level that hold a pixel
// with non-zero alpha are uploaded, written by the CPU into the storage's
// linear shadow twin and blitted from there. Fully transparent rows keep
// what the clear of the texture left in them.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "context_access.h"
#include "device/clears.h"
#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device/tex_upload.h"
#include "gl/context.h"
#include "gl/texture_image.h"
#include "hwlayer/blit.h"
#include "hwlayer/clears.h"
#include "hwlayer/lock.h"
#include "hwlayer/resource_create.h"
#include "pixel/tex_format.h"

// The process-wide value of Q7GDW_OGL_ENABLEPARTIALUPDATETEXTURE's low
// byte, read with the driver options: non-zero tracks the dirty boxes.
extern uint8_t __glOptPartialUpdateTexture;

namespace {

using hwdev::hwOf;
using hwdev::release;

constexpr uint32_t kShadowClassLinear = 1;
constexpr uint32_t kClearFormat = 28;  // R8G8B8A8 unorm
constexpr uint8_t kCopyFormatsEqual = 1u << 0;
constexpr uint8_t kCopyAlphaFill = 1u << 6;
// Rows checked fully (first, last and middle pixels); from there on only
// the middle pixel.
constexpr int32_t kFullCheckRows = 300;
constexpr int64_t kFirstPixelsChecked = 100;
constexpr int64_t kLastPixelsChecked = 200;
constexpr ptrdiff_t kPixelBytes = 4;
constexpr ptrdiff_t kAlphaByte = 3;

// The levels the texture's storage holds from its first-level index to its
// effective max level; false when there are none.
bool levelRange(const GLTextureObject* texture, const HwTexture* hw, uint32_t* first,
                uint32_t* last) {
  const int64_t f = texture->firstLevel < 0 ? 0 : texture->firstLevel;
  const int64_t m = std::min<int64_t>({texture->lastLevel, int64_t(hw->levelCount) - 1, 31});
  if (m < f) return false;
  *first = uint32_t(f);
  *last = uint32_t(m);
  return true;
}

uint32_t faceCount(const GLTextureObject* texture, const HwTexture* hw) {
  return std::min({texture->allocatedFaces, hw->faceCount, hw->recordFaces});
}


void emptyDirtyBox(GLTextureImage* image) {
  if (!__glOptPartialUpdateTexture) return;
  const int32_t box[6] = {image->width, 0, image->height, 0, image->depth, 0};
  memcpy(image->dirtyBox, box, sizeof box);
}

uint32_t alphaFillOf(const GLTextureObject* texture, uint32_t first) {
  uint32_t fill = 0;
  const GLTextureImage* image = __glQ7ExcTextureImage(texture, 0, first);
  return image && __glQ7ExcNeedsAlphaFill(image, &fill) ? fill : 0;
}

CilResource* storageOf(const GLTextureObject* texture) {
  const HwTexture* hw = texture ? texture->hwTexture : nullptr;
  return hw && hw->storage ? hw->storage->resource : nullptr;
}

// A sub-resource of the shadow mapped for writing, unmapped when it goes.
struct ShadowMapping {
  HwDevice* device;
  CilResource* shadow;
  uint32_t subresource;
  uint8_t* address = nullptr;
  uint32_t pitch = 0;

  ShadowMapping(HwDevice* d, CilResource* s, uint32_t sub) : device(d), shadow(s), subresource(sub) {}
  ShadowMapping(const ShadowMapping&) = delete;
  ShadowMapping& operator=(const ShadowMapping&) = delete;
  bool map() {
    uint64_t a = 0;
    CilLockRequest lock{shadow, subresource, kCilLockWrite, kCilLockRaw, nullptr, &a, &pitch, nullptr};
    if (cilLockSurface(device, &lock) != 0 || !a) return false;
    address = reinterpret_cast<uint8_t*>(uintptr_t(a));
    return true;
  }
  void unmap() {
    if (!address) return;
    CilUnlockRequest unlock{shadow, subresource, 0, kCilUnlockRaw};
    cilUnlockSurface(device, &unlock);
    address = nullptr;
  }
  ~ShadowMapping() { unmap(); }
};

// Copies the run's rows of one image's CPU copy into a mapped shadow
// sub-resource at the same rows; false when the copy is smaller than its
// rows need.
bool copyRows(const GLTextureImage* image, const CilResource* storage, uint8_t* shadow,
              uint32_t pitch, int32_t x, int32_t firstRow, int32_t width, int32_t rows) {
  const HwTexPitches p = __glQ7ExcCpuCopyPitches(image);
  const uint64_t bits = storage->bitsPerElement;
  const uint64_t rowBytes = (uint64_t(width) * bits + 7) / 8;
  const uint64_t skip = uint64_t(x) * bits / 8;
  if (!p.row || skip + rowBytes > p.row || skip + rowBytes > pitch) return false;
  if (uint64_t(firstRow + rows) * p.row > image->byteSize) return false;
  const auto* source = static_cast<const uint8_t*>(image->storage) + uint64_t(firstRow) * p.row + skip;
  uint8_t* dest = shadow + uint64_t(firstRow) * pitch + skip;
  if (rowBytes == pitch && p.row == pitch) {
    memcpy(dest, source, rowBytes * uint32_t(rows));
    return true;
  }
  for (int32_t r = 0; r < rows; ++r) memcpy(dest + uint64_t(r) * pitch, source + uint64_t(r) * p.row, rowBytes);
  return true;
}

}  // namespace

bool __glQ7ExcRowHasAlpha(const uint8_t* middle, const uint8_t* rowStart, const uint8_t* last,
                          uint8_t* fullCheck) {
  const bool full = fullCheck && *fullCheck;
  if (fullCheck) *fullCheck = 0;
  if (middle && middle[kAlphaByte]) return true;
  if (!full || !rowStart || !last || last < rowStart) return false;
  // The scans stay inside the row: at most its own pixels each.
  const ptrdiff_t pixels = (last - rowStart) / kPixelBytes + 1;
  for (ptrdiff_t i = 0; i < std::min<ptrdiff_t>(kFirstPixelsChecked, pixels); ++i)
    if (rowStart[i * kPixelBytes + kAlphaByte]) return true;
  for (ptrdiff_t i = 0; i < std::min<ptrdiff_t>(kLastPixelsChecked, pixels); ++i)
    if ((last - i * kPixelBytes)[kAlphaByte]) return true;
  return false;
}

void __glQ7ExcClearTextureLevels(GLContext* gc, GLTextureObject* texture) {
  HwContext* hwc = hwOf(gc);
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  uint32_t first = 0, last = 0;
  if (!hwc || !hw || !hw->storage || !levelRange(texture, hw, &first, &last)) return;
  const uint32_t alphaFill = alphaFillOf(texture, first);
  for (uint32_t f = 0; f < faceCount(texture, hw); ++f)
    for (uint32_t l = first; l <= last; ++l) {
      GLTextureImage* image = __glQ7ExcTextureImage(texture, f, l);
      if (!image) continue;
      // A view of the level being cleared, so that every level ends up clear.
      HwResourceView* view =
          __glQ7ExcCreateRenderTargetView(hwc, hw->storage, kClearFormat, f, l, 0, 1, alphaFill);
      if (!view) continue;
      CilClearRequest request{};
      request.colorView = view;
      request.rect[2] = image->width;
      request.rect[3] = image->height;
      request.clearFlags = kCilClearColour | kCilClearWholeView | kCilClearFast;
      request.writeMask = 0xF;
      __glQ7ExcClearEntries.clearRenderTarget(&hwc->head.device, &request);
      release(hwc, view);
      __glQ7ExcSetLevelResident(hw, f, l, true);
      emptyDirtyBox(image);
    }
}

void __glQ7ExcUploadRowRun(GLContext* gc, GLTextureObject* texture, int32_t x, int32_t firstRow,
                           int32_t width, int32_t rowCount, uint8_t clearFirst,
                           uint8_t* mappedShadow, uint32_t shadowPitch) {
  HwContext* hwc = hwOf(gc);
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  CilResource* storage = storageOf(texture);
  uint32_t first = 0, last = 0;
  if (!hwc || !storage || !levelRange(texture, hw, &first, &last)) return;
  if (x < 0 || firstRow < 0 || width <= 0 || rowCount <= 0) return;
  HwDevice* device = &hwc->head.device;
  CilResource* shadow = storage->shadow;
  const uint8_t alphaFill = alphaFillOf(texture, first) ? kCopyAlphaFill : 0;
  bool cleared = false;
  for (uint32_t f = 0; f < faceCount(texture, hw); ++f)
    for (uint32_t l = first; l <= last; ++l) {
      GLTextureImage* image = __glQ7ExcTextureImage(texture, f, l);
      if (!image || !image->storage) return;
      __glQ7ExcSetLevelResident(hw, f, l, false);
      // The run within this level's image.
      const int32_t w = std::min<int64_t>(int64_t(x) + width, image->width) - x;
      const int32_t rows = std::min<int64_t>(int64_t(firstRow) + rowCount, image->height) - firstRow;
      if (w <= 0 || rows <= 0) {
        __glQ7ExcSetLevelResident(hw, f, l, true);
        continue;
      }
      const uint32_t shadowSub = shadow ? f * shadow->levelCount + (l - first) : 0;
      if (shadow) {
        if (shadowSub >= shadow->subresourceCount) continue;
        // The caller mapped the first sub-resource; the others are mapped here.
        ShadowMapping mapping{device, shadow, shadowSub};
        uint8_t* rowsAt = mappedShadow;
        uint32_t pitch = shadowPitch;
        if (shadowSub != 0 || !mappedShadow) {
          if (!mapping.map()) continue;
          rowsAt = mapping.address;
          pitch = mapping.pitch;
        }
        if (!copyRows(image, storage, rowsAt, pitch, x, firstRow, w, rows)) continue;
      }
      CilBlitRequest q{};
      q.source = shadow;
      q.dest = storage;
      q.sourceSubresource = shadowSub;
      q.destSubresource = l + f * storage->levelCount;
      q.subresourceCount = 1;
      q.sourceBox = q.destBox = {x, firstRow, x + w, firstRow + rows, 0, 1};
      if (shadow && shadow->format == storage->format) q.blitFlags |= kCopyFormatsEqual;
      q.drawFlags |= alphaFill;
      if (clearFirst && !cleared) {
        __glQ7ExcClearTextureLevels(gc, texture);
        cleared = true;
        __glQ7ExcSetLevelResident(hw, f, l, false);
      }
      if (!shadow || cilBlt(device, &q) != 0) continue;
      __glQ7ExcSetLevelResident(hw, f, l, true);
      emptyDirtyBox(image);
    }
}

uint32_t __glQ7ExcUploadVisibleRows(GLContext* gc, HwContext* hwc, GLTextureObject* texture) {
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  CilResource* storage = storageOf(texture);
  uint32_t first = 0, last = 0;
  if (!gc || !hwc || !storage || !levelRange(texture, hw, &first, &last)) return 0;
  const GLTextureImage* image = __glQ7ExcTextureImage(texture, 0, first);
  if (!image || !image->storage || image->width <= 0 || image->height <= 0) return 0;
  const int32_t W = image->width, H = image->height;
  const HwTexPitches p = __glQ7ExcCpuCopyPitches(image);
  if (p.row < uint64_t(W) * uint64_t(kPixelBytes) || uint64_t(p.row) * uint32_t(H) > image->byteSize) return 0;
  HwDevice* device = &hwc->head.device;

  // The shadow twin on first use, with the texture cleared for it.
  if (!storage->shadow) {
    CilCreateRequest twin{};
    twin.source = uint64_t(reinterpret_cast<uintptr_t>(storage));
    twin.shadowClass = kShadowClassLinear;
    if (cilGetShadowResource(device, &twin, 0, hw->storage) != 0 || !storage->shadow) return 0;
    __glQ7ExcClearTextureLevels(gc, texture);
  }
  ShadowMapping mapping{device, storage->shadow, 0};
  if (!mapping.map()) return 0;

  // Runs of visible rows, top-down; a run still open at the last row is
  // uploaded too.
  const auto* rows = static_cast<const uint8_t*>(image->storage);
  uint32_t runs = 0;
  int32_t runStart = -1;
  auto upload = [&](int32_t end) {
    __glQ7ExcUploadRowRun(gc, texture, 0, runStart, W, end - runStart, runs == 0 ? 1 : 0,
                          mapping.address, mapping.pitch);
    ++runs;
    runStart = -1;
  };
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* row = rows + uint64_t(y) * p.row;
    uint8_t full = y < kFullCheckRows ? 1 : 0;
    const bool visible = __glQ7ExcRowHasAlpha(row + ptrdiff_t(W / 2) * kPixelBytes, row,
                                              row + ptrdiff_t(W - 1) * kPixelBytes, &full);
    if (visible && runStart < 0) runStart = y;
    if (!visible && runStart >= 0) upload(y);
  }
  if (runStart >= 0) upload(H);
  // The mapping ends before anything else touches the shadow.
  mapping.unmap();
  if (runs == 0) __glQ7ExcClearTextureLevels(gc, texture);
  return runs;
}
