// The operations of the screen's DRI_IMAGE record: images on kernel buffer
// objects, made, imported, described, copied and mapped for the loader.
#include <cstdlib>

#include "driver/context.h"
#include "driver/image.h"
#include "driver/screen.h"
#include "platform/keinterface.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kFormatPlanar = 0x1008;  // "none": the image stands for a planar set
constexpr uint32_t kUseShare = 0x1, kUseScanout = 0x2, kUseCursor = 0x4, kUseLinear = 0x8;
// These bits go into a request's `layoutFlags`, while the `kUse` bits arrive in the loader's `use`
// argument. The two sets share numeric values, for example 0x2 is scanout use in one and tiled
// layout in the other, so they must be translated and never passed straight through.
constexpr uint8_t kLayoutCursor = 0x1, kLayoutTiled = 0x2, kLayoutCompressed = 0x8;

// Image import errors reported to the loader.
constexpr unsigned kErrorSuccess = 0, kErrorBadAlloc = 1, kErrorBadMatch = 2;


// The loader's handle is the DriImage pointer itself under an opaque type, so this pair of casts
// converts in both directions without any lookup, and null stays null.
DriImage* asImage(__DRIimage* image) { return reinterpret_cast<DriImage*>(image); }
__DRIimage* asDri(DriImage* image) { return reinterpret_cast<__DRIimage*>(image); }
QmBufferObject* objectOf(const DriImage* image) { return static_cast<QmBufferObject*>(image->bo); }

// Yields null for a null screen as well as for one without driver data, so entry points that need
// the manager test only this result.
QmBufMgr* bufferManagerOf(DriScreen* screen) {
  DriverScreen* ds = screen ? __driScreenPrivate(screen) : nullptr;
  return ds ? ds->bufferManager : nullptr;
}

uint32_t tiledOf(const QmBufferObject* bo) { return (bo->flags & QM_BO_FLAG_TILED) ? 1 : 0; }

// Tiling is tested first, so an object without the tiled flag is reported as linear whatever its
// `compression` field holds.
uint64_t modifierOf(const QmBufferObject* bo) {
  if (!tiledOf(bo)) return kDriModifierLinear;
  return bo->compression != 0 ? kDriModifierQ7Compressed : kDriModifierQ7Tiled;
}

// Whether rows of `bytesPerRow` bytes at `stride` apart, `height` of them,
// starting `offset` bytes into the object, lie inside it.
bool fitsObject(const QmBufferObject* bo, int64_t offset, int64_t stride, int64_t bytesPerRow,
                int64_t height) {
  // Negative values must go before the unsigned casts below, which would turn them into huge
  // sizes.
  if (offset < 0 || stride < 0 || bytesPerRow < 0 || height < 0) return false;
  if (bytesPerRow > stride) return false;
  // The last row is charged a full stride, not just its used bytes. With offset 4096, stride 256
  // and height 16 the end is 4096 + 4096 = 8192, so an object of 8192 bytes passes and one of 8191
  // does not. Callers pass values that fit in 32 bits, so the 64-bit sum cannot wrap.
  return uint64_t(offset) + uint64_t(stride) * uint64_t(height) <= bo->size;
}

// Makes a record with format, pixel format and loader pointer, but no buffer object. Callers fill
// in the rest. Until `bo` is set a failing caller releases the record with freeImage; after that
// it must use destroyImage, or the object's reference leaks.
DriImage* newImage(uint32_t format, void* loaderPrivate) {
  const uint32_t code = __driFormatFromImageFormat(format);
  // A format without a driver code is refused before anything is allocated, so this path has
  // nothing to release.
  if (code == 0) return nullptr;
  DriImage* image = nullptr;
  if (osAllocMemT(&image) != kOsMemOk) return nullptr;
  image->format = format;
  image->offset = 0;
  image->pixelFormat = code;
  image->loaderPrivate = loaderPrivate;
  return image;
}

// Releases the record alone. It drops no reference on a buffer object, so it suits only images
// whose `bo` has not been set.
void freeImage(DriImage* image) { osFreeMem(image); }

