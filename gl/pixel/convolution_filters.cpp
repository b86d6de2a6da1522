// The convolution filters: the imaging format and type check, the argument
// check, the eleven filter commands with their parameter tables, and the
// filter images stored, copied from the read framebuffer and read back
// through the pixel pipeline. The convolution itself runs as pixel stages.
#include "pixel/convolution_filters.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <type_traits>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/core_state.h"
#include "gl/draw.h"
#include "gl/dirty.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "gl/nametable.h"
#include "gl/strings.h"
#include "gl_gen/entries.h"
#include "pixel/pixel_commands.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"

namespace {

// Desktop extension-table rows the type check reads.
constexpr uint32_t kExtRowHalfFloatPixel = 37;
constexpr uint32_t kExtRowSharedExponent = 275;
constexpr uint32_t kExtRowPackedFloat = 277;

// Operation kind of device slots 26 and 27 for a framebuffer copy.
constexpr uint32_t kPixelCopy = 3;

// Buffer binding points of the pixel pack and unpack buffers.
constexpr int kBindingPack = 2;
constexpr int kBindingUnpack = 3;

bool extensionOn(uint32_t row) { return __glExtensionEnabled(kExtTableDesktop, row) != 0; }

// ---- storage ----

// Bytes of a filter's storage: four floats per texel whatever the format.
int64_t storageBytes(int32_t texels) { return int64_t(texels) * 16; }

// A zeroed block for a new filter image, or null with GL_OUT_OF_MEMORY
// recorded. Zeroed, so that texels no read reaches are 0, never stale.
float* allocateImage(GLContext* gc, int64_t bytes) {
  void* block = gc->imports.calloc ? gc->imports.calloc(gc, 1, size_t(bytes)) : nullptr;
  if (!block) __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
  return static_cast<float*>(block);
}

void freeImage(GLContext* gc, void* block) {
  if (block && gc->imports.free) gc->imports.free(gc, block);
}

// Puts a complete new image (or none, for an empty filter) in the record,
// with its sizes and formats, and frees the one it replaces.
void commit(GLContext* gc, GLConvolutionFilter& f, float* image, int32_t width, int32_t height,
            uint32_t internalFormat) {
  float* old = f.image;
  const uint32_t base = __glImagingBaseFormat(internalFormat);
  f.width = width;
  f.height = height;
  f.imageFormat = base;
  f.filterFormat = base;
  f.internalFormat = internalFormat;
  f.imageType = GL_FLOAT;
  f.image = image;
  freeImage(gc, old);
}

// ---- client memory ----

GLBufferObject* lookupBuffer(GLContext* gc, uint32_t name) {
  GLNameTable* table = gc->objects.bufferNames;
  if (!table) return nullptr;
  GLNameTableGuard guard(table);
  return static_cast<GLBufferObject*>(__glLookupObject(gc, table, name));
}

// The client side of one transfer. Without a buffer bound at its point the
// pointer is the image's address; with one, it is an offset into the
// buffer, whose storage is mapped once the image is known to lie inside it.
class ClientImages {
 public:
  ClientImages(GLContext* gc, int point) : gc_(gc) {
    if (const uint32_t name = gc->objects.bufferBindings[point].name) {
      bound_ = true;
      buffer_ = lookupBuffer(gc, name);
    }
  }
  ~ClientImages() {
    if (base_) __glDeviceCall<kDevUnmapBufferObject>(gc_, buffer_);
  }
  ClientImages(const ClientImages&) = delete;
  ClientImages& operator=(const ClientImages&) = delete;

