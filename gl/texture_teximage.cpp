// Defining texture images from application data. Every command checks
// its arguments, defines the level record and its system copy, moves the
// application's texels into that copy (through the pixel path, or by a
// plain copy for compressed blocks) and tells the device layer through its
// image hook; the device uploads from the system copy.
//
// Texels come from client memory or from the bound pixel-unpack buffer. A
// buffer transfer is checked against the buffer's size before anything
// changes; glTexImage1D/2D may leave the upload to the device, which then
// reads the buffer itself (the texture keeps the buffer name and offset).
// Proxy targets only answer whether the level could be defined: a failed
// check leaves no error of its own and a zero-size proxy level.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/drawable.h"
#include "gl/strings.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_objects.h"
#include "gl/texture_params.h"
#include "gl/texture_records.h"
#include "gl/texture_teximage.h"
#include "gl/texture_validate.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"
#include "pixel/pixel_sizes.h"
#include "pixel/stage_builder.h"
#include "pixel/tex_format.h"
#include "texture_transfer_common.h"

namespace {

constexpr int kUnpackPoint = 3;  // GL_PIXEL_UNPACK_BUFFER
constexpr uint32_t kRowRGBA8 = 69;
constexpr uint32_t kRowRGB32F = 87;
constexpr uint32_t kDesktopRowCubeMapARB = 10;
constexpr uint32_t kDesktopRowCubeMapEXT = 259;
constexpr uint32_t kES2RowTextureFloat = 10;
// Device capability bits: levels without storage get no mipmaps; the device
// may take GL_RGBA / GL_UNSIGNED_BYTE texels straight from the application.
constexpr uint64_t kDeviceNoMipmapsWithoutStorage = 1ull << 41;
constexpr uint64_t kDeviceDirectClientUpload = 1ull << 45;
constexpr uint32_t kCompletenessBits = kGLTextureCompleteCached | kGLTextureComplete;

enum Dim { k1D = 1, k2D = 2, k3D = 3 };

// The object and face a target names, whether it is a proxy, and the face
// (or layer) count the command gives the object.
struct ImageTarget {
  GLTextureObject* texture = nullptr;
  uint32_t face = 0;
  bool proxy = false;
  uint32_t faces = 1;
};

uint32_t activeUnit(const GLContext* gc) {
  return std::min<uint32_t>(gc->activeTextureUnit, kGLMaxTextureUnits - 1);
}

GLTextureImage* imageAt(GLTextureObject* t, uint32_t face, int32_t level) {
  if (!t || !t->images || face >= t->allocatedFaces || level < 0 ||
      uint32_t(level) >= t->allocatedLevels || !t->images[face])
    return nullptr;
  return &t->images[face][level];
}

uint32_t nonNegative(int32_t v) { return v < 0 ? 0u : uint32_t(v); }

// 2 x border + 1: the size of a dimension the target does not have.
int32_t borderSize(int32_t border) {
  return int32_t(std::clamp<int64_t>(2 * int64_t{border} + 1, INT32_MIN, INT32_MAX));
}

bool cubeFacesAccepted() {
  return __glExtensionEnabled(kExtTableDesktop, kDesktopRowCubeMapARB) ||
         __glExtensionEnabled(kExtTableDesktop, kDesktopRowCubeMapEXT);
}

// The texture a target of the command names; false after GL_INVALID_ENUM.
bool resolveTarget(GLContext* gc, Dim dim, uint32_t target, int32_t height, int32_t depth,
                   ImageTarget* out) {
  GLTextureState& ts = gc->textures;
  GLTextureObject* const* bound = ts.bindings[activeUnit(gc)].textures;
  auto pick = [&](uint32_t index, bool proxy, uint32_t faces) {
    out->texture = proxy ? &ts.proxies[index] : bound[index];
    out->proxy = proxy;
    out->faces = faces;
    return true;
  };
  if (dim == k1D) {
    if (target == GL_TEXTURE_1D) return pick(kGLTexture1D, false, 1);
    if (target == GL_PROXY_TEXTURE_1D) return pick(kGLTexture1D, true, 1);
  } else if (dim == k2D) {
    switch (target) {
      case GL_TEXTURE_2D: return pick(kGLTexture2D, false, 1);
      case GL_TEXTURE_RECTANGLE: return pick(kGLTextureRectangle, false, 1);
      case GL_TEXTURE_1D_ARRAY: return pick(kGLTexture1DArray, false, nonNegative(height));
      case GL_TEXTURE_2D_MULTISAMPLE: return pick(kGLTexture2DMultisample, false, 1);
      case GL_PROXY_TEXTURE_2D: return pick(kGLTexture2D, true, 1);
      case GL_PROXY_TEXTURE_RECTANGLE: return pick(kGLTextureRectangle, true, 1);
      case GL_PROXY_TEXTURE_CUBE_MAP: return pick(kGLTextureCubeMap, true, 6);
      case GL_PROXY_TEXTURE_1D_ARRAY: return pick(kGLTexture1DArray, true, nonNegative(height));
      case GL_PROXY_TEXTURE_2D_MULTISAMPLE: return pick(kGLTexture2DMultisample, true, 1);
      default: break;
    }
    if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z &&
        cubeFacesAccepted()) {
      out->face = target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
      return pick(kGLTextureCubeMap, false, 6);
    }
  } else {
    switch (target) {
      case GL_TEXTURE_3D: return pick(kGLTexture3D, false, 1);
      case GL_TEXTURE_2D_ARRAY: return pick(kGLTexture2DArray, false, nonNegative(depth));
      case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        return pick(kGLTexture2DMultisampleArray, false, nonNegative(depth));
      case GL_PROXY_TEXTURE_3D: return pick(kGLTexture3D, true, 1);
      case GL_PROXY_TEXTURE_2D_ARRAY: return pick(kGLTexture2DArray, true, nonNegative(depth));
      case GL_PROXY_TEXTURE_CUBE_MAP_ARRAY:
        return pick(kGLTextureCubeMapArray, true, uint32_t(std::min<uint64_t>(6ull * nonNegative(depth), UINT32_MAX)));
      case GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY:
        return pick(kGLTexture2DMultisampleArray, true, nonNegative(depth));
      default: break;
    }
  }
  __glSetErrorOn(gc, GL_INVALID_ENUM);
  return false;
}