// Takes width, height, pitch, bits per pixel, layout and tiling from a new
// object.
void fillFromObject(DriImage* image, QmBufferObject* bo) {
  // No reference is added here: the image takes over the one that came with the allocation, and
  // destroyImage gives it back.
  image->bo = bo;
  image->width = bo->width;
  image->height = bo->height;
  image->pitch = bo->pitch;
  image->bitsPerPixel = bo->bitsPerPixel;
  image->layout = bo->layout;
  image->tiled = tiledOf(bo);
  image->offset = 0;
}

// Copies stride and offset of each plane of the row from the caller's arrays;
// only the `count` entries the caller passed are read. Every copied plane must
// lie inside the object.
bool copyPlanes(DriImage* image, const DriImageFormatRow* row, const int* strides,
                const int* offsets, int count) {
  const QmBufferObject* bo = objectOf(image);
  // The object and the image's width and height must be set before this runs, since the bounds of
  // each plane are computed from them.
  for (uint32_t p = 0; p < row->planeCount; ++p) {
    const DriImagePlane& plane = row->planes[p];
    // Both callers accept just one buffer, so a plane is copied only when its `bufferIndex` is 0;
    // for the others the arrays hold no entry to read.
    if (int(plane.bufferIndex) >= count) continue;
    const int stride = strides[plane.bufferIndex];
    const int offset = offsets[plane.bufferIndex];
    // The shifts scale the image down to the plane's own size: with shifts of 1, a 1920x1080 image
    // has a plane of 960x540 samples, and at 2 bytes per sample its stride must be at least 1920.
    const int64_t width = image->width >> plane.widthShift;
    const int64_t height = image->height >> plane.heightShift;
    // Planes copied before the failing one stay in the record, so the caller has to discard the
    // whole image on false.
    if (!fitsObject(bo, offset, stride, width * plane.bytesPerPixel, height)) return false;
    image->strides[plane.bufferIndex] = uint32_t(stride);
    image->offsets[plane.bufferIndex] = uint32_t(offset);
  }
  return true;
}

// Gives up everything the image owns: its reference on the object, the two side records and the
// record itself. Other images on the same object are unaffected because each holds its own
// reference.
void destroyImage(DriImage* image) {
  if (image->bo) qm_bo_unreference(objectOf(image));
  free(image->importRecord);  // made by the GL side's image import, with calloc
  free(image->eglDescription);  // made by the EGL-image lookup, with calloc
  freeImage(image);
}

// Shared path for the file descriptor imports. The error starts as kErrorBadAlloc and is cleared
// only at the very end, so every early return reports a failure, and an unknown fourcc is the one
// case that changes it to kErrorBadMatch.
DriImage* fromFdCommon(DriScreen* screen, int width, int height, int fourcc, uint64_t modifier,
                       const int* fds, int count, const int* strides, const int* offsets,
                       void* loaderPrivate, unsigned* error) {
  *error = kErrorBadAlloc;
  QmBufMgr* mgr = bufferManagerOf(screen);
  if (!mgr || count != 1 || !fds || !strides || !offsets || width <= 0 || height <= 0)
    return nullptr;
  const DriImageFormatRow* row = __driImageFormatRow(uint32_t(fourcc));
  if (!row) {
    *error = kErrorBadMatch;
    return nullptr;
  }
  // A single-plane fourcc gets that plane's own image format. With more planes the image carries
  // the planar marker, and usable images are then obtained one plane at a time through
  // __driImageFromPlanar.
  const DriImagePlane& first = row->planes[0];
  DriImage* image = newImage(row->planeCount == 1 ? first.imageFormat : kFormatPlanar,
                             loaderPrivate);
  if (!image) return nullptr;
  const uint32_t code = __driFormatFromImageFormat(first.imageFormat);
  // Replaces the code newImage derived from the image format, so that a planar image also carries
  // the pixel format of its first plane, matching the bits per pixel set below.
  image->pixelFormat = code;
  image->width = uint32_t(width);
  image->height = uint32_t(height);
  image->pitch = uint32_t(strides[0]);
  image->planarFormat = row;
  image->bitsPerPixel = first.bytesPerPixel * 8;
  const uint32_t tiled = modifier == kDriModifierQ7Tiled ? 1 : 0;
  // `pitch` was already cast to unsigned above, so a negative stride is caught here on the signed
  // value and takes the same exit as a failed import.
  QmBufferObject* bo = strides[0] < 0 ? nullptr
                                      : qm_bo_create_from_fd(mgr, fds[0], image->width,
                                                             image->height, image->pitch,
                                                             image->bitsPerPixel, code, tiled);
  if (!bo) {
    freeImage(image);
    return nullptr;
  }
  image->bo = bo;
  image->layout = bo->layout;
  // The strides and offsets come from the caller, so they are checked against the size of the
  // imported object, which is not known before this point.
  if (!copyPlanes(image, row, strides, offsets, count)) {
    destroyImage(image);
    return nullptr;
  }
  // __driImageMap adds `image->offset` to its addresses, so a single-plane image needs its plane's
  // offset there. A planar image keeps 0, and each plane's offset is applied when the plane is
  // split off.
  if (row->planeCount == 1) image->offset = image->offsets[0];
  image->tiled = tiledOf(bo);
  // Stored as the caller gave it, whereas `tiled` is read back from the object.
  image->modifier = modifier;
  *error = kErrorSuccess;
  return image;
}