  // Whether an image of `extent` bytes at `pointer` may be moved; records
  // GL_INVALID_OPERATION when it reaches past the bound buffer.
  bool fits(const void* pointer, int64_t extent) {
    if (!bound_) return pointer != nullptr;
    if (!buffer_) return false;
    const uintptr_t offset = reinterpret_cast<uintptr_t>(pointer);
    if (extent < 0 || offset > buffer_->size || uint64_t(extent) > buffer_->size - offset) {
      __glSetErrorOn(gc_, GL_INVALID_OPERATION);
      return false;
    }
    return true;
  }
  // The address of a pointer that fits: mapped into the buffer when one is
  // bound (null, with GL_OUT_OF_MEMORY, when the mapping fails).
  uint8_t* address(const void* pointer) {
    if (!bound_) return static_cast<uint8_t*>(const_cast<void*>(pointer));
    if (!base_) {
      base_ = static_cast<uint8_t*>(__glDeviceCall<kDevMapBufferObject>(gc_, buffer_));
      if (!base_) {
        __glSetErrorOn(gc_, GL_OUT_OF_MEMORY);
        return nullptr;
      }
    }
    return base_ + reinterpret_cast<uintptr_t>(pointer);
  }

 private:
  GLContext* gc_;
  bool bound_ = false;
  GLBufferObject* buffer_ = nullptr;
  uint8_t* base_ = nullptr;
};

// Stores one client image of width x height into `dest` in the base
// format, unclamped and without the transfer and imaging operations. False
// when nothing could be read.
bool storeImage(GLContext* gc, ClientImages& client, int32_t width, int32_t height,
                uint32_t format, uint32_t type, const void* pointer, uint32_t base, float* dest) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  if (!__glPixelSetupClientSource(gc, pipe, width, height, 1, format, type, pointer) ||
      !client.fits(pointer, pipe->source.extent))
    return false;
  const uint8_t* source = client.address(pointer);
  if (!source) return false;
  __glPixelResetPipeline(pipe);
  if (!__glPixelSetupClientSource(gc, pipe, width, height, 1, format, type, source) ||
      !__glPixelSetupInternalDest(gc, pipe, base, GL_FLOAT, dest))
    return false;
  pipe->clampAllowed = 0;
  __glPixelRunTexImage(gc, pipe, 0);
  return true;
}

// Reads width x height texels of `image` (in the base format) into client
// memory under the pack state.
void readImage(GLContext* gc, ClientImages& client, const float* image, int32_t width,
               int32_t height, uint32_t base, uint32_t format, uint32_t type, void* pointer) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  if (!__glPixelSetupInternalSource(gc, pipe, width, height, 1, base, GL_FLOAT, image) ||
      !__glPixelSetupClientDest(gc, pipe, format, type, pointer) ||
      !client.fits(pointer, pipe->dest.extent))
    return;
  uint8_t* dest = client.address(pointer);
  if (!dest || !__glPixelSetupClientDest(gc, pipe, format, type, dest)) return;
  pipe->clampAllowed = 0;
  __glPixelRunTexImage(gc, pipe, 0);
}

// The image of a new filter from client memory; `column` only for the
// separable filter. The record changes only when the new image is whole.
void storeFilter(GLContext* gc, uint32_t target, uint32_t internalFormat, int32_t width,
                 int32_t height, uint32_t format, uint32_t type, const void* image,
                 const void* column) {
  GLConvolutionFilter* f = __glConvolutionFilterOf(gc, target);
  if (!f) return;
  const bool separable = target == GL_SEPARABLE_2D;
  const int32_t recordHeight = target == GL_CONVOLUTION_1D ? 1 : height;
  if (width == 0 || height == 0) {
    commit(gc, *f, nullptr, width, recordHeight, internalFormat);
    return;
  }
  const int32_t texels = separable ? width + height : width * recordHeight;
  const uint32_t base = __glImagingBaseFormat(internalFormat);
  ClientImages client(gc, kBindingUnpack);
  // Nothing to read from: the filter stays as it is.
  if (!client.fits(image, 0) || (separable && !client.fits(column, 0))) return;
  float* block = allocateImage(gc, storageBytes(texels));
  if (!block) return;
  bool stored = storeImage(gc, client, width, separable ? 1 : recordHeight, format, type, image,
                           base, block);
  if (stored && separable) {
    // The column filter follows the row filter's texels directly.
    float* columnStart = block + int64_t(width) * __glImagingComponents(base);
    stored = storeImage(gc, client, height, 1, format, type, column, base, columnStart);
  }
  if (!stored) {
    freeImage(gc, block);
    return;
  }
  commit(gc, *f, block, width, recordHeight, internalFormat);
}

