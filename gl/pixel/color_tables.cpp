// Colour tables of the imaging subset: the record lookup, the argument
// checks, the storage of the six records, the commands that define, update,
// copy and read a table and set or query its parameters, and the lookup
// stages of the pixel pipeline.
#include "pixel/color_tables.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/core_state.h"
#include "gl/dirty.h"
#include "gl/draw.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "gl/nametable.h"
#include "gl_gen/entries.h"
#include "pixel/imaging_records.h"
#include "pixel/pixel_commands.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"
#include "pixel/pixel_sizes.h"
#include "pixel/stage_builder.h"
#include "pixel/stage_select.h"
#include "pixel_format_rules.h"
#include "span_util.h"

namespace {

namespace rules = pixel_format_rules;

// Desktop extension-table rows of the float pixel and format extensions.
constexpr uint32_t kExtRowHalfFloatPixel = 37;
constexpr uint32_t kExtRowTextureFloat = 38;

// The most bytes of entries a table holds.
constexpr int64_t kTableBytes = 131072;

// What each command tells the device for the three tables, and the dirty
// bit of each table.
enum class Command { Define, Update, Copy, CopyUpdate };
constexpr uint32_t kNotifySlots[4][3] = {
    {50, 52, 53},  // glColorTable
    {54, 56, 57},  // glColorSubTable
    {58, 60, 61},  // glCopyColorTable
    {62, 64, 65},  // glCopyColorSubTable
};
constexpr uint32_t kDirtyBits[3] = {kGLDirtyColorTable, kGLDirtyPostConvolutionColorTable,
                                    kGLDirtyPostColorMatrixColorTable};

int32_t tableIndex(const GLContext* gc, const GLColorTable* table) {
  return int32_t(table - gc->pixel.imaging.colorTables);
}

// After the work: the device notification and the table's dirty bit.
void notifyAndMark(GLContext* gc, const GLColorTable* table, Command command) {
  const int32_t i = tableIndex(gc, table);
  if (i < 0 || i >= kGLColorTableProxyFirst) return;
  __glDeviceNotify(gc, kNotifySlots[int(command)][i]);
  __glMarkPixelDirty(gc, kDirtyBits[i]);
}

// ---- argument rules ----

bool tableTarget(uint32_t target) {
  return target >= GL_COLOR_TABLE && target <= GL_PROXY_POST_COLOR_MATRIX_COLOR_TABLE;
}

// The floating-point internal formats GL_RGBA32F_ARB .. GL_LUMINANCE_ALPHA16F_ARB.
bool floatInternalFormat(uint32_t f) { return f >= GL_RGBA32F_ARB && f <= GL_LUMINANCE_ALPHA16F_ARB; }

// The client formats the imaging commands take.
bool imagingFormat(uint32_t format) {
  return (format >= GL_RED && format <= GL_LUMINANCE_ALPHA) || format == GL_ABGR_EXT ||
         format == GL_BGR || format == GL_BGRA;
}

uint32_t typeError(uint32_t format, uint32_t type) {
  if (type >= GL_BYTE && type <= GL_FLOAT) return 0;
  switch (type) {
    case GL_HALF_FLOAT:
      return rules::extensionOn(kExtRowHalfFloatPixel) ? 0 : GL_INVALID_ENUM;
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
      return rules::extensionOn(rules::kExtRowPackedFloat) && format == GL_RGB ? 0
                                                                               : GL_INVALID_ENUM;
    case GL_UNSIGNED_INT_5_9_9_9_REV:
      if (!rules::extensionOn(rules::kExtRowSharedExponent)) return GL_INVALID_ENUM;
      return format == GL_RGB ? 0 : GL_INVALID_OPERATION;
    default:
      return GL_INVALID_ENUM;
  }
}

uint32_t formatTypeError(uint32_t format, uint32_t type) {
  return imagingFormat(format) ? typeError(format, type) : GL_INVALID_ENUM;
}

// ---- storage ----

// The six component sizes of a base format, in field order (red, green,
// blue, alpha, luminance, intensity).
void componentSizes(uint32_t base, int32_t sizes[6]) {
  const bool r = base == GL_RGB || base == GL_RGBA;
  sizes[0] = sizes[1] = sizes[2] = r ? 8 : 0;
  sizes[3] = base == GL_ALPHA || base == GL_RGBA || base == GL_LUMINANCE_ALPHA ? 8 : 0;
  sizes[4] = base == GL_LUMINANCE || base == GL_LUMINANCE_ALPHA ? 8 : 0;
  sizes[5] = base == GL_INTENSITY ? 8 : 0;
}

void writeSizes(GLColorTable* t, const int32_t sizes[6]) {
  t->redSize = sizes[0];
  t->greenSize = sizes[1];
  t->blueSize = sizes[2];
  t->alphaSize = sizes[3];
  t->luminanceSize = sizes[4];
  t->intensitySize = sizes[5];
}

// Components of an entry of a defined table (0 for a record that is not).
int32_t entryComponents(const GLColorTable* t) { return __glImagingComponents(t->imageFormat); }

// ---- framebuffer reads of the copy commands ----

bool readFramebufferBound(const GLContext* gc) {
  return gc->readFramebuffer && gc->readFramebuffer->name != 0;
}

// The read-framebuffer test of the copy commands: false (the error
// recorded) when a bound framebuffer object cannot be read from.
bool readFramebufferUsable(GLContext* gc) {
  if (!readFramebufferBound(gc)) return true;
  if (!__glDeviceCall<kDevCheckReadFramebuffer>(gc, gc->readFramebuffer) ||
      gc->readFramebuffer->samples > 0) {
    __glSetErrorOn(gc, GL_INVALID_FRAMEBUFFER_OPERATION);
    return false;
  }
  return true;
}

// Held geometry drawn, deferred current values applied and state validated
// before the framebuffer is read; false when validation says not to read.
bool prepareFramebufferRead(GLContext* gc) {
  if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
  __glValidateAndEmit(gc);
  return !(gc->draw.drawBlockFlags & kGLDrawBlockFramebufferIncomplete);
}

// Reads count pixels of the framebuffer row at (x, y) into the entries from
// start on, as the colour values are read back, converted to the table's
// format. Pixels outside the readable buffer leave their entries as they
// were. The pixel-transfer and imaging operations do not apply, as for a
// table given from client memory.
void readFramebufferSpan(GLContext* gc, GLColorTable* t, int32_t start, int32_t x, int32_t y,
                         int32_t count) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  if (!pipe || !t->image || count <= 0) return;
  __glPrepareReadBuffer(gc);
  __glPixelResetPipeline(pipe);
  __glPixelSetupFramebufferSource(gc, pipe, x, y, count, 1, GL_RGBA);
  if (!__glPixelSetupInternalSubDest(gc, pipe, start, 0, t->imageFormat, GL_FLOAT, t->image))
    return;
  if (!__glClipReadRect(gc, pipe)) return;
  // The clip moved the destination's first pixel.
  if (!__glPixelInitDest(gc, pipe)) return;
  // Without the transfer: a copy never looks itself up or ends in a sink.
  __glPixelRunCopyImage(gc, pipe, 0);
}