DriImage* fromDmaBufs(DriScreen* screen, int width, int height, int fourcc, uint64_t modifier,
                      int* fds, int count, int* strides, int* offsets,
                      enum __DRIYUVColorSpace colorSpace, enum __DRISampleRange sampleRange,
                      enum __DRIChromaSiting horizontalSiting,
                      enum __DRIChromaSiting verticalSiting, unsigned* error,
                      void* loaderPrivate) {
  // The status is kept locally because the caller's `error` may be null while fromFdCommon writes
  // through its pointer unconditionally.
  unsigned status = kErrorBadAlloc;
  DriImage* image = fromFdCommon(screen, width, height, fourcc, modifier, fds, count, strides,
                                 offsets, loaderPrivate, &status);
  if (image) {
    // The colour description is only recorded on the image; it plays no part in whether the import
    // succeeds.
    image->yuvColorSpace = uint32_t(colorSpace);
    image->sampleRange = uint32_t(sampleRange);
    image->horizontalSiting = uint32_t(horizontalSiting);
    image->verticalSiting = uint32_t(verticalSiting);
  }
  if (error) *error = status;
  return image;
}

// Rank of a modifier when choosing among the loader's list; 0 for one the
// driver cannot make.
int modifierRank(uint64_t modifier) {
  switch (modifier) {
    case kDriModifierLinear: return 1;
    case kDriModifierQ7Scanout: return 2;
    case kDriModifierQ7Tiled: return 3;
    case kDriModifierQ7Type4: return 4;
    case kDriModifierQ7Compressed: return 5;
    default: return 0;
  }
}

// The order matters to callers with little room: __driImageQueryModifiers copies from the front,
// so a `max` of 2 gets the scanout and linear entries.
constexpr uint64_t kQueryModifiers[] = {
    kDriModifierQ7Scanout, kDriModifierLinear,       kDriModifierQ7Tiled, kDriModifierQ7Type4,
    kDriModifierQ7Compressed, kDriModifierQ7Type6, kDriModifierQ7Type7,
};

}  // namespace

__DRIimage* __driImageFromName(DriScreen* screen, int width, int height, int format, int name,
                               int pitch, void* loaderPrivate) {
  QmBufMgr* mgr = bufferManagerOf(screen);
  if (!mgr || width <= 0 || height <= 0 || pitch < 0) return nullptr;
  DriImage* image = newImage(uint32_t(format), loaderPrivate);
  if (!image) return nullptr;
  const uint32_t bytes = __driBytesPerPixel(image->pixelFormat);
  // `pitch` counts pixels here and is turned into bytes: 1920 pixels at 4 bytes give 7680. The
  // product is formed in 64 bits because the image's pitch field holds only 32, and a larger value
  // would be cut short.
  const uint64_t pitchBytes = uint64_t(pitch) * bytes;
  if (pitchBytes > UINT32_MAX) {
    freeImage(image);
    return nullptr;
  }
  image->width = uint32_t(width);
  image->height = uint32_t(height);
  image->pitch = uint32_t(pitchBytes);
  QmBufferObject* bo = qm_bo_create_from_name(mgr, uint32_t(name), image->width, image->height,
                                              image->pitch, bytes * 8, image->pixelFormat, 0);
  if (!bo) {
    freeImage(image);
    return nullptr;
  }
  image->bo = bo;
  // The object behind a name already exists with its own size, so the claimed dimensions are
  // checked against it. The image owns the object by now, hence destroyImage on failure.
  if (!fitsObject(bo, 0, image->pitch, int64_t(image->width) * bytes, image->height)) {
    destroyImage(image);
    return nullptr;
  }
  image->tiled = tiledOf(bo);
  image->bitsPerPixel = bo->bitsPerPixel;
  image->layout = bo->layout;
  // The import asks for no tiling, so the modifier is worked out from what the object reports.
  image->modifier = modifierOf(bo);
  return asDri(image);
}