// ---- the framebuffer copy ----

bool readFramebufferBound(const GLContext* gc) {
  return gc->readFramebuffer && gc->readFramebuffer->name != 0;
}

// The read-framebuffer test of the copy commands; records
// GL_INVALID_FRAMEBUFFER_OPERATION when the bound object cannot be read.
bool readFramebufferReadable(GLContext* gc) {
  if (!readFramebufferBound(gc)) return true;
  if (__glDeviceCall<kDevCheckReadFramebuffer>(gc, gc->readFramebuffer) &&
      gc->readFramebuffer->samples <= 0)
    return true;
  __glSetErrorOn(gc, GL_INVALID_FRAMEBUFFER_OPERATION);
  return false;
}

// Fills `image` (width x height texels in the base format) from the read
// framebuffer's rectangle at (x, y), as a read of RGBA floats converted to
// the base format; what lies outside the readable buffer stays as it is.
void copyFromFramebuffer(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                         uint32_t base, float* image) {
  if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
  if (gc->state.colorBuffer.readBuffer == GL_FRONT_LEFT) gc->frontBufferRead = 1;
  __glValidateAndEmit(gc);
  if (gc->draw.drawBlockFlags & kGLDrawBlockFramebufferIncomplete) return;
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  __glPrepareReadBuffer(gc);
  __glDeviceCall<kDevChoosePixelPath>(gc, kPixelCopy, GL_RGBA);
  __glPixelSetupFramebufferSource(gc, pipe, x, y, width, height, GL_RGBA);
  // The rectangle is clipped to the readable buffer; the destination keeps
  // the filter's row length and starts at the first texel read.
  if (__glPixelSetupInternalDest(gc, pipe, base, GL_FLOAT, image) && __glClipReadRect(gc, pipe) &&
      __glPixelInitDest(gc, pipe)) {
    pipe->clampAllowed = 0;
    __glPixelRunCopyImage(gc, pipe, 0);
  }
  __glDeviceCall<kDevFreePixelPathResources>(gc, kPixelCopy);
}

void copyFilter(GLContext* gc, uint32_t target, uint32_t internalFormat, int32_t x, int32_t y,
                int32_t width, int32_t height) {
  GLConvolutionFilter* f = __glConvolutionFilterOf(gc, target);
  if (!f) return;
  if (width == 0 || height == 0) {
    commit(gc, *f, nullptr, width, height, internalFormat);
    return;
  }
  float* block = allocateImage(gc, storageBytes(width * height));
  if (!block) return;
  copyFromFramebuffer(gc, x, y, width, height, __glImagingBaseFormat(internalFormat), block);
  commit(gc, *f, block, width, height, internalFormat);
}

// ---- parameters ----

bool isBorderMode(int64_t mode) {
  return mode == GL_REDUCE || mode == GL_IGNORE_BORDER_HP || mode == GL_CONSTANT_BORDER ||
         mode == GL_REPLICATE_BORDER;
}

// A float truncated toward zero; out-of-range values and NaN saturate (NaN
// to 0) instead of being undefined conversions.
int32_t truncateToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

// The integer border colour: the full integer range maps to [-1, 1].
float integerColor(int32_t v) {
  return float(double(float(v)) * (1.0 / 2147483647.0));
}

