// The hardware side of a GL texture object: one storage resource holding
// every level of every face or slice, the sampling view over it, the target
// views of single levels and slices, and per face the mask of levels whose
// content the storage holds. Creation and deletion of the record, storage
// allocation, release (with or without reading the levels back first),
// re-creation for rendering and the rule that releases a level's CPU copy
// once the storage holds it.
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;
struct GLTextureImage;
struct HwContext;
struct HwResourceRecord;
struct HwResourceView;
struct DeviceRecord;
struct SvcSharedAllocRequest;
struct __SvcAllocation;
struct QmBufferObject;

inline constexpr uint32_t kHwNoTexFormat = 119;  // one past the last format row

// HwTexture::usage.
inline constexpr uint8_t kHwTexUsageCreated = 1u << 0;
inline constexpr uint8_t kHwTexUsageColour = 1u << 1;
inline constexpr uint8_t kHwTexUsageDepth = 1u << 2;
inline constexpr uint8_t kHwTexUsageStencil = 1u << 3;

// Hardware formats of the combined depth-stencil layouts and the formats
// their sampling views read.
inline constexpr uint32_t kHwFormatD24S8Packed = 135;
inline constexpr uint32_t kHwFormatD32FS8 = 20;
inline constexpr uint32_t kHwFormatD24S8 = 45;
inline constexpr uint32_t kHwFormatD32F = 40;

// One depth slice of a level: a target view of that slice when wanted.
struct HwTexSliceView {
  uint8_t wanted;
  HwResourceView* view;
};

// One level of one face: the shape last seen, the per-slice views, the
// unpack buffer whose bytes are its content and the whole-level view.
struct HwTexLevel {
  uint32_t width;
  uint32_t height;
  uint32_t depth;
  uint32_t border;
  uint32_t formatId;  // kHwNoTexFormat = none
  HwTexSliceView* slices;  // `depth` entries, or null
  uint32_t pendingBuffer;  // unpack buffer name, 0 = none
  uint64_t pendingOffset;  // of the content in that buffer
  uint8_t levelViewWanted;
  HwResourceView* levelView;
  uint32_t sliceCount;  // entries behind `slices`
};

struct FfFragmentUnitSlot;

struct HwTexture {
  HwResourceRecord* storage;  // null without storage
  HwResourceView* samplingView;
  HwResourceRecord* samplingCopy;
  HwResourceView* samplingCopyView;
  uint8_t usage;            // kHwTexUsage*
  uint32_t* residentMasks;  // per face, bit L: the storage holds level L
  uint32_t levelCount;      // of the storage, 0 without one
  uint32_t faceCount;       // of the storage
  uint32_t formatId;        // of the storage, kHwNoTexFormat without one
  HwTexLevel** levels;      // [face][level]
  // The shape of residentMasks and levels, taken from the texture object
  // when the record was made.
  uint32_t recordFaces;
  uint32_t recordLevels;
  // The external image's buffer object the storage lives in, as opened,
  // with the reference the opening took; null for storage of its own.
  __SvcAllocation* imported;
  QmBufferObject* importedObject;
  // Storage and sampling view that belong to something else (a drawable
  // buffer bound as the texture, a buffer object's storage): releasing the
  // texture's storage only forgets them.
  uint8_t borrowed;  // kHwTexBorrowed*
  // The fixed-function texture-environment key handler of the texture's
  // base format (FfTexEnvHandler); null until chosen.
  void (*texEnvHandler)(FfFragmentUnitSlot* slots, uint32_t mode, uint32_t unit);
};
inline constexpr uint8_t kHwTexBorrowedDrawable = 1u << 0;  // storage and view are a drawable's
inline constexpr uint8_t kHwTexBorrowedBuffer = 1u << 1;    // storage is a buffer object's

// Resource dimension code of a GL texture target kind, 0 for none.
uint32_t __glQ7ExcTextureDimension(uint32_t kind);

bool __glQ7ExcTextureNeedsRealloc(HwContext* hwc, const GLTextureObject* texture,
                                  uint32_t formatId, int32_t lastLevel);
bool __glQ7ExcTextureMissingLevels(HwContext* hwc, const GLTextureObject* texture);
bool __glQ7ExcAllocTextureStorage(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                  uint32_t formatId, int32_t lastLevel);
void __glQ7ExcReleaseTextureStorage(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                    HwTexture* hw, bool readBack);
void __glQ7ExcReleaseStorageExcept(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                   HwTexture* hw, bool readBack, int32_t skipLevel);
bool __glQ7ExcPrepareRenderTexture(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                   uint32_t alphaFill);
bool __glQ7ExcNeedsAlphaFill(const GLTextureImage* image, uint32_t* flag);

// Whether a face's level is resident on the GPU, and marking it so; faces
// and levels outside the record's masks read as not resident and are left.
inline bool __glQ7ExcLevelResident(const HwTexture* hw, uint32_t face, uint32_t level) {
  return hw && hw->residentMasks && face < hw->recordFaces && level < 32 &&
         (hw->residentMasks[face] >> level & 1);
}
inline void __glQ7ExcSetLevelResident(HwTexture* hw, uint32_t face, uint32_t level, bool on) {
  if (!hw || !hw->residentMasks || face >= hw->recordFaces || level >= 32) return;
  if (on)
    hw->residentMasks[face] |= 1u << level;
  else
    hw->residentMasks[face] &= ~(1u << level);
}
// A render-target view of the storage by the texture's usage: colour, else
// depth, else depth-stencil; null for a texture that is none of them.
HwResourceView* __glQ7ExcTargetViewByUsage(HwContext* hwc, const HwTexture* hw, uint32_t face,
                                           uint32_t level, uint32_t first, uint32_t count,
                                           uint32_t alphaFill);

// The image of a face at a level, null outside the texture's arrays.
GLTextureImage* __glQ7ExcTextureImage(const GLTextureObject* texture, uint32_t face,
                                      uint32_t level);
// Releases the CPU copy of a face's level once the storage holds its
// content, by the process-wide release mode.
void __glQ7ExcReleaseCpuCopy(GLContext* gc, GLTextureObject* texture, uint32_t face,
                             uint32_t level);

// The process-wide CPU-copy release mode, decided at the first release.
enum class HwTexCacheMode : uint32_t {
  Default,     // release copies the device layer did not allocate for a read-back
  KeepAll,     // release nothing
  ReleaseAll,  // release every copy
};
HwTexCacheMode __glQ7ExcTexCacheMode(HwContext* hwc);

// ---- neighbours ----------------------------------------------------------------
// Provided by the driver: the hardware format code of a format row on the
// adapter, the adapter's resource usage class, the device's format row for
// an external image's format words, opening a kernel buffer object as a
// shared allocation, and removing views from the bound targets.
uint32_t __glQ7DeviceStorageFormat(DeviceRecord* device, uint32_t formatId);
uint32_t __glQ7DeviceUsageClass(DeviceRecord* device);
uint32_t __glQ7DeviceImageFormat(DeviceRecord* device, uint32_t format, uint32_t zero,
                                 uint32_t format2);
bool __glQ7ExcOpenSharedAllocation(HwContext* hwc, SvcSharedAllocRequest* request);
void __glQ7ExcUnbindSurfaces(HwContext* hwc, HwResourceView* const* views, uint32_t count);