// ---- client images in pixel buffer objects ----

// Buffer binding points of the pixel pack and unpack buffers.
constexpr int kBindingPack = 2;
constexpr int kBindingUnpack = 3;

// The client image of a command: with a pixel buffer bound to the side's
// point the pointer is an offset into the buffer, which must hold the whole
// image; the buffer is mapped for the transfer and unmapped afterwards.
class ClientImage {
 public:
  ClientImage(GLContext* gc, bool pack) : gc_(gc), pack_(pack) {}
  ~ClientImage() {
    if (buffer_) __glDeviceCall<kDevUnmapBufferObject>(gc_, buffer_);
  }
  ClientImage(const ClientImage&) = delete;
  ClientImage& operator=(const ClientImage&) = delete;

  // The address of a width x 1 image at pointer; null when there is nothing
  // to move (the error recorded if one applies).
  uint8_t* acquire(int32_t width, uint32_t format, uint32_t type, const void* pointer) {
    const uint32_t name = gc_->objects.bufferBindings[pack_ ? kBindingPack : kBindingUnpack].name;
    if (name == 0) return static_cast<uint8_t*>(const_cast<void*>(pointer));
    GLBufferObject* buffer = lookup(name);
    if (!buffer) return nullptr;
    const int64_t extent = imageExtent(width, format, type);
    const uintptr_t offset = reinterpret_cast<uintptr_t>(pointer);
    if (extent < 0 || offset > buffer->size || uint64_t(extent) > buffer->size - offset) {
      __glSetErrorOn(gc_, GL_INVALID_OPERATION);
      return nullptr;
    }
    void* base = __glDeviceCall<kDevMapBufferObject>(gc_, buffer);
    if (!base) {
      __glSetErrorOn(gc_, GL_OUT_OF_MEMORY);
      return nullptr;
    }
    buffer_ = buffer;
    return static_cast<uint8_t*>(base) + offset;
  }