// Sets one parameter from the values of an iv (ints) or fv (floats) call.
template <typename T>
void setParameter(GLContext* gc, GLConvolutionFilter& f, uint32_t pname, const T* params) {
  float* four = nullptr;
  switch (pname) {
    case GL_CONVOLUTION_BORDER_MODE: {
      int64_t mode;
      if constexpr (std::is_integral_v<T>)
        mode = params[0];
      else
        mode = params[0] > -2147483649.0f && params[0] < 2147483648.0f ? int64_t(params[0]) : -1;
      if (!isBorderMode(mode)) {
        __glSetErrorOn(gc, GL_INVALID_ENUM);
        return;
      }
      f.borderMode = uint32_t(mode);
      return;
    }
    case GL_CONVOLUTION_FILTER_SCALE:
      four = f.filterScale;
      break;
    case GL_CONVOLUTION_FILTER_BIAS:
      four = f.filterBias;
      break;
    case GL_CONVOLUTION_BORDER_COLOR:
      for (int c = 0; c < 4; ++c) {
        if constexpr (std::is_integral_v<T>)
          f.borderColor[c] = integerColor(params[c]);
        else
          f.borderColor[c] = params[c];
      }
      return;
    default:
      __glSetErrorOn(gc, GL_INVALID_ENUM);
      return;
  }
  for (int c = 0; c < 4; ++c) four[c] = float(params[c]);
}

template <typename T>
void setParameters(uint32_t target, uint32_t pname, const T* params) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (!params) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  GLConvolutionFilter* f = __glConvolutionFilterOf(gc, target);
  if (!f) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  setParameter(gc, *f, pname, params);
}

// A query's values as integers or floats; `count` values from `values`.
void writeFloats(GLint* out, const float* values, int count) {
  for (int i = 0; i < count; ++i) out[i] = truncateToInt(values[i]);
}
void writeFloats(GLfloat* out, const float* values, int count) {
  for (int i = 0; i < count; ++i) out[i] = values[i];
}
void writeSigned(GLint* out, int32_t v) { *out = v; }
void writeSigned(GLfloat* out, int32_t v) { *out = float(v); }
void writeUnsigned(GLint* out, uint32_t v) { *out = int32_t(v); }
void writeUnsigned(GLfloat* out, uint32_t v) { *out = float(v); }

template <typename T>
void getParameters(uint32_t target, uint32_t pname, T* params) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (!params) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  const GLConvolutionFilter* f = __glConvolutionFilterOf(gc, target);
  if (!f) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  const GLLimits& l = gc->limits;
  switch (pname) {
    case GL_CONVOLUTION_BORDER_MODE:
      writeSigned(params, int32_t(f->borderMode));
      return;
    case GL_CONVOLUTION_FILTER_SCALE:
      writeFloats(params, f->filterScale, 4);
      return;
    case GL_CONVOLUTION_FILTER_BIAS:
      writeFloats(params, f->filterBias, 4);
      return;
    case GL_CONVOLUTION_BORDER_COLOR:
      writeFloats(params, f->borderColor, 4);
      return;
    case GL_CONVOLUTION_FORMAT:
      writeUnsigned(params, f->internalFormat);
      return;
    case GL_CONVOLUTION_WIDTH:
      writeSigned(params, f->width);
      return;
    case GL_CONVOLUTION_HEIGHT:
      writeSigned(params, f->height);
      return;
    case GL_MAX_CONVOLUTION_WIDTH:
      writeUnsigned(params, uint32_t(target == GL_CONVOLUTION_1D   ? l.maxConvolution1DWidth
                                     : target == GL_CONVOLUTION_2D ? l.maxConvolution2DWidth
                                                                   : l.maxSeparable2DWidth));
      return;
    case GL_MAX_CONVOLUTION_HEIGHT:
      writeUnsigned(params, uint32_t(target == GL_CONVOLUTION_1D   ? 0
                                     : target == GL_CONVOLUTION_2D ? l.maxConvolution2DHeight
                                                                   : l.maxSeparable2DHeight));
      return;
    default:
      __glSetErrorOn(gc, GL_INVALID_ENUM);
      return;
  }
}

