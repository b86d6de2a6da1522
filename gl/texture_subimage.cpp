// glTexSubImage1D/2D/3D and glCompressedTexSubImage1D/2D/3D: a region of an
// existing level is written from client memory or a bound pixel-unpack
// buffer (whose bytes are checked against the buffer first) into the level's
// system copy, through the pixel path or, for images stored compressed, as
// whole blocks. The level's mask bit and dirty box are kept, the device is
// told what changed, and the units see a new image.
//
// Array levels are written layer by layer, each into its own layer's copy,
// so that a write never depends on the layers sharing one block.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "gl/texture_transfer.h"
#include "gl/texture_validate.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"
#include "pixel/pixel_sizes.h"
#include "pixel/tex_format.h"
#include "texture_transfer_common.h"

namespace {

using namespace texture_transfer;

bool layeredTarget(uint32_t target) {
  return target == kGLTexture1DArray || target == kGLTexture2DArray;
}

// ES 2 refuses a transfer from an unpack buffer the application has mapped.
bool unpackBufferMappedES2(GLContext* gc) {
  if (gc->apiKind != kGLApiES2) return false;
  const GLBufferObject* buffer = __glPixelBufferFor(gc, false);
  if (!buffer || !buffer->mapped) return false;
  __glSetErrorOn(gc, GL_INVALID_OPERATION);
  return true;
}

// One run of the pixel path from a client image into a region of image.
void unpackInto(GLContext* gc, GLTextureObject* t, GLTextureImage* image, bool threeD,
                int32_t xoffset, int32_t yoffset, int32_t zoffset, int32_t width, int32_t height,
                int32_t depth, uint32_t format, uint32_t type, const void* pixels) {
  if (!image || !image->storage) return;
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  pipe->dimensionality = threeD ? 3 : 2;
  if (__glPixelSetupUnpackSource(gc, pipe, width, height, depth, format, type, pixels) &&
      __glPixelSetupTexSubImageDest(gc, pipe, t, image, xoffset, yoffset, zoffset) &&
      __glPixelInitSource(gc, pipe) && __glPixelInitDest(gc, pipe))
    __glPixelRunTexImage(gc, pipe, __glIsIntegerPixelFormat(format) ? 0 : 1);
}

// The pixel path into a region of a level: rows of a 1D array and slices of
// a 2D array are layers, each written into its own layer's copy.
void unpackRegion(GLContext* gc, GLTextureObject* t, uint32_t face, int32_t level, bool threeD,
                  int32_t xoffset, int32_t yoffset, int32_t zoffset, int32_t width,
                  int32_t height, int32_t depth, uint32_t format, uint32_t type,
                  const void* pixels) {
  if (!layeredTarget(t->targetIndex)) {
    unpackInto(gc, t, imageAt(t, face, level), threeD, xoffset, yoffset, zoffset, width, height,
               depth, format, type, pixels);
    return;
  }
  const bool rows = t->targetIndex == kGLTexture1DArray;
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  pipe->dimensionality = threeD ? 3 : 2;
  if (!__glPixelSetupUnpackSource(gc, pipe, width, height, depth, format, type, pixels)) return;
  const int64_t step = rows ? pipe->source.rowStride : pipe->source.imageStride;
  const int32_t first = rows ? yoffset : zoffset;
  const int32_t count = rows ? height : depth;
  for (int32_t i = 0; i < count; ++i) {
    const auto* layer = static_cast<const uint8_t*>(pixels) + i * step;
    unpackInto(gc, t, imageAt(t, uint32_t(first + i), level), threeD, xoffset,
               rows ? 0 : yoffset, 0, width, rows ? 1 : height, 1, format, type, layer);
  }
}

// glTexSubImage1D/2D/3D; dims 1, 2 or 3.
void texSubImage(int dims, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                 GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                 GLenum type, const void* pixels) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (dims == 2 && unpackBufferMappedES2(gc)) return;
  GLTextureObject* t = nullptr;
  uint32_t face = 0;
  const Form form = dims == 1 ? Form::k1D : dims == 2 ? Form::k2D : Form::k3D;
  if (!resolveTarget(gc, form, target, &t, &face)) return;
  if (!__glCheckTexSubImage(gc, t, face, level, xoffset, yoffset, zoffset, width, height, depth,
                            format, type))
    return;
  // ES 2.0: the texels' format is the image's own.
  if (const GLTextureImage* image = imageAt(t, face, level);
      image && !__glCheckES2TexelFormat(gc, image->requestedFormat, format, type))
    return;

  __glFlushHeldGeometry(gc);
  __glDeviceCall<kDevReadBackTexLevel>(gc, t, uint32_t(level));