 private:
  GLBufferObject* lookup(uint32_t name) {
    GLNameTable* table = gc_->objects.bufferNames;
    if (!table) return nullptr;
    GLNameTableGuard guard(table);
    return static_cast<GLBufferObject*>(__glLookupObject(gc_, table, name));
  }
  // Bytes from the image's start to the end of its last byte under the
  // side's pixel-store state; -1 when the layout does not fit.
  int64_t imageExtent(int32_t width, uint32_t format, uint32_t type) {
    GLPixelPipeline* pipe = gc_->pixelPipeline;
    if (!pipe) return -1;
    __glPixelResetPipeline(pipe);
    if (pack_) {
      pipe->width = width;
      pipe->height = pipe->depth = 1;
      return __glPixelSetupClientDest(gc_, pipe, format, type, nullptr) ? pipe->dest.extent : -1;
    }
    return __glPixelSetupClientSource(gc_, pipe, width, 1, 1, format, type, nullptr)
               ? pipe->source.extent
               : -1;
  }

  GLContext* gc_;
  bool pack_;
  GLBufferObject* buffer_ = nullptr;
};

// ---- the store, read-back and copy steps ----

// The table of a command that writes entries: a proxy target is refused
// with GL_INVALID_ENUM (an unknown one records it in the lookup).
GLColorTable* tableWithEntries(GLContext* gc, uint32_t target) {
  int32_t proxy = 1;
  GLColorTable* t = __glLookupColorTable(gc, target, &proxy);
  if (t && proxy) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return nullptr;
  }
  return t;
}

void storeColorTable(GLContext* gc, uint32_t target, uint32_t internalFormat, int32_t width,
                     uint32_t format, uint32_t type, const void* data) {
  int32_t proxy = 1;
  GLColorTable* t = __glLookupColorTable(gc, target, &proxy);
  if (!t) return;
  // Only a table that gets storage reads its entries; a bad buffer offset
  // changes nothing.
  ClientImage image(gc, false);
  const uint8_t* source = nullptr;
  const int64_t bytes = int64_t(__glImagingComponents(__glImagingBaseFormat(internalFormat))) * width * 4;
  if (!proxy && bytes > 0 && bytes <= kTableBytes) {
    source = image.acquire(width, format, type, data);
    if (!source && gc->objects.bufferBindings[kBindingUnpack].name != 0) return;
  }
  if (!__glSetColorTableStorage(gc, t, proxy, internalFormat, width) || proxy || width == 0)
    return;
  GLPixelPipeline* pipe = gc->pixelPipeline;
  if (pipe && source && t->image) {
    __glPixelResetPipeline(pipe);
    if (__glPixelSetupClientSource(gc, pipe, width, 1, 1, format, type, source) &&
        __glPixelSetupInternalDest(gc, pipe, t->imageFormat, t->storageType, t->image))
      __glPixelRunTexImage(gc, pipe, 0);
  }
  notifyAndMark(gc, t, Command::Define);
}