// A proxy level that cannot be defined: every field 0 (the internal format
// too, as GL answers for a failed proxy) and the all-zero format row.
void resetProxyLevel(GLTextureObject* proxy, int32_t level) {
  GLTextureImage* im = imageAt(proxy, 0, level);
  if (!im) return;
  memset(im, 0, sizeof *im);
  im->requestedFormat = 0;
  im->format = &__glNullTexFormat;
}

void proxyFailed(GLContext* gc, const ImageTarget& it, int32_t level, uint32_t errorBefore) {
  resetProxyLevel(it.texture, level);
  __glProxyCheckFailed(gc, errorBefore);
}

// The layers of a 1D array are single rows, which 4x4 blocks cannot hold
// apart: a block format there is refused.
// Rectangle textures take no compressed formats, and a bordered level no
// blocks.
bool refuseBlocksInLayerRows(GLContext* gc, const ImageTarget& it, uint32_t internalFormat,
                             int32_t border) {
  if (it.proxy || !__glIsBlockCompressedFormat(internalFormat)) return false;
  const uint32_t target = it.texture->targetIndex;
  if (target == kGLTextureRectangle) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return true;
  }
  if (target != kGLTexture1DArray && border == 0) return false;
  __glSetErrorOn(gc, GL_INVALID_OPERATION);
  return true;
}

void setLevelBit(GLTextureObject* t, uint32_t face, int32_t level) {
  if (t->cpuCopyMasks && face < t->allocatedFaces && level >= 0 && level < 32)
    t->cpuCopyMasks[face] |= 1u << level;
}

void setLevelBitAllFaces(GLTextureObject* t, int32_t level) {
  for (uint32_t f = 0; f < t->faceCount && f < t->allocatedFaces; ++f) setLevelBit(t, f, level);
}

// The closing steps of every definition: mipmaps below a new base level,
// then the units' and framebuffers' bookkeeping.
void finishDefinition(GLContext* gc, GLTextureObject* t, uint32_t face, int32_t level) {
  if (t->params.generateMipmap && level == t->params.baseLevel)
    __glGenerateMipmapLevels(gc, t, face, level);
  __glNoteTextureImageChanged(gc, t, true);
}