// The Begin/End refusal and the target and argument checks a define or copy
// command starts with; false (the error recorded) when it must stop.
bool checkDefine(GLContext* gc, uint32_t target, uint32_t expected, int32_t width, int32_t height,
                 uint32_t internalFormat, uint32_t format, uint32_t type) {
  uint32_t error = target != expected ? GL_INVALID_ENUM : 0;
  if (!error)
    error = __glCheckConvolutionFilterArgs(gc, target, width, height, internalFormat, format, type);
  if (error) {
    __glSetErrorOn(gc, error);
    return false;
  }
  return true;
}

}  // namespace

// ---- checks ----

uint32_t __glCheckImagingFormatType(const GLContext*, uint32_t format, uint32_t type) {
  if (!((format >= GL_RED && format <= GL_LUMINANCE_ALPHA) || format == GL_ABGR_EXT ||
        format == GL_BGR || format == GL_BGRA))
    return GL_INVALID_ENUM;
  switch (type) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: case GL_SHORT: case GL_UNSIGNED_SHORT:
    case GL_INT: case GL_UNSIGNED_INT: case GL_FLOAT:
      return 0;
    case GL_HALF_FLOAT:
      return extensionOn(kExtRowHalfFloatPixel) ? 0 : GL_INVALID_ENUM;
    case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_BYTE_2_3_3_REV:
    case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_5_6_5_REV:
      return format == GL_RGB || format == GL_BGR ? 0 : GL_INVALID_OPERATION;
    case GL_UNSIGNED_SHORT_4_4_4_4: case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_5_5_5_1: case GL_UNSIGNED_SHORT_1_5_5_5_REV:
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_10_10_10_2: case GL_UNSIGNED_INT_2_10_10_10_REV:
      return format == GL_RGBA || format == GL_BGRA || format == GL_ABGR_EXT
                 ? 0
                 : GL_INVALID_OPERATION;
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
      return extensionOn(kExtRowPackedFloat) && format == GL_RGB ? 0 : GL_INVALID_ENUM;
    case GL_UNSIGNED_INT_5_9_9_9_REV:
      if (!extensionOn(kExtRowSharedExponent)) return GL_INVALID_ENUM;
      return format == GL_RGB ? 0 : GL_INVALID_OPERATION;
    default:
      return GL_INVALID_ENUM;
  }
}

uint32_t __glCheckConvolutionFilterArgs(const GLContext* gc, uint32_t target, int32_t width,
                                        int32_t height, uint32_t internalFormat, uint32_t format,
                                        uint32_t type) {
  const GLLimits& l = gc->limits;
  switch (target) {
    case GL_CONVOLUTION_1D:
      if (width > l.maxConvolution1DWidth || width < 0) return GL_INVALID_VALUE;
      break;
    case GL_CONVOLUTION_2D:
      if (width > l.maxConvolution2DWidth || width < 0 || height > l.maxConvolution2DHeight ||
          height < 0)
        return GL_INVALID_VALUE;
      break;
    case GL_SEPARABLE_2D:
      if (width > l.maxSeparable2DWidth || width < 0 || height > l.maxSeparable2DHeight ||
          height < 0)
        return GL_INVALID_VALUE;
      break;
    default:
      return GL_INVALID_ENUM;
  }
  if (__glImagingBaseFormat(internalFormat) == 0) return GL_INVALID_ENUM;
  return __glCheckImagingFormatType(gc, format, type);
}

GLConvolutionFilter* __glConvolutionFilterOf(GLContext* gc, uint32_t target) {
  GLConvolutionFilter* filters = gc->pixel.imaging.convolution;
  switch (target) {
    case GL_CONVOLUTION_1D: return &filters[kGLConvolution1D];
    case GL_CONVOLUTION_2D: return &filters[kGLConvolution2D];
    case GL_SEPARABLE_2D: return &filters[kGLSeparable2D];
    default: return nullptr;
  }
}