void storeColorSubTable(GLContext* gc, uint32_t target, int32_t start, int32_t count,
                        uint32_t format, uint32_t type, const void* data) {
  GLColorTable* t = tableWithEntries(gc, target);
  if (!t) return;
  if (int64_t(start) + count > t->width) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  ClientImage image(gc, false);
  const uint8_t* source = nullptr;
  if (count > 0) {
    source = image.acquire(count, format, type, data);
    if (!source && gc->objects.bufferBindings[kBindingUnpack].name != 0) return;
  }
  GLPixelPipeline* pipe = gc->pixelPipeline;
  if (pipe && source && t->image) {
    __glPixelResetPipeline(pipe);
    if (__glPixelSetupClientSource(gc, pipe, count, 1, 1, format, type, source) &&
        __glPixelSetupInternalSubDest(gc, pipe, start, 0, t->imageFormat, t->storageType,
                                      t->image))
      __glPixelRunTexImage(gc, pipe, 0);
  }
  notifyAndMark(gc, t, Command::Update);
}

void setCopiedColorTable(GLContext* gc, uint32_t target, uint32_t internalFormat, int32_t x,
                         int32_t y, int32_t width) {
  GLColorTable* t = tableWithEntries(gc, target);
  if (!t) return;
  if (!__glSetColorTableStorage(gc, t, 0, internalFormat, width) || width == 0) return;
  readFramebufferSpan(gc, t, 0, x, y, width);
  notifyAndMark(gc, t, Command::Copy);
}

void copyColorSubTable(GLContext* gc, uint32_t target, int32_t start, int32_t x, int32_t y,
                       int32_t count) {
  GLColorTable* t = tableWithEntries(gc, target);
  if (!t) return;
  // The span read goes into the entries: it must lie inside the table.
  if (int64_t(start) + count > t->width) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  readFramebufferSpan(gc, t, start, x, y, count);
  notifyAndMark(gc, t, Command::CopyUpdate);
}

void readColorTable(GLContext* gc, uint32_t target, uint32_t format, uint32_t type, void* data) {
  GLColorTable* t = tableWithEntries(gc, target);
  if (!t) return;
  GLPixelPipeline* pipe = gc->pixelPipeline;
  if (!pipe || !t->image || t->width <= 0) return;
  ClientImage image(gc, true);
  data = image.acquire(t->width, format, type, data);
  if (!data) return;
  __glPixelResetPipeline(pipe);
  if (!__glPixelSetupInternalSource(gc, pipe, t->width, 1, 1, t->lookupFormat, t->storageType,
                                    t->image) ||
      !__glPixelSetupClientDest(gc, pipe, format, type, data))
    return;
  pipe->clampAllowed = 0;
  __glPixelRunTexImage(gc, pipe, 0);
}

// ---- parameters ----

// A float truncated toward zero, held to the int32 range (NaN gives 0).
int32_t truncateToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

// The table of a parameter command: null (the error recorded) for a bad
// target, and for a proxy when proxies are refused.
GLColorTable* parameterTable(GLContext* gc, uint32_t target, bool proxyRefused,
                             int32_t* proxy) {
  GLColorTable* t = __glLookupColorTable(gc, target, proxy);
  if (t && *proxy && proxyRefused) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return nullptr;
  }
  return t;
}

template <typename T>
void setParameter(GLenum target, GLenum pname, const T* params) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (!params) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  int32_t proxy = 1;
  GLColorTable* t = parameterTable(gc, target, true, &proxy);
  if (!t) return;
  __glFlushHeldGeometry(gc);
  float* values = pname == GL_COLOR_TABLE_SCALE ? t->scale
                  : pname == GL_COLOR_TABLE_BIAS ? t->bias
                                                 : nullptr;
  if (!values) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  for (int c = 0; c < 4; ++c) values[c] = float(params[c]);
}