// The pixel-unpack buffer of a transfer, checked before anything changes:
// false when the command stops (an unpack binding without an object stops
// it silently; bytes outside the buffer record GL_INVALID_OPERATION).
bool unpackBufferFor(GLContext* gc, const void* offset, int64_t bytes, GLBufferObject** buffer) {
  *buffer = nullptr;
  if (gc->objects.bufferBindings[kUnpackPoint].name == 0) return true;
  *buffer = __glPixelBufferFor(gc, false);
  if (!*buffer) return false;
  return __glCheckPixelBufferRange(gc, false, *buffer, reinterpret_cast<uintptr_t>(offset), bytes);
}

// Maps the buffer and gives the address of offset in it; null after
// recording GL_OUT_OF_MEMORY.
const uint8_t* mapUnpackBuffer(GLContext* gc, GLBufferObject* buffer, const void* offset) {
  void* base = __glDeviceCall<kDevMapBufferObject>(gc, buffer);
  if (!base) {
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  return static_cast<const uint8_t*>(base) + reinterpret_cast<uintptr_t>(offset);
}

// Converts width x height x depth texels of format and type at pixels into
// the level's system copy. With limit >= 0 the source must lie within limit
// bytes (compressed data of imageSize bytes), else nothing is read.
void runPixelPath(GLContext* gc, Dim dim, GLTextureObject* t, GLTextureImage* image, int32_t width,
                  int32_t height, int32_t depth, uint32_t format, uint32_t type, const void* pixels,
                  int64_t limit = -1) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  if (!pipe || !image->storage) return;
  __glPixelResetPipeline(pipe);
  pipe->dimensionality = uint32_t(dim);
  if (!__glPixelSetupUnpackSource(gc, pipe, width, height, depth, format, type, pixels)) return;
  if (limit >= 0 && pipe->source.extent > limit) return;
  // The application's image includes the border texels.
  const int32_t b = image->border;
  const uint32_t target = t->targetIndex;
  const int32_t y = target == kGLTexture1D || target == kGLTexture1DArray ? 0 : -b;
  const int32_t z = target == kGLTexture3D ? -b : 0;
  if (!__glPixelSetupTexSubImageDest(gc, pipe, t, image, -b, y, z)) return;
  if (!__glPixelInitSource(gc, pipe) || !__glPixelInitDest(gc, pipe)) return;
  __glPixelRunTexImage(gc, pipe, !__glIsIntegerPixelFormat(format));
}

// The device's upload from a pixel-unpack buffer reads rows of width pixels
// one after another from the offset on, swaps no bytes and applies no pixel
// transfer: only an unpack state that lays the image out so (no row length
// or skips, no padding between rows) and an identity transfer may leave the
// upload to it. extent is the bytes the unpack state reads.
bool deviceTakesUnpack(GLContext* gc, int64_t extent, int32_t width, int32_t height,
                       uint32_t format, uint32_t type) {
  const GLPixelStoreState& u = gc->pixel.unpack;
  if (u.swapBytes && __glPixelTypeSize(type) > 1) return false;
  const int64_t pixel = int64_t{__glPixelComponents(format, type)} * __glPixelTypeSize(type);
  if (pixel <= 0 || extent != pixel * width * height) return false;
  __glPixelUpdateTransferSummary(gc);
  const GLPixelTransferSummary& t = gc->pixel.transferSummary;
  return !t.colorTransfer && !t.depthTransfer && !t.indexTransfer &&
         !(t.imagingWord & kGLImagingActiveMask);
}