// ---- storage ----

void __glStoreConvolutionFilter1D(GLContext* gc, uint32_t target, uint32_t internalFormat,
                                  int32_t width, uint32_t format, uint32_t type,
                                  const void* image) {
  storeFilter(gc, target, internalFormat, width, 1, format, type, image, nullptr);
  __glDeviceCall<kDevImagingHook103>(gc, target, internalFormat, width, format, type, image);
}

void __glStoreConvolutionFilter2D(GLContext* gc, uint32_t target, uint32_t internalFormat,
                                  int32_t width, int32_t height, uint32_t format, uint32_t type,
                                  const void* image) {
  storeFilter(gc, target, internalFormat, width, height, format, type, image, nullptr);
  __glDeviceCall<kDevImagingHook104>(gc, target, internalFormat, width, height, format, type,
                                     image);
}

void __glStoreSeparableFilter(GLContext* gc, uint32_t target, uint32_t internalFormat,
                              int32_t width, int32_t height, uint32_t format, uint32_t type,
                              const void* row, const void* column) {
  storeFilter(gc, target, internalFormat, width, height, format, type, row, column);
  __glDeviceCall<kDevImagingHook105>(gc, target, internalFormat, width, height, format, type, row,
                                     column);
}

void __glSetCopiedConvolutionFilter1D(GLContext* gc, uint32_t target, uint32_t internalFormat,
                                      int32_t x, int32_t y, int32_t width) {
  copyFilter(gc, target, internalFormat, x, y, width, 1);
  __glDeviceCall<kDevImagingHook106>(gc, target, internalFormat, x, y, width);
}

void __glSetCopiedConvolutionFilter2D(GLContext* gc, uint32_t target, uint32_t internalFormat,
                                      int32_t x, int32_t y, int32_t width, int32_t height) {
  copyFilter(gc, target, internalFormat, x, y, width, height);
  __glDeviceCall<kDevImagingHook107>(gc, target, internalFormat, x, y, width, height);
}

void __glReadConvolutionFilter(GLContext* gc, const GLConvolutionFilter* filter, uint32_t format,
                               uint32_t type, void* image) {
  if (!filter->image || filter->width <= 0 || filter->height <= 0) return;
  ClientImages client(gc, kBindingPack);
  readImage(gc, client, filter->image, filter->width, filter->height, filter->imageFormat, format,
            type, image);
}

void __glReadSeparableFilter(GLContext* gc, const GLConvolutionFilter* filter, uint32_t format,
                             uint32_t type, void* row, void* column) {
  if (!filter->image || filter->width <= 0 || filter->height <= 0) return;
  ClientImages client(gc, kBindingPack);
  readImage(gc, client, filter->image, filter->width, 1, filter->imageFormat, format, type, row);
  const float* columnStart =
      filter->image + int64_t(filter->width) * __glImagingComponents(filter->imageFormat);
  readImage(gc, client, columnStart, filter->height, 1, filter->imageFormat, format, type, column);
}

// ---- commands ----

void __glim_ConvolutionFilter1D(GLenum target, GLenum internalformat, GLsizei width,
                                GLenum format, GLenum type, const void* image) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (!checkDefine(gc, target, GL_CONVOLUTION_1D, width, 1, internalformat, format, type)) return;
  __glFlushHeldGeometry(gc);
  __glStoreConvolutionFilter1D(gc, target, internalformat, width, format, type, image);
  __glMarkPixelDirty(gc, kGLDirtyConvolution1D);
}

void __glim_ConvolutionFilter2D(GLenum target, GLenum internalformat, GLsizei width,
                                GLsizei height, GLenum format, GLenum type, const void* image) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (!checkDefine(gc, target, GL_CONVOLUTION_2D, width, height, internalformat, format, type))
    return;
  __glFlushHeldGeometry(gc);
  __glStoreConvolutionFilter2D(gc, target, internalformat, width, height, format, type, image);
  __glMarkPixelDirty(gc, kGLDirtyConvolution2D);
}