template <typename T>
void getParameter(GLenum target, GLenum pname, T* params) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (!params) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  int32_t proxy = 1;
  const GLColorTable* t = parameterTable(gc, target, false, &proxy);
  if (!t) return;
  auto fromFloats = [&](const float* v) {
    if (proxy) {
      __glSetErrorOn(gc, GL_INVALID_ENUM);
      return;
    }
    for (int c = 0; c < 4; ++c) {
      if constexpr (std::is_floating_point_v<T>)
        params[c] = v[c];
      else
        params[c] = truncateToInt(v[c]);
    }
  };
  switch (pname) {
    case GL_COLOR_TABLE_SCALE: fromFloats(t->scale); return;
    case GL_COLOR_TABLE_BIAS: fromFloats(t->bias); return;
    case GL_COLOR_TABLE_FORMAT: params[0] = T(t->internalFormat); return;
    case GL_COLOR_TABLE_WIDTH: params[0] = T(t->width); return;
    case GL_COLOR_TABLE_RED_SIZE: params[0] = T(t->redSize); return;
    case GL_COLOR_TABLE_GREEN_SIZE: params[0] = T(t->greenSize); return;
    case GL_COLOR_TABLE_BLUE_SIZE: params[0] = T(t->blueSize); return;
    case GL_COLOR_TABLE_ALPHA_SIZE: params[0] = T(t->alphaSize); return;
    case GL_COLOR_TABLE_LUMINANCE_SIZE: params[0] = T(t->luminanceSize); return;
    case GL_COLOR_TABLE_INTENSITY_SIZE: params[0] = T(t->intensitySize); return;
    default: __glSetErrorOn(gc, GL_INVALID_ENUM); return;
  }
}

// ---- lookup ----

// The entry a component selects in a table of `last` + 1 entries: the
// component scaled to the last index, plus one half, truncated, then held to
// the table (values no integer holds count as below 0).
int32_t entryIndex(float c, int32_t last) {
  const float v = c * float(last) + 0.5f;
  if (!(v >= 0.0f) || !(v < 2147483648.0f)) return v >= 2147483648.0f ? last : 0;
  const int32_t i = int32_t(v);
  return i > last ? last : i;
}

void lookupStage(GLContext* gc, GLPixelPipeline* pipe, int32_t index, const void* in, void* out) {
  const GLColorTable* t = &gc->pixel.imaging.colorTables[index];
  if (__glColorTableUsable(t)) {
    __glColorTableLookup(gc, pipe, t, in, out);
    return;
  }
  // A table without entries passes the pixels on.
  if (in != out) std::memmove(out, in, size_t(pixelstage::spanCount(pipe)) * 16);
}

}  // namespace

// ---- record lookup and checks ----

GLColorTable* __glLookupColorTable(GLContext* gc, uint32_t target, int32_t* proxy) {
  if (!tableTarget(target)) {
    *proxy = 1;
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return nullptr;
  }
  const int32_t i = int32_t(target - GL_COLOR_TABLE);
  *proxy = i >= kGLColorTableProxyFirst;
  return &gc->pixel.imaging.colorTables[i];
}