// The direct client upload of glTexImage2D: only when the new image
// describes exactly the existing GL_RGBA8 level, the texels are tightly
// packed client memory, and the device takes application texels.
bool directUploadApplies(GLContext* gc, const GLTextureObject* t, const GLTextureImage* image,
                         uint32_t internalFormat, int32_t width, int32_t height, int32_t border,
                         uint32_t format, uint32_t type, const void* pixels) {
  if (!pixels || gc->objects.bufferBindings[kUnpackPoint].name != 0) return false;
  if (t->targetIndex == kGLTexture1DArray || image->layerCount > 1) return false;
  if (internalFormat != GL_RGBA || format != GL_RGBA || type != GL_UNSIGNED_BYTE) return false;
  if (image->internalFormat != GL_RGBA || image->requestedFormat != GL_RGBA ||
      image->baseInternalFormat != GL_RGBA || !image->format || image->format->id != kRowRGBA8)
    return false;
  if (image->storedWidth != width || image->storedHeight != height || image->border != border)
    return false;
  const GLPixelStoreState& u = gc->pixel.unpack;
  if ((u.rowLength != 0 && u.rowLength != width) || u.skipPixels != 0 || u.skipRows != 0 ||
      u.alignment <= 0 || (int64_t{width} * 4) % u.alignment != 0)
    return false;
  uint64_t flags = 0;
  __glQueryDeviceFlags(gc, &flags);
  return (flags & kDeviceDirectClientUpload) != 0;
}

void directUpload(GLContext* gc, GLTextureObject* t, GLTextureImage* image, uint32_t face,
                  int32_t level, const void* pixels) {
  setLevelBit(t, face, level);
  t->flags &= ~kCompletenessBits;
  if (image->storage && image->shareCount <= 1) gc->imports.free(nullptr, image->storage);
  const int64_t bytes = int64_t{image->storedWidth} * image->storedHeight * 4;
  // The device takes the texels during the call; the level keeps no copy.
  image->storage = const_cast<void*>(pixels);
  image->byteSize = uint32_t(bytes);
  image->layerSize = int32_t(bytes);
  image->shareCount = 1;
  __glDeviceCall<kDevTexImage2D>(gc, t, face, uint32_t(level), 1u);
  image->storage = nullptr;
  image->byteSize = 0;
  image->layerSize = 0;
  image->shareCount = 0;
}

// The row the screen's chooser gives, or the three-float row for GL_RGB /
// GL_FLOAT in an ES 2 context with float textures.
uint32_t chooseRow(GLContext* gc, Dim dim, uint32_t internalFormat, uint32_t generateMipmap,
                   uint32_t format, uint32_t type) {
  if (dim == k2D && gc->apiKind == kGLApiES2 && format == GL_RGB && type == GL_FLOAT &&
      __glExtensionEnabled(kExtTableES2, kES2RowTextureFloat))
    return kRowRGB32F;
  return __glScreenChooseTexFormat(gc, internalFormat, generateMipmap, 0);
}

void notifyDevice(GLContext* gc, Dim dim, GLTextureObject* t, uint32_t face, int32_t level,
                  uint32_t hasData) {
  if (dim == k1D)
    __glDeviceCall<kDevTexImage1D>(gc, t, uint32_t(level), hasData);
  else if (dim == k2D)
    __glDeviceCall<kDevTexImage2D>(gc, t, face, uint32_t(level), hasData);
  else
    __glDeviceCall<kDevTexImage3D>(gc, t, uint32_t(level), hasData);
}

