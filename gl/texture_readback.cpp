// glGetTexImage and glGetCompressedTexImage: a level's texels read back
// from its system copy (made current by the device first) into client
// memory or a bound pixel-pack buffer, whose bytes are checked against the
// buffer before anything is written. Array levels are read layer by layer
// from each layer's own copy.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "gl/texture_transfer.h"
#include "gl/texture_validate.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"
#include "texture_transfer_common.h"

namespace {

using namespace texture_transfer;

// The target and level checks both read-backs share; the image read, null
// after an error.
GLTextureImage* levelToRead(GLContext* gc, GLenum target, GLint level, GLTextureObject** t) {
  uint32_t face = 0;
  if (!resolveTarget(gc, Form::kGet, target, t, &face)) return nullptr;
  if ((target == GL_TEXTURE_RECTANGLE && level != 0) || level < 0 ||
      level >= gc->limits.maxMipmapLevels) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return nullptr;
  }
  GLTextureImage* image = imageAt(*t, face, level);
  if (!image) __glSetErrorOn(gc, GL_INVALID_VALUE);
  return image;
}

// Reads one image (one layer) into the client image at pixels.
void packFrom(GLContext* gc, GLTextureObject* t, const GLTextureImage* image, bool threeD,
              int32_t width, int32_t height, int32_t depth, uint32_t format, uint32_t type,
              void* pixels) {
  if (!image || !image->storage) return;
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  pipe->dimensionality = threeD ? 3 : 2;
  pipe->readback = 1;  // the image's base format decides which components come back
  if (__glPixelSetupPackDest(gc, pipe, width, height, depth, format, type, pixels) &&
      __glPixelSetupTexImageSource(gc, pipe, t, image) && __glPixelInitDest(gc, pipe) &&
      __glPixelInitSource(gc, pipe))
    __glPixelRunTexImage(gc, pipe, 0);
  pipe->readback = 0;
}

}  // namespace

void __glim_GetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  GLTextureObject* t = nullptr;
  GLTextureImage* image = levelToRead(gc, target, level, &t);
  if (!image) return;
  if (!__glCheckGetTexImageFormatType(gc, format, type)) return;
  if (image->width == 0) return;
  if (!__glCheckGetTexImageFormat(gc, format, image->internalFormat)) return;

  __glDeviceCall<kDevReadBackTexLevel>(gc, t, uint32_t(level));

  // What the client image holds: the layers of a 1D array as rows, those of
  // a 2D array as images.
  const bool rows = t->targetIndex == kGLTexture1DArray;
  const bool slices = t->targetIndex == kGLTexture2DArray;
  const bool threeD = slices || t->targetIndex == kGLTexture3D;
  const int32_t layers = std::max(image->layerCount, 1);
  const int32_t width = image->width;
  const int32_t height = rows ? layers : image->height;
  const int32_t depth = slices ? layers : std::max(image->depth, 1);

  const void* dest = pixels;
  PixelBufferStep buffer(gc);
  if (gc->objects.bufferBindings[kBindingPack].name != 0) {
    const int64_t bytes = clientExtent(gc, true, threeD, width, height, depth, format, type, pixels);
    if (!buffer.map(true, bytes, &dest)) return;
  }
  if (!dest) return;
  auto* out = static_cast<uint8_t*>(const_cast<void*>(dest));
  if (!rows && !slices) {
    packFrom(gc, t, image, threeD, width, height, depth, format, type, out);
    return;
  }
  // The distance between layers in the client image.
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  pipe->dimensionality = threeD ? 3 : 2;
  if (!__glPixelSetupPackDest(gc, pipe, width, height, depth, format, type, out)) return;
  const int64_t step = rows ? pipe->dest.rowStride : pipe->dest.imageStride;
  for (int32_t i = 0; i < layers; ++i)
    packFrom(gc, t, imageAt(t, uint32_t(i), level), threeD, width, rows ? 1 : height, 1, format,
             type, out + i * step);
}

void __glim_GetCompressedTexImage(GLenum target, GLint level, void* img) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  GLTextureObject* t = nullptr;
  GLTextureImage* image = levelToRead(gc, target, level, &t);
  if (!image) return;
  if (!image->compressed) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return;
  }
  if (image->width == 0) return;

  __glDeviceCall<kDevReadBackTexLevel>(gc, t, uint32_t(level));
  const int32_t layers = std::max(image->layerCount, 1);
  const int64_t layerBytes = image->compressedSize;
  const void* dest = img;
  PixelBufferStep buffer(gc);
  if (!buffer.map(true, layerBytes * layers, &dest)) return;
  if (!dest) return;
  auto* out = static_cast<uint8_t*>(const_cast<void*>(dest));
  // Each layer from its own copy, never more than the copy holds.
  const bool layered = t->targetIndex == kGLTexture1DArray || t->targetIndex == kGLTexture2DArray;
  for (int32_t i = 0; i < layers; ++i) {
    const GLTextureImage* layer = layered ? imageAt(t, uint32_t(i), level) : image;
    if (layer && layer->storage)
      memcpy(out + i * layerBytes, layer->storage,
             size_t(std::min<int64_t>(layerBytes, layer->byteSize)));
  }
}