uint32_t __glCheckColorTableArgs(GLContext*, uint32_t target, uint32_t internalFormat,
                                 int32_t width, uint32_t format, uint32_t type) {
  switch (target) {
    case GL_TEXTURE_1D:
    case GL_TEXTURE_2D:
    case GL_PROXY_TEXTURE_1D:
    case GL_PROXY_TEXTURE_2D:
    case GL_SHARED_TEXTURE_PALETTE_EXT:
      break;
    default:
      if (!tableTarget(target)) return GL_INVALID_ENUM;
  }
  const uint32_t base = __glImagingBaseFormat(internalFormat);
  if (base == 0) {
    if (floatInternalFormat(internalFormat) && rules::extensionOn(kExtRowTextureFloat)) return 0;
    return GL_INVALID_ENUM;
  }
  if (width < 0 || (width & (width - 1)) != 0) return GL_INVALID_VALUE;
  const uint32_t element = uint32_t(__glPixelTypeSize(type)) * uint32_t(__glPixelComponents(base, type));
  if (element == 0) return GL_INVALID_ENUM;
  if (uint32_t(width) > uint32_t(kTableBytes) / element) return GL_TABLE_TOO_LARGE;
  return formatTypeError(format, type);
}

uint32_t __glCheckColorSubTableArgs(GLContext*, uint32_t target, int32_t start, int32_t count,
                                    uint32_t format, uint32_t type) {
  if (target < GL_COLOR_TABLE || target > GL_POST_COLOR_MATRIX_COLOR_TABLE) return GL_INVALID_ENUM;
  if (start < 0 || count < 0) return GL_INVALID_VALUE;
  return formatTypeError(format, type);
}

int32_t __glSetColorTableStorage(GLContext* gc, GLColorTable* t, int32_t proxy,
                                 uint32_t internalFormat, int32_t width) {
  const uint32_t base = __glImagingBaseFormat(internalFormat);
  if (base == 0 || width < 0) {
    __glSetErrorOn(gc, base == 0 ? GL_INVALID_ENUM : GL_INVALID_VALUE);
    return 0;
  }
  const int64_t bytes = int64_t(__glPixelComponents(base, GL_FLOAT)) * width * 4;
  if (bytes > kTableBytes) {
    t->internalFormat = 0;
    t->width = 0;
    t->storageType = t->imageFormat = t->lookupFormat = 0;
    const int32_t none[6] = {};
    writeSizes(t, none);
    if (!proxy) __glSetErrorOn(gc, GL_TABLE_TOO_LARGE);
    return 0;
  }
  if (!proxy) {
    // The new entries exist before the old ones go: a failed allocation
    // leaves the table as it was.
    float* image = nullptr;
    if (bytes > 0) {
      image = gc->imports.calloc ? static_cast<float*>(gc->imports.calloc(gc, 1, size_t(bytes)))
                                 : nullptr;
      if (!image) {
        __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
        return 0;
      }
    }
    if (t->image && gc->imports.free) gc->imports.free(gc, t->image);
    t->image = image;
  }
  int32_t sizes[6];
  componentSizes(base, sizes);
  t->width = width;
  t->imageFormat = t->lookupFormat = base;
  t->storageType = GL_FLOAT;
  writeSizes(t, sizes);
  t->internalFormat = internalFormat;
  return 1;
}

int32_t __glColorTableUsable(const GLColorTable* t) {
  return t && t->width > 0 && t->image && entryComponents(t) > 0;
}

// ---- lookup and stages ----

void __glColorTableLookup(GLContext*, GLPixelPipeline* pipe, const GLColorTable* t,
                          const void* in, void* out) {
  const int32_t n = pixelstage::spanCount(pipe);
  const int32_t last = t->width - 1;
  const int32_t k = entryComponents(t);
  const float* e = t->image;
  const float* src = static_cast<const float*>(in);
  float* dst = static_cast<float*>(out);
  for (int32_t i = 0; i < n; ++i) {
    float p[4];
    std::memcpy(p, src + 4 * size_t(i), sizeof p);
    auto at = [&](float c, int column) { return e[size_t(entryIndex(c, last)) * k + column]; };
    switch (t->lookupFormat) {
      case GL_ALPHA:
        p[3] = at(p[3], 0);
        break;
      case GL_RGB:
        for (int c = 0; c < 3; ++c) p[c] = at(p[c], c);
        break;
      case GL_RGBA:
        for (int c = 0; c < 4; ++c) p[c] = at(p[c], c);
        break;
      case GL_LUMINANCE:
        for (int c = 0; c < 3; ++c) p[c] = at(p[c], 0);
        break;
      case GL_LUMINANCE_ALPHA:
        for (int c = 0; c < 3; ++c) p[c] = at(p[c], 0);
        p[3] = at(p[3], 1);
        break;
      case GL_INTENSITY:
        for (int c = 0; c < 4; ++c) p[c] = at(p[c], 0);
        break;
      default:
        break;
    }
    std::memcpy(dst + 4 * size_t(i), p, sizeof p);
  }
}