void texImage(GLContext* gc, Dim dim, uint32_t target, int32_t level, uint32_t internalFormat,
              int32_t width, int32_t height, int32_t depth, int32_t border, uint32_t format,
              uint32_t type, const void* pixels) {
  if (__glRefuseInsideBeginEnd(gc)) return;
  ImageTarget it;
  if (!resolveTarget(gc, dim, target, height, depth, &it)) return;
  if (dim == k3D && !it.proxy && __glIsBlockCompressedFormat(internalFormat)) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return;
  }
  const uint32_t f = __glResolveGenericCompressedFormat(internalFormat);
  if (refuseBlocksInLayerRows(gc, it, f, border)) return;
  const int32_t checkHeight = dim == k1D ? borderSize(border) : height;
  const int32_t checkDepth = dim == k3D ? depth : borderSize(border);
  const uint32_t errorBefore = gc->errorCode;
  GLTextureObject* t = it.texture;
  if (it.proxy) t->faceCount = it.faces;
  if (!__glCheckTexImage(gc, target, level, f, width, checkHeight, checkDepth, border, format,
                         type) ||
      !__glCheckES2TexelFormat(gc, internalFormat, format, type)) {
    if (it.proxy) proxyFailed(gc, it, level, errorBefore);
    return;
  }
  GLTextureImage* image = imageAt(t, it.face, level);
  if (!image) return;
  const int32_t setupHeight = dim == k1D ? 1 : height;
  const int32_t setupDepth = dim == k3D ? depth : 1;

  if (it.proxy) {
    const uint32_t row = chooseRow(gc, dim, f, t->params.generateMipmap, format, type);
    __glSetupTexImage(gc, t, 0, uint32_t(level), row, f, width, setupHeight, setupDepth, border,
                      true);
    return;
  }

  // The bytes the pixel path will read: a three-dimensional image counts its
  // skipped images and image height whatever its depth.
  GLBufferObject* buffer = nullptr;
  const int64_t extent =
      gc->objects.bufferBindings[kUnpackPoint].name
          ? texture_transfer::clientExtent(gc, false, dim == k3D, width, setupHeight, setupDepth,
                                           format, type, pixels)
          : 0;
  if (!unpackBufferFor(gc, pixels, extent, &buffer)) return;

  __glFlushHeldGeometry(gc);
  if (dim != k3D && t->drawable) __glReleaseDrawableBinding(gc, t->drawable, t->drawableBuffer, t);
  t->faceCount = it.faces;
  if (dim == k2D) __glTexImageMipmapGuard(gc, t, it.face);
  const uint32_t row = chooseRow(gc, dim, f, t->params.generateMipmap, format, type);

  if (dim == k2D &&
      directUploadApplies(gc, t, image, f, width, height, border, format, type, pixels)) {
    directUpload(gc, t, image, it.face, level, pixels);
    finishDefinition(gc, t, it.face, level);
    return;
  }

  if (!__glSetupTexImage(gc, t, it.face, uint32_t(level), row, f, width, setupHeight, setupDepth,
                         border, false))
    return;

  uint32_t hasData = pixels != nullptr;
  if (buffer) {
    uint32_t unused0 = 0, unused1 = 0;
    const bool deferred =
        dim != k3D && deviceTakesUnpack(gc, extent, width, setupHeight, format, type) &&
        __glDeviceCall<kDevChooseTexFormat>(gc, format, type, &unused0, &unused1) &&
        (dim == k1D || __glDeviceCall<kDevGetHwGeneration>(gc) != 0);
    if (deferred) {
      // The device reads the buffer itself at its next upload.
      t->pendingBuffer = buffer->name;
      t->pendingOffset = reinterpret_cast<uintptr_t>(pixels);
      image->pendingFormat = format;
      image->pendingType = type;
      hasData = 1;
    } else if (const uint8_t* src = mapUnpackBuffer(gc, buffer, pixels)) {
      runPixelPath(gc, dim, t, image, width, setupHeight, setupDepth, format, type, src);
      __glDeviceCall<kDevUnmapBufferObject>(gc, buffer);
    }
  } else if (pixels) {
    runPixelPath(gc, dim, t, image, width, setupHeight, setupDepth, format, type, pixels);
  }

  if (dim == k3D)
    setLevelBitAllFaces(t, level);
  else
    setLevelBit(t, it.face, level);
  t->flags &= ~kCompletenessBits;
  notifyDevice(gc, dim, t, it.face, level, hasData);
  finishDefinition(gc, t, it.face, level);
}