  const bool threeD = dims == 3;
  const void* source = pixels;
  PixelBufferStep buffer(gc);
  if (gc->objects.bufferBindings[kBindingUnpack].name != 0) {
    const int64_t bytes =
        clientExtent(gc, false, threeD, width, height, depth, format, type, pixels);
    if (!buffer.map(false, bytes, &source)) return;
  }
  if (source) {
    unpackRegion(gc, t, face, level, threeD, xoffset, yoffset, zoffset, width, height, depth,
                 format, type, source);
    // An array level's bit is kept on its first written slice; a 3D level
    // has one face.
    const uint32_t maskFace = t->targetIndex == kGLTexture2DArray ? uint32_t(zoffset)
                              : t->targetIndex == kGLTexture3D    ? 0
                                                                  : face;
    setLevelBit(t, maskFace, level);
  }
  buffer.release();

  widenDirtyBox(t, face, level, xoffset, yoffset, zoffset, width, height, depth);
  switch (dims) {
    case 1: __glDeviceCall<kDevTexSubImage1D>(gc, t, uint32_t(level), xoffset, width); break;
    case 2:
      __glDeviceCall<kDevTexSubImage2D>(gc, t, face, uint32_t(level), xoffset, yoffset, width,
                                        height);
      break;
    default:
      __glDeviceCall<kDevTexSubImage3D>(gc, t, uint32_t(level), xoffset, yoffset, zoffset, width,
                                        height, depth);
      break;
  }
  finishUpdate(gc, t, dims == 2 ? face : 0, level);
}

// Copies compressed data of a width x height region into one layer's image:
// the whole image as it comes, a region block row by block row. Every write
// stays inside the image's copy.
void copyBlocks(const GLTextureImage* image, uint32_t format, int32_t xoffset, int32_t yoffset,
                int32_t width, int32_t height, const uint8_t* data) {
  if (!image || !image->storage) return;
  int32_t blockBytes = 0;
  const int64_t bytes = __glGetCompressedImageSize(format, width, height, &blockBytes);
  if (bytes <= 0 || blockBytes <= 0) return;
  auto* dest = static_cast<uint8_t*>(image->storage);
  const int64_t capacity = std::min<int64_t>(image->byteSize, image->compressedSize);
  if (xoffset == 0 && yoffset == 0 && width == image->width && height == image->height) {
    memcpy(dest, data, size_t(std::min(bytes, capacity)));
    return;
  }
  const int64_t rowBlocks = (int64_t{image->width} + 3) / 4;
  const int64_t copyBytes = (int64_t{width} + 3) / 4 * blockBytes;
  const int64_t rows = (int64_t{height} + 3) / 4;
  int64_t at = blockBytes * (rowBlocks * (yoffset / 4) + xoffset / 4);
  for (int64_t r = 0; r < rows; ++r) {
    if (at < 0 || at + copyBytes > capacity) return;
    memcpy(dest + at, data, size_t(copyBytes));
    at += rowBlocks * blockBytes;
    data += copyBytes;
  }
}

// The texels of a compressed region of a level stored decompressed: the
// blocks are tightly packed, whatever the unpack state says.
void decodeInto(GLContext* gc, GLTextureObject* t, GLTextureImage* image, uint32_t format,
                int32_t xoffset, int32_t yoffset, int32_t width, int32_t height,
                int64_t imageSize, const void* data) {
  if (!image || !image->storage) return;
  uint32_t pixelFormat = 0, typeCode = 0;
  __glGetCompressedUnpackFormat(format, &pixelFormat, &typeCode);
  if (!typeCode) return;
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  if (!__glPixelSetupInternalSource(gc, pipe, width, height, 1, pixelFormat, typeCode, data) ||
      pipe->source.extent > imageSize)
    return;
  if (__glPixelSetupTexSubImageDest(gc, pipe, t, image, xoffset, yoffset, 0) &&
      __glPixelInitSource(gc, pipe) && __glPixelInitDest(gc, pipe))
    __glPixelRunTexImage(gc, pipe, 1);
}

// Writes one layer of compressed data into image.
void compressedInto(GLContext* gc, GLTextureObject* t, GLTextureImage* image, uint32_t format,
                    int32_t xoffset, int32_t yoffset, int32_t width, int32_t height,
                    int64_t layerBytes, const uint8_t* data) {
  if (image && image->compressed)
    copyBlocks(image, format, xoffset, yoffset, width, height, data);
  else
    decodeInto(gc, t, image, format, xoffset, yoffset, width, height, layerBytes, data);
}

// The checks both compressed forms share after the target: the format, the
// region, and an image stored compressed taking blocks of its own format
// only (other blocks would be laid out at the wrong size).
bool checkCompressedRegion(GLContext* gc, GLTextureObject* t, uint32_t face, GLint level,
                           GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                           GLsizei height, GLsizei depth, GLenum format) {
  if (!__glCheckCompressedFormat(gc, format, 0, false)) return false;
  if (!__glCheckTexSubImage(gc, t, face, level, xoffset, yoffset, zoffset, width, height, depth,
                            GL_RGBA, GL_FLOAT))
    return false;
  const GLTextureImage* image = imageAt(t, face, level);
  if (image && image->compressed && image->internalFormat != format) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

// The compressed size of width x height x layers, -1 when it cannot be given.
int64_t compressedBytes(uint32_t format, int32_t width, int32_t height, int32_t layers) {
  const int64_t one = __glGetCompressedImageSize(format, width, height, nullptr);
  if (one < 0) return -1;
  int64_t all;
  return __builtin_mul_overflow(one, int64_t{layers}, &all) ? -1 : all;
}

}  // namespace