void __glStageColorTable(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out) {
  lookupStage(gc, pipe, 0, in, out);
}

void __glStagePostConvolutionColorTable(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                        void* out) {
  lookupStage(gc, pipe, 1, in, out);
}

void __glStagePostColorMatrixColorTable(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                        void* out) {
  lookupStage(gc, pipe, 2, in, out);
}

void __glAddColorTableStage(GLContext* gc, GLPixelPipeline* pipe) {
  if ((gc->pixel.transferSummary.imagingWord & kGLImagingColorTable) &&
      __glColorTableUsable(&gc->pixel.imaging.colorTables[0]))
    __glPixelAppendStage(pipe, __glStageColorTable);
}

// ---- commands ----

void __glim_ColorTable(GLenum target, GLenum internalformat, GLsizei width, GLenum format,
                       GLenum type, const void* table) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (const uint32_t e = __glCheckColorTableArgs(gc, target, internalformat, width, format, type)) {
    __glSetErrorOn(gc, e);
    return;
  }
  __glFlushHeldGeometry(gc);
  storeColorTable(gc, target, internalformat, width, format, type, table);
}

void __glim_ColorSubTable(GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type,
                          const void* data) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (const uint32_t e = __glCheckColorSubTableArgs(gc, target, start, count, format, type)) {
    __glSetErrorOn(gc, e);
    return;
  }
  __glFlushHeldGeometry(gc);
  storeColorSubTable(gc, target, start, count, format, type, data);
}

void __glim_CopyColorTable(GLenum target, GLenum internalformat, GLint x, GLint y, GLsizei width) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (!readFramebufferUsable(gc)) return;
  if (const uint32_t e =
          __glCheckColorTableArgs(gc, target, internalformat, width, GL_RGBA, GL_FLOAT)) {
    __glSetErrorOn(gc, e);
    return;
  }
  __glFlushHeldGeometry(gc);
  if (!prepareFramebufferRead(gc)) return;
  setCopiedColorTable(gc, target, internalformat, x, y, width);
}

void __glim_CopyColorSubTable(GLenum target, GLsizei start, GLint x, GLint y, GLsizei width) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (!readFramebufferUsable(gc)) return;
  if (const uint32_t e = __glCheckColorSubTableArgs(gc, target, start, width, GL_RGBA, GL_FLOAT)) {
    __glSetErrorOn(gc, e);
    return;
  }
  __glFlushHeldGeometry(gc);
  if (!prepareFramebufferRead(gc)) return;
  copyColorSubTable(gc, target, start, x, y, width);
}

void __glim_GetColorTable(GLenum target, GLenum format, GLenum type, void* table) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (const uint32_t e = __glCheckColorTableArgs(gc, target, GL_RGB, 0, format, type)) {
    __glSetErrorOn(gc, e);
    return;
  }
  readColorTable(gc, target, format, type, table);
}

void __glim_ColorTableParameteriv(GLenum target, GLenum pname, const GLint* params) {
  setParameter(target, pname, params);
}

void __glim_ColorTableParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  setParameter(target, pname, params);
}

void __glim_GetColorTableParameteriv(GLenum target, GLenum pname, GLint* params) {
  getParameter(target, pname, params);
}

void __glim_GetColorTableParameterfv(GLenum target, GLenum pname, GLfloat* params) {
  getParameter(target, pname, params);
}