void compressedTexImage(GLContext* gc, Dim dim, uint32_t target, int32_t level,
                        uint32_t internalFormat, int32_t width, int32_t height, int32_t depth,
                        int32_t border, int32_t imageSize, const void* data) {
  if (__glRefuseInsideBeginEnd(gc)) return;
  const bool es2 = gc->apiKind == kGLApiES2;
  if (dim == k2D && es2) {
    const GLBufferObject* bound = gc->objects.bufferBindings[kUnpackPoint].name
                                      ? __glPixelBufferFor(gc, false)
                                      : nullptr;
    if (bound && bound->mapped) {
      __glSetErrorOn(gc, GL_INVALID_OPERATION);
      return;
    }
  }
  ImageTarget it;
  if (!resolveTarget(gc, dim, target, height, depth, &it)) return;
  GLTextureObject* t = it.texture;
  if (dim == k2D) {
    if (es2 && t->samplerBlock.immutableFormat) {
      __glSetErrorOn(gc, GL_INVALID_OPERATION);
      return;
    }
    if (__glIsPalettedFormat(internalFormat)) {
      __glTexImagePaletted(gc, target, level, internalFormat, width, height, border, imageSize,
                           data);
      return;
    }
    if (es2 && border != 0) {
      __glSetErrorOn(gc, GL_INVALID_VALUE);
      return;
    }
    if (refuseBlocksInLayerRows(gc, it, internalFormat, border)) return;
  } else if (t->targetIndex != kGLTexture2DArray) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }

  const uint32_t errorBefore = gc->errorCode;
  if (it.proxy) t->faceCount = it.faces;
  const int32_t checkDepth = dim == k3D ? depth : borderSize(border);
  if (!__glCheckCompressedFormat(gc, internalFormat, border, it.proxy) ||
      !__glCheckTexImage(gc, target, level, internalFormat, width, height, checkDepth, border,
                         GL_RGBA, GL_FLOAT)) {
    if (it.proxy) proxyFailed(gc, it, level, errorBefore);
    return;
  }
  GLTextureImage* image = imageAt(t, it.face, level);
  if (!image) return;
  const int32_t setupDepth = dim == k3D ? depth : 1;

  // imageSize must be the compressed size of every layer, however the
  // device stores the texels; nothing changes otherwise.
  const int64_t layerBytes = __glGetCompressedImageSize(internalFormat, width, height, nullptr);
  const int64_t expected = layerBytes * std::max(setupDepth, 1);
  if (layerBytes > 0 && int64_t{imageSize} != expected) {
    if (it.proxy)
      proxyFailed(gc, it, level, errorBefore);
    else
      __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }

  GLBufferObject* buffer = nullptr;
  if (!it.proxy && !unpackBufferFor(gc, data, std::max(imageSize, 0), &buffer)) return;

  if (!it.proxy) {
    __glFlushHeldGeometry(gc);
    t->faceCount = it.faces;
    if (dim == k2D) __glTexImageMipmapGuard(gc, t, it.face);
  }
  const uint32_t row = __glScreenChooseTexFormat(gc, internalFormat, t->params.generateMipmap, 0);
  if (!__glSetupTexImage(gc, t, it.face, uint32_t(level), row, internalFormat, width, height,
                         setupDepth, border, it.proxy))
    return;
  image->requestedFormat = internalFormat;
  if (it.proxy) return;

  const uint8_t* src = static_cast<const uint8_t*>(data);
  if (buffer) src = mapUnpackBuffer(gc, buffer, data);
  if (src) {
    if (image->compressed) {
      if (image->storage && imageSize > 0) memcpy(image->storage, src, size_t(imageSize));
    } else {
      uint32_t pixelFormat = 0, typeCode = 0;
      __glGetCompressedUnpackFormat(internalFormat, &pixelFormat, &typeCode);
      if (pixelFormat)
        runPixelPath(gc, dim, t, image, width, height, setupDepth, pixelFormat, typeCode, src,
                     std::max(imageSize, 0));
    }
    if (dim == k3D)
      setLevelBitAllFaces(t, level);
    else
      setLevelBit(t, it.face, level);
    if (buffer) __glDeviceCall<kDevUnmapBufferObject>(gc, buffer);
  }
  t->flags &= ~kCompletenessBits;
  __glDeviceCall<kDevCompressedTexImage>(gc, t, dim == k3D ? 0u : it.face, uint32_t(level),
                                         uint32_t(src != nullptr));
  finishDefinition(gc, t, it.face, level);
}

// Bytes of the indices of one width x height paletted level: whole bytes,
// a 4-bit level of an odd texel count ending in a half-used byte.
int64_t paletteIndexBytes(int64_t width, int64_t height, int32_t indexBits) {
  // In whole bytes of eight texels first: huge sizes stay inside 64 bits.
  const int64_t texels = width * height;
  return texels / 8 * indexBits + (texels % 8 * indexBits + 7) / 8;
}

}  // namespace

// ---- mipmap guard and generation ----

void __glTexImageMipmapGuard(GLContext* gc, GLTextureObject* texture, uint32_t face) {
  if (texture->targetIndex != kGLTextureCubeMap || face == 0 || !texture->params.generateMipmap)
    return;
  const GLTextureImage* base = imageAt(texture, 0, texture->params.baseLevel);
  if (!base || !base->compressed) return;
  texture->baseLevelOnly = 1;
  __glUpdateTextureLastLevel(texture);
  __glMarkUnitDirty(gc, int(activeUnit(gc)), kGLUnitMaxLevel);
  texture->params.generateMipmap = 0;
  // The unit copies are written back on a rebind: they stop too.
  for (int u = 0; u < kGLMaxTextureUnits; ++u)
    if (gc->textures.bindings[u].textures[kGLTextureCubeMap] == texture)
      gc->textures.units[u].target[kGLTextureCubeMap].params.generateMipmap = 0;
}