// Images cannot be made from renderbuffers here; the answer is null whatever the arguments.
__DRIimage* __driImageFromRenderbuffer(DriContext*, int, void*) { return nullptr; }

void __driImageDestroy(__DRIimage* image) {
  if (image) destroyImage(asImage(image));
}

__DRIimage* __driImageCreate(DriScreen* screen, int width, int height, int format,
                             unsigned int use, void* loaderPrivate) {
  QmBufMgr* mgr = bufferManagerOf(screen);
  if (!mgr || width <= 0 || height <= 0) return nullptr;
  DriImage* image = newImage(uint32_t(format), loaderPrivate);
  if (!image) return nullptr;
  QmBoAllocRequest request = {};
  request.width = uint32_t(width);
  request.height = uint32_t(height);
  request.usage = 0;
  request.format = image->pixelFormat;
  request.kind = 2;
  // Tiled is the starting layout, and the use bits then take it away. The order of the tests below
  // matters, because each one works on the result of the one before.
  request.layoutFlags = kLayoutTiled;
  if (use & kUseLinear) request.layoutFlags &= uint8_t(~(kLayoutTiled | kLayoutCursor));
  // Runs after the linear test, so a request for both ends with the cursor layout: 0x2 becomes
  // 0x0, then 0x1. `usage` is assigned here, so the scanout and share bits have to be added
  // afterwards or they would be lost.
  if (use & kUseCursor) {
    request.usage = 4;
    request.kind = 3;
    request.layoutFlags = uint8_t((request.layoutFlags & ~kLayoutTiled) | kLayoutCursor);
  }
  if (use & kUseScanout) request.usage |= 0x11;
  // The share bit counts only for layouts that are no longer tiled: share alone leaves `usage` at
  // 0, while share with linear gives 0x4000, and adding scanout makes it 0x4011.
  if ((use & kUseShare) && !(request.layoutFlags & kLayoutTiled)) request.usage |= 0x4000;
  QmBufferObject* bo = qm_bo_alloc(mgr, &request);
  if (!bo) {
    freeImage(image);
    return nullptr;
  }
  // Dimensions and pitch are read from the allocated object, not from the request, so the record
  // describes what was really made.
  fillFromObject(image, bo);
  image->modifier = modifierOf(bo);
  return asDri(image);
}

unsigned char __driImageQuery(__DRIimage* dri, int attribute, int* value) {
  DriImage* image = asImage(dri);
  if (!image || !value) return 0;
  QmBufferObject* bo = objectOf(image);
  switch (attribute) {
    case __DRI_IMAGE_ATTRIB_STRIDE: *value = int(bo->pitch); return 1;
    case __DRI_IMAGE_ATTRIB_HANDLE: *value = int(bo->handle); return 1;
    case __DRI_IMAGE_ATTRIB_NAME: {
      // Zero stands for having no name, so a failed lookup that leaves `name` alone is reported as
      // failure without looking at the call's result.
      uint32_t name = 0;
      qm_bo_get_name(bo, &name);
      *value = int(name);
      return name != 0;
    }
    case __DRI_IMAGE_ATTRIB_FORMAT: *value = int(image->format); return 1;
    case __DRI_IMAGE_ATTRIB_WIDTH: *value = int(bo->width); return 1;
    case __DRI_IMAGE_ATTRIB_HEIGHT: *value = int(bo->height); return 1;
    case __DRI_IMAGE_ATTRIB_COMPONENTS:
      if (image->planarFormat) *value = int(image->planarFormat->components);
      return 1;
    case __DRI_IMAGE_ATTRIB_FD: {
      int fd = -1;
      // On failure the caller's value is left untouched.
      if (qm_bo_get_fd(bo, &fd) != 0) return 0;
      *value = fd;
      return 1;
    }
    case __DRI_IMAGE_ATTRIB_OFFSET: *value = int(image->offset); return 1;
    // The 64-bit modifier does not fit the `int` result, so it is handed out in two halves:
    // 0x100000002 gives 2 here and 1 for the upper attribute.
    case __DRI_IMAGE_ATTRIB_MODIFIER_LOWER: *value = int(uint32_t(image->modifier)); return 1;
    case __DRI_IMAGE_ATTRIB_MODIFIER_UPPER:
      *value = int(uint32_t(image->modifier >> 32));
      return 1;
    default: return 0;
  }
}