void __glim_SeparableFilter2D(GLenum target, GLenum internalformat, GLsizei width,
                              GLsizei height, GLenum format, GLenum type, const void* row,
                              const void* column) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (!checkDefine(gc, target, GL_SEPARABLE_2D, width, height, internalformat, format, type))
    return;
  __glFlushHeldGeometry(gc);
  __glStoreSeparableFilter(gc, target, internalformat, width, height, format, type, row, column);
  __glMarkPixelDirty(gc, kGLDirtySeparable2D);
}

void __glim_CopyConvolutionFilter1D(GLenum target, GLenum internalformat, GLint x, GLint y,
                                    GLsizei width) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc) || !readFramebufferReadable(gc)) return;
  if (!checkDefine(gc, target, GL_CONVOLUTION_1D, width, 1, internalformat, GL_RGBA, GL_FLOAT))
    return;
  __glFlushHeldGeometry(gc);
  __glSetCopiedConvolutionFilter1D(gc, target, internalformat, x, y, width);
  __glMarkPixelDirty(gc, kGLDirtyConvolution1D);
}

void __glim_CopyConvolutionFilter2D(GLenum target, GLenum internalformat, GLint x, GLint y,
                                    GLsizei width, GLsizei height) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc) || !readFramebufferReadable(gc)) return;
  if (!checkDefine(gc, target, GL_CONVOLUTION_2D, width, height, internalformat, GL_RGBA,
                   GL_FLOAT))
    return;
  __glFlushHeldGeometry(gc);
  __glSetCopiedConvolutionFilter2D(gc, target, internalformat, x, y, width, height);
  __glMarkPixelDirty(gc, kGLDirtyConvolution2D);
}

void __glim_GetConvolutionFilter(GLenum target, GLenum format, GLenum type, void* image) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  uint32_t error = target == GL_CONVOLUTION_1D || target == GL_CONVOLUTION_2D ? 0 : GL_INVALID_ENUM;
  if (!error) error = __glCheckConvolutionFilterArgs(gc, target, 0, 0, GL_RGBA, format, type);
  if (error) {
    __glSetErrorOn(gc, error);
    return;
  }
  __glReadConvolutionFilter(gc, __glConvolutionFilterOf(gc, target), format, type, image);
}

void __glim_GetSeparableFilter(GLenum target, GLenum format, GLenum type, void* row, void* column,
                               void*) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  uint32_t error = target == GL_SEPARABLE_2D ? 0 : GL_INVALID_ENUM;
  if (!error) error = __glCheckConvolutionFilterArgs(gc, target, 0, 0, GL_RGBA, format, type);
  if (error) {
    __glSetErrorOn(gc, error);
    return;
  }
  __glReadSeparableFilter(gc, __glConvolutionFilterOf(gc, target), format, type, row, column);
}

void __glim_ConvolutionParameteriv(GLenum target, GLenum pname, const GLint* params) {
  setParameters(target, pname, params);
}

void __glim_ConvolutionParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  setParameters(target, pname, params);
}

void __glim_ConvolutionParameteri(GLenum target, GLenum pname, GLint param) {
  if (pname != GL_CONVOLUTION_BORDER_MODE) {
    if (GLContext* gc = __glCurrentContext()) __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  setParameters(target, pname, &param);
}

void __glim_ConvolutionParameterf(GLenum target, GLenum pname, GLfloat param) {
  if (pname != GL_CONVOLUTION_BORDER_MODE) {
    if (GLContext* gc = __glCurrentContext()) __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  setParameters(target, pname, &param);
}

void __glim_GetConvolutionParameteriv(GLenum target, GLenum pname, GLint* params) {
  getParameters(target, pname, params);
}

void __glim_GetConvolutionParameterfv(GLenum target, GLenum pname, GLfloat* params) {
  getParameters(target, pname, params);
}