void __glGenerateMipmapLevels(GLContext* gc, GLTextureObject* texture, uint32_t face,
                              int32_t level) {
  GLTextureImage* src = imageAt(texture, face, level);
  if (!src) return;
  const uint32_t target = texture->targetIndex;
  const bool array1D = target == kGLTexture1DArray;
  const bool array2D = target == kGLTexture2DArray || target == kGLTexture2DMultisampleArray;
  int32_t last = level;
  if (src->format && (src->width > 1 || src->height > 1 || src->depth > 1)) {
    const uint32_t row = src->format->id;
    const uint32_t internalFormat = src->internalFormat;
    const int32_t b = src->border;
    const int32_t layers = std::max(src->layerCount, 1);
    int32_t w = std::max(src->width, 1), h = std::max(src->height, 1), d = std::max(src->depth, 1);
    for (int64_t n = int64_t{level} + 1; n < int64_t{texture->allocatedLevels}; ++n) {
      w = std::max(w / 2, 1);
      h = std::max(h / 2, 1);
      d = std::max(d / 2, 1);
      // The dimensions the target has carry the border; array levels keep
      // their layers.
      const int32_t height = array1D ? layers : target == kGLTexture1D ? 1 : h + 2 * b;
      const int32_t depth = array2D ? layers : target == kGLTexture3D ? d + 2 * b : 1;
      if (!__glSetupTexImage(gc, texture, face, uint32_t(n), row, internalFormat, w + 2 * b,
                             height, depth, b, false))
        break;
      const uint32_t faces = array1D || array2D ? uint32_t(layers) : 1;
      // The levels now have the base level's layers; the device sizes the
      // texture's storage and its per-layer copies by this count.
      if (array1D || array2D) texture->faceCount = faces;
      for (uint32_t f = face; f < face + faces && f < texture->allocatedFaces; ++f)
        if (texture->cpuCopyMasks && n < 32) texture->cpuCopyMasks[f] &= ~(1u << n);
      last = int32_t(n);
      if (w == 1 && h == 1 && d == 1) break;
    }
  }
  last = std::min(texture->params.maxLevel, last);
  uint64_t flags = 0;
  __glQueryDeviceFlags(gc, &flags);
  if (last == level && (flags & kDeviceNoMipmapsWithoutStorage) && !src->storage) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
  } else if (!__glDeviceCall<kDevGenerateMipmaps>(gc, texture, face, last)) {
    // The device cannot fill the levels: the texture samples its base level.
    texture->baseLevelOnly = 1;
    __glUpdateTextureLastLevel(texture);
    __glMarkUnitDirty(gc, int(activeUnit(gc)), kGLUnitMaxLevel);
  }
  texture->flags &= ~kCompletenessBits;
}

// ---- the paletted form ----