// The copy shares the source's buffer object instead of duplicating pixels, so writes through one
// image show in the other.
__DRIimage* __driImageDup(__DRIimage* dri, void* loaderPrivate) {
  DriImage* src = asImage(dri);
  if (!src) return nullptr;
  DriImage* image = nullptr;
  if (osAllocMemT(&image) != kOsMemOk) return nullptr;
  image->bo = src->bo;
  // The copy needs a reference of its own, since destroyImage drops one per image. With it, source
  // and copy can be destroyed in either order.
  if (image->bo) qm_bo_reference(objectOf(image));
  image->loaderPrivate = loaderPrivate;
  image->format = src->format;
  image->offset = src->offset;
  image->width = src->width;
  image->height = src->height;
  image->pitch = src->pitch;
  image->tiled = src->tiled;
  image->pixelFormat = src->pixelFormat;
  image->layout = src->layout;
  image->bitsPerPixel = src->bitsPerPixel;
  image->planarFormat = src->planarFormat;
  // Together with `planarFormat`, these let __driImageFromPlanar split a copy just as it splits
  // the source.
  for (int i = 0; i < 3; ++i) {
    image->strides[i] = src->strides[i];
    image->offsets[i] = src->offsets[i];
  }
  return asDri(image);
}

unsigned char __driImageValidateUsage(__DRIimage* dri, unsigned int use) {
  DriImage* image = asImage(dri);
  if (!image) return 0;
  // Only cursor use is restricted, to objects of exactly 64x64; any other combination of bits is
  // accepted.
  if (use & kUseCursor) {
    const QmBufferObject* bo = objectOf(image);
    return bo->width == 64 && bo->height == 64;
  }
  return 1;
}

__DRIimage* __driImageFromNames(DriScreen* screen, int width, int height, int fourcc,
                                int* names, int numNames, int* strides, int* offsets,
                                void* loaderPrivate) {
  if (numNames != 1 || !names || !strides || !offsets) return nullptr;
  // The fourcc is looked up before the import, so an unknown one fails with no object to release.
  const DriImageFormatRow* row = __driImageFormatRow(uint32_t(fourcc));
  if (!row) return nullptr;
  DriImage* image = asImage(__driImageFromName(screen, width, height, kFormatPlanar, names[0],
                                               strides[0], loaderPrivate));
  if (!image) return nullptr;
  image->planarFormat = row;
  if (!copyPlanes(image, row, strides, offsets, numNames)) {
    destroyImage(image);
    return nullptr;
  }
  return asDri(image);
}

// Makes a separate image for one plane, on the same buffer object as the source. It needs the
// layout row and the plane strides and offsets that the fourcc-based imports record; an image
// without a row yields null.
__DRIimage* __driImageFromPlanar(__DRIimage* dri, int plane, void* loaderPrivate) {
  DriImage* src = asImage(dri);
  // `plane` is tested for being negative first, because the unsigned cast would otherwise hide it.
  if (!src || !src->planarFormat || plane < 0 || uint32_t(plane) >= src->planarFormat->planeCount)
    return nullptr;
  const DriImagePlane& p = src->planarFormat->planes[plane];
  const uint32_t width = src->width >> p.widthShift;
  const uint32_t height = src->height >> p.heightShift;
  const uint32_t stride = src->strides[p.bufferIndex];
  const uint32_t offset = src->offsets[p.bufferIndex];
  DriImage* image = newImage(p.imageFormat, loaderPrivate);
  if (!image) return nullptr;
  QmBufferObject* bo = objectOf(src);
  if (!fitsObject(bo, offset, stride, int64_t(width) * p.bytesPerPixel, height)) {
    freeImage(image);
    return nullptr;
  }
  // Taken only after the bounds check, which is why the failure path above can use freeImage. The
  // plane image then keeps the object alive even if the source image is destroyed.
  qm_bo_reference(bo);
  image->bo = bo;
  image->width = width;
  image->height = height;
  image->pitch = stride;
  image->offset = offset;
  image->tiled = tiledOf(bo);
  image->bitsPerPixel = bo->bitsPerPixel;
  image->layout = bo->layout;
  return asDri(image);
}