// ---- glTexSubImage ----

void __glim_TexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width,
                          GLenum format, GLenum type, const void* pixels) {
  texSubImage(1, target, level, xoffset, 0, 0, width, 1, 1, format, type, pixels);
}

void __glim_TexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                          GLsizei width, GLsizei height, GLenum format, GLenum type,
                          const void* pixels) {
  texSubImage(2, target, level, xoffset, yoffset, 0, width, height, 1, format, type, pixels);
}

void __glim_TexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                          GLint zoffset, GLsizei width, GLsizei height, GLsizei depth,
                          GLenum format, GLenum type, const void* pixels) {
  texSubImage(3, target, level, xoffset, yoffset, zoffset, width, height, depth, format, type,
              pixels);
}

// ---- glCompressedTexSubImage ----

void __glim_CompressedTexSubImage1D(GLenum, GLint, GLint, GLsizei, GLenum, GLsizei,
                                    const void*) {
  GLContext* gc = __glCurrentContext();
  __glRefuseInsideBeginEnd(gc);
}

void __glim_CompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                    GLsizei width, GLsizei height, GLenum format,
                                    GLsizei imageSize, const void* data) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (unpackBufferMappedES2(gc)) return;
  GLTextureObject* t = nullptr;
  uint32_t face = 0;
  if (!resolveTarget(gc, Form::k2D, target, &t, &face)) return;
  if (gc->apiKind == kGLApiES2 && __glIsPalettedFormat(format)) return;
  if (!checkCompressedRegion(gc, t, face, level, xoffset, yoffset, 0, width, height, 1, format))
    return;
  if (imageSize < 0 || compressedBytes(format, width, height, 1) != imageSize) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  // The block layout of a 1D array's layers is not one the blocks' 4 rows
  // can be addressed in: such writes would reach other layers.
  if (t->targetIndex == kGLTexture1DArray) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return;
  }

  __glFlushHeldGeometry(gc);
  __glDeviceCall<kDevReadBackTexLevel>(gc, t, uint32_t(level));
  const void* source = data;
  PixelBufferStep buffer(gc);
  if (!buffer.map(false, imageSize, &source)) return;
  if (source) {
    compressedInto(gc, t, imageAt(t, face, level), format, xoffset, yoffset, width, height,
                   imageSize, static_cast<const uint8_t*>(source));
    setLevelBit(t, face, level);
  }
  buffer.release();

  widenDirtyBox(t, face, level, xoffset, yoffset, 0, width, height, 1);
  __glDeviceCall<kDevCompressedTexSubImage>(gc, t, face, uint32_t(level), xoffset, yoffset,
                                            width, height);
  finishUpdate(gc, t, face, level);
}

void __glim_CompressedTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                    GLint zoffset, GLsizei width, GLsizei height, GLsizei depth,
                                    GLenum format, GLsizei imageSize, const void* data) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  GLTextureObject* t = nullptr;
  uint32_t face = 0;
  if (!resolveTarget(gc, Form::k3D, target, &t, &face)) return;
  if (t->targetIndex != kGLTexture2DArray) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  if (!checkCompressedRegion(gc, t, 0, level, xoffset, yoffset, zoffset, width, height, depth,
                             format))
    return;
  const int64_t layerBytes = compressedBytes(format, width, height, 1);
  if (imageSize < 0 || compressedBytes(format, width, height, depth) != imageSize) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }

  __glFlushHeldGeometry(gc);
  __glDeviceCall<kDevReadBackTexLevel>(gc, t, uint32_t(level));
  const void* source = data;
  PixelBufferStep buffer(gc);
  if (!buffer.map(false, imageSize, &source)) return;
  if (source) {
    const auto* layer = static_cast<const uint8_t*>(source);
    for (int32_t z = zoffset; z < zoffset + depth; ++z, layer += layerBytes)
      compressedInto(gc, t, imageAt(t, uint32_t(z), level), format, xoffset, yoffset, width,
                     height, layerBytes, layer);
    setLevelBit(t, uint32_t(zoffset), level);
  }
  buffer.release();

  widenDirtyBox(t, 0, level, xoffset, yoffset, zoffset, width, height, depth);
  __glDeviceCall<kDevCompressedTexSubImage>(gc, t, 0u, uint32_t(level), xoffset, yoffset, width,
                                            height);
  finishUpdate(gc, t, 0, level);
}