void __glTexImagePaletted(GLContext* gc, uint32_t target, int32_t level, uint32_t internalFormat,
                          int32_t width, int32_t height, int32_t border, int32_t imageSize,
                          const void* data) {
  if (!__glCheckPalettedTexImage(gc, level, width, height, border)) return;
  int32_t indexBits = 0, entryBytes = 0;
  __glGetPaletteLayout(internalFormat, &indexBits, &entryBytes);
  if (indexBits <= 0 || entryBytes <= 0 || width < 0 || height < 0 || level > 0) return;

  // The data holds the palette and then the indices of every level it
  // describes (level -n: levels 0 to n); imageSize must cover them all.
  const int64_t paletteBytes = (int64_t{1} << indexBits) * entryBytes;
  const int64_t levels = 1 - int64_t{level};
  if (levels > gc->limits.maxMipmapLevels) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  int64_t needed = paletteBytes;
  {
    int64_t w = width, h = height;
    for (int64_t i = 0; i < levels && needed <= imageSize; ++i) {
      needed += paletteIndexBytes(w, h, indexBits);
      w = std::max<int64_t>(w / 2, 1);
      h = std::max<int64_t>(h / 2, 1);
    }
  }
  if (imageSize < 0 || needed > imageSize) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }

  GLBufferObject* buffer = nullptr;
  if (!unpackBufferFor(gc, data, imageSize, &buffer)) return;
  const uint8_t* palette = static_cast<const uint8_t*>(data);
  if (buffer) {
    palette = mapUnpackBuffer(gc, buffer, data);
    if (!palette) return;
  }

  // Every level of the walk is at most level 0 with each side at least 1.
  const int64_t workBytes =
      int64_t{std::max(width, 1)} * std::max(height, 1) * std::max<int64_t>(entryBytes, 1);
  auto* work = static_cast<uint8_t*>(gc->imports.malloc(nullptr, size_t(workBytes)));
  if (!work) {
    if (buffer) __glDeviceCall<kDevUnmapBufferObject>(gc, buffer);
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return;
  }

  // The expanded levels are tightly packed client memory: the inner
  // definitions see neither the unpack buffer nor the unpack state.
  const GLBufferBinding savedBinding = gc->objects.bufferBindings[kUnpackPoint];
  const GLPixelStoreState savedUnpack = gc->pixel.unpack;
  gc->objects.bufferBindings[kUnpackPoint] = GLBufferBinding{};
  gc->pixel.unpack = GLPixelStoreState{};
  gc->pixel.unpack.alignment = 1;

  const GLPaletteExpander expand = __glPaletteExpanders[internalFormat - GL_PALETTE4_RGB8_OES];
  const uint8_t* indices = palette ? palette + paletteBytes : nullptr;
  int32_t w = width, h = height;
  for (int64_t i = 0; i < levels; ++i) {
    uint32_t format = 0, type = 0, expandedFormat = 0;
    expand(nullptr, w, h, indices, palette, work, &format, &type, &expandedFormat);
    __glexec_TexImage2D(target, GLint(i), GLint(expandedFormat), w, h, 0, format, type,
                        palette ? work : nullptr);
    if (indices) indices += paletteIndexBytes(w, h, indexBits);
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
  }

  gc->pixel.unpack = savedUnpack;
  gc->objects.bufferBindings[kUnpackPoint] = savedBinding;
  gc->imports.free(nullptr, work);
  if (buffer) __glDeviceCall<kDevUnmapBufferObject>(gc, buffer);
}

// ---- the commands ----

void __glim_TexImage1D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                       GLint border, GLenum format, GLenum type, const void* pixels) {
  texImage(__glCurrentContext(), k1D, target, level, uint32_t(internalformat), width, 1, 1,
           border, format, type, pixels);
}

void __glim_TexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                       GLsizei height, GLint border, GLenum format, GLenum type,
                       const void* pixels) {
  texImage(__glCurrentContext(), k2D, target, level, uint32_t(internalformat), width, height, 1,
           border, format, type, pixels);
}

void __glim_TexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                       GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                       const void* pixels) {
  texImage(__glCurrentContext(), k3D, target, level, uint32_t(internalformat), width, height,
           depth, border, format, type, pixels);
}

void __glim_CompressedTexImage1D(GLenum target, GLint level, GLenum, GLsizei, GLint, GLsizei,
                                 const void*) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // There are no compressed 1D formats: a proxy answers with an empty level.
  if (target == GL_PROXY_TEXTURE_1D) {
    resetProxyLevel(&gc->textures.proxies[kGLTexture1D], level);
    return;
  }
  if (target == GL_TEXTURE_1D) gc->textures.bindings[activeUnit(gc)].textures[kGLTexture1D]->faceCount = 1;
  __glSetErrorOn(gc, GL_INVALID_ENUM);
}

void __glim_CompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                 GLsizei height, GLint border, GLsizei imageSize,
                                 const void* data) {
  compressedTexImage(__glCurrentContext(), k2D, target, level, internalformat, width, height, 1,
                     border, imageSize, data);
}

void __glim_CompressedTexImage3D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                 GLsizei height, GLsizei depth, GLint border, GLsizei imageSize,
                                 const void* data) {
  compressedTexImage(__glCurrentContext(), k3D, target, level, internalformat, width, height,
                     depth, border, imageSize, data);
}