// Always fails, and reports an allocation error when the caller wants a reason.
__DRIimage* __driImageFromTexture(DriContext*, int, unsigned, int, int, unsigned* error, void*) {
  if (error) *error = kErrorBadAlloc;
  return nullptr;
}

__DRIimage* __driImageFromFds(DriScreen* screen, int width, int height, int fourcc, int* fds,
                              int numFds, int* strides, int* offsets, void* loaderPrivate) {
  // This entry point has no error argument, so the reason for a failure is dropped and the caller
  // sees only null.
  unsigned error = 0;
  return asDri(fromFdCommon(screen, width, height, fourcc, kDriModifierNone, fds, numFds,
                            strides, offsets, loaderPrivate, &error));
}

__DRIimage* __driImageFromDmaBufs(DriScreen* screen, int width, int height, int fourcc,
                                  int* fds, int numFds, int* strides, int* offsets,
                                  enum __DRIYUVColorSpace colorSpace,
                                  enum __DRISampleRange sampleRange,
                                  enum __DRIChromaSiting horizontalSiting,
                                  enum __DRIChromaSiting verticalSiting, unsigned* error,
                                  void* loaderPrivate) {
  return asDri(fromDmaBufs(screen, width, height, fourcc, kDriModifierNone, fds, numFds, strides,
                           offsets, colorSpace, sampleRange, horizontalSiting, verticalSiting,
                           error, loaderPrivate));
}

void __driImageBlit(DriContext* context, __DRIimage* dstDri, __DRIimage* srcDri, int dstx0,
                    int dsty0, int dstwidth, int dstheight, int srcx0, int srcy0, int srcwidth,
                    int srcheight, int) {
  GLContext* gc = context && context->driverPrivate ? context->driverPrivate->glContext : nullptr;
  DriImage* dst = asImage(dstDri);
  DriImage* src = asImage(srcDri);
  if (!gc || !dst || !src || !dst->bo || !src->bo) return;
  const QmBufferObject* srcBo = objectOf(src);
  const QmBufferObject* dstBo = objectOf(dst);
  const int64_t sx0 = srcx0 > 0 ? srcx0 : 0, sy0 = srcy0 > 0 ? srcy0 : 0;
  // The far edges are computed in 64 bits, since an origin plus a size near the `int` limit would
  // overflow.
  int64_t sx1 = int64_t(srcx0) + srcwidth, sy1 = int64_t(srcy0) + srcheight;
  if (sx1 > srcBo->width) sx1 = srcBo->width;
  if (sy1 > srcBo->height) sy1 = srcBo->height;
  const int64_t dx0 = dstx0 > 0 ? dstx0 : 0, dy0 = dsty0 > 0 ? dsty0 : 0;
  int64_t dx1 = int64_t(dstx0) + dstwidth, dy1 = int64_t(dsty0) + dstheight;
  if (dx1 > dstBo->width) dx1 = dstBo->width;
  if (dy1 > dstBo->height) dy1 = dstBo->height;
  // Rectangles that are empty, have negative sizes or lie wholly outside their object end here,
  // before any device resource is made.
  if (dx1 <= dx0 || dy1 <= dy0 || sx1 <= sx0 || sy1 <= sy0) return;
  // Nothing is scaled: both sides use the smaller extent, so a source 100 wide and a destination
  // 60 wide copy 60 columns.
  const int64_t width = (sx1 - sx0) < (dx1 - dx0) ? sx1 - sx0 : dx1 - dx0;
  const int64_t height = (sy1 - sy0) < (dy1 - dy0) ? sy1 - sy0 : dy1 - dy0;

  // All three device entries are required up front, so a resource is never created without the
  // means to destroy it.
  if (!__glDeviceHas<kDevCreateImage>(gc) || !__glDeviceHas<kDevDestroyImage>(gc) ||
      !__glDeviceHas<kDevBlitImage>(gc))
    return;
  // The device works on its own resources, so each object's kernel handle is wrapped in a
  // temporary one that lasts just for this copy.
  void* srcRes = __glDeviceCall<kDevCreateImage>(gc, srcBo->handle);
  void* dstRes = __glDeviceCall<kDevCreateImage>(gc, dstBo->handle);
  // A resource the hardware side could not make is not copied to or from.
  if (srcRes && dstRes)
    __glDeviceCall<kDevBlitImage>(gc, dstRes, srcRes, int32_t(dx0), int32_t(dy0), int32_t(width),
                                  int32_t(height), int32_t(sx0), int32_t(sy0), int32_t(width),
                                  int32_t(height));
  // Each is released on its own, because one creation may have succeeded where the other failed.
  if (srcRes) __glDeviceCall<kDevDestroyImage>(gc, srcRes);
  if (dstRes) __glDeviceCall<kDevDestroyImage>(gc, dstRes);
}

int __driImageGetCaps(DriScreen*) { return 1; }

void* __driImageMap(DriContext* context, __DRIimage* dri, int x0, int y0, int width, int height,
                    unsigned int, int* stride, void** data) {
  DriImage* image = asImage(dri);
  // `*data` must be null on entry. It receives the token for __driImageUnmap, and a value already
  // there would be overwritten.
  if (!context || !image || !image->bo || !stride || !data || *data) return nullptr;
  // The comparison is written as a subtraction in 64 bits so that it cannot overflow. On an image
  // 100 wide, x0 = 90 allows a width of 10 but not 11, and x0 = 100 is refused even with width 0.
  if (x0 < 0 || int64_t(x0) >= image->width || width < 0 || width > int64_t(image->width) - x0)
    return nullptr;
  if (y0 < 0 || int64_t(y0) >= image->height || height < 0 ||
      height > int64_t(image->height) - y0)
    return nullptr;
  QmBufferObject* bo = objectOf(image);
  const uint64_t bytes = __driBytesPerPixel(image->pixelFormat);
  // Byte position of the rectangle's first pixel. With offset 0, pitch 256 and 4 bytes per pixel,
  // the point (3, 2) is at 2 * 256 + 3 * 4 = 524. The check below counts the last row only up to
  // the rectangle's right edge.
  const uint64_t start = uint64_t(image->offset) + uint64_t(y0) * image->pitch + uint64_t(x0) * bytes;
  // The mapped rectangle lies inside the object.
  if (width > 0 && height > 0 &&
      start + uint64_t(height - 1) * image->pitch + uint64_t(width) * bytes > bo->size)
    return nullptr;
  QmMapRecord record = {};
  if (qm_bo_map(bo, &record) != 0) return nullptr;
  if (!record.address) {
    // The map call itself succeeded, so it has to be paired with an unmap even though it gave no
    // address.
    qm_bo_unmap(bo);
    return nullptr;
  }
  // The mapping holds its own reference, so the object outlives the image if the loader destroys
  // the image before unmapping. __driImageUnmap drops it.
  qm_bo_reference(bo);
  *stride = int(image->pitch);
  *data = bo;
  return static_cast<unsigned char*>(record.address) + start;
}

// Works entirely from the token that __driImageMap stored in `*data`; the image argument is
// ignored, so it need not be valid any more.
void __driImageUnmap(DriContext*, __DRIimage*, void* data) {
  if (!data) return;
  auto* bo = static_cast<QmBufferObject*>(data);
  // Unmapping comes first, because dropping the reference may release the object.
  qm_bo_unmap(bo);
  qm_bo_unreference(bo);
}

__DRIimage* __driImageCreateWithModifiers(DriScreen* screen, int width, int height, int format,
                                          const uint64_t* modifiers, const unsigned int count,
                                          void* loaderPrivate) {
  QmBufMgr* mgr = bufferManagerOf(screen);
  if (!mgr || width <= 0 || height <= 0) return nullptr;
  uint64_t chosen = kDriModifierNone;
  int best = 0;
  // Picks the highest-ranked entry wherever it stands in the list: linear, tiled, scanout have
  // ranks 1, 3, 2, so tiled wins. A null or empty list leaves `chosen` at kDriModifierNone.
  for (unsigned i = 0; modifiers && i < count; ++i) {
    const int rank = modifierRank(modifiers[i]);
    if (rank > best) {
      best = rank;
      chosen = modifiers[i];
    }
  }
  QmBoAllocRequest request = {};
  request.width = uint32_t(width);
  request.height = uint32_t(height);
  request.usage = 0x40;
  request.kind = 2;
  if (chosen == kDriModifierQ7Tiled) request.layoutFlags = kLayoutTiled;
  if (chosen == kDriModifierQ7Scanout) {
    // Replaces the 0x40 set above instead of adding to it.
    request.usage = 0x11;
    request.layoutFlags = kLayoutTiled;
  }
  if (chosen == kDriModifierQ7Compressed) request.layoutFlags = kLayoutTiled | kLayoutCompressed;
  // The record is made before the object because the request takes its pixel format from it.
  DriImage* image = newImage(uint32_t(format), loaderPrivate);
  if (!image) return nullptr;
  request.format = image->pixelFormat;
  QmBufferObject* bo = qm_bo_alloc(mgr, &request);
  if (!bo) {
    freeImage(image);
    return nullptr;
  }
  fillFromObject(image, bo);
  // Puts back the requested size, since fillFromObject has just stored the object's own
  // dimensions.
  image->width = uint32_t(width);
  image->height = uint32_t(height);
  image->modifier = chosen;
  return asDri(image);
}

// Differs from __driImageFromDmaBufs only in passing on the caller's modifier, which decides
// whether the import is requested as tiled and is then kept on the image.
__DRIimage* __driImageFromDmaBufs2(DriScreen* screen, int width, int height, int fourcc,
                                   uint64_t modifier, int* fds, int numFds, int* strides,
                                   int* offsets, enum __DRIYUVColorSpace colorSpace,
                                   enum __DRISampleRange sampleRange,
                                   enum __DRIChromaSiting horizontalSiting,
                                   enum __DRIChromaSiting verticalSiting, unsigned* error,
                                   void* loaderPrivate) {
  return asDri(fromDmaBufs(screen, width, height, fourcc, modifier, fds, numFds, strides, offsets,
                           colorSpace, sampleRange, horizontalSiting, verticalSiting, error,
                           loaderPrivate));
}

// Supports the usual two-step query: a `max` of 0 returns the total in `count`, and a second call
// with an array of that size fetches the entries. With a smaller array, `count` is the number
// actually written.
unsigned char __driImageQueryFormats(DriScreen*, int max, int* formats, int* count) {
  int written = 0;
  if (max > 0 && formats) {
    for (uint32_t i = 0; i < kDriImageFormatCount && written < max; ++i)
      formats[written++] = int(__driImageFormats[i].fourcc);
  }
  if (count) *count = max == 0 ? int(kDriImageFormatCount) : written;
  return 1;
}

// Follows the same two-step protocol as __driImageQueryFormats. The format argument is ignored, so
// every format gets the same list.
unsigned char __driImageQueryModifiers(DriScreen*, int, int max, uint64_t* modifiers,
                                       unsigned int* externalOnly, int* count) {
  constexpr int kCount = int(sizeof kQueryModifiers / sizeof kQueryModifiers[0]);
  int written = 0;
  if (max > 0 && modifiers) {
    for (; written < kCount && written < max; ++written) {
      modifiers[written] = kQueryModifiers[written];
      // Zero marks the modifier as not limited to external textures; the array is optional and
      // needs room for as many entries as `modifiers`.
      if (externalOnly) externalOnly[written] = 0;
    }
  }
  if (count) *count = max == 0 ? kCount : written;
  return 1;
}

// Answers only the plane count, taken from the fourcc's row. The modifier is ignored, so the count
// is the same for all modifiers of a format.
unsigned char __driImageQueryModifierAttribs(DriScreen*, uint32_t fourcc, uint64_t, int attribute,
                                             uint64_t* value) {
  const DriImageFormatRow* row = __driImageFormatRow(fourcc);
  if (!row || !value || attribute != __DRI_IMAGE_FORMAT_MODIFIER_ATTRIB_PLANE_COUNT) return 0;
  *value = row->planeCount;
  return 1;
}

__DRIimage* __driImageFromRenderbuffer2(DriContext*, int, void*, unsigned* error) {
  if (error) *error = kErrorBadAlloc;
  return nullptr;
}
