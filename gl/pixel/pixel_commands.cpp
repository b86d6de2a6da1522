// glDrawPixels, glReadPixels (desktop, ES 1, ES 2 and glReadnPixels),
// glCopyPixels, glBitmap and glAccum: argument checks, the shared prologue
// (flush, deferred current values, validation), the device's choice of the
// hardware or software function set around the work, the pack and unpack
// buffer steps with their bounds checks, and the CPU conversion of a GPU
// read. Also the read-buffer preparation and the window-to-NDC conversions
// the device layer's glBitmap uses.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/core_state.h"
#include "gl/draw.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "gl/framebuffers.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/vertex_state.h"
#include "gl_gen/entries.h"
#include "pixel/pixel_commands.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"
#include "pixel/pixel_sizes.h"
#include "pixel/stage_builder.h"
#include "pixel/transfer_summary.h"
#include "pixel_format_rules.h"

namespace {

namespace rules = pixel_format_rules;

// Operation kinds of device slots 26 and 27.
constexpr uint32_t kPixelDraw = 1;
constexpr uint32_t kPixelRead = 2;
constexpr uint32_t kPixelCopy = 3;
constexpr uint32_t kPixelBitmap = 4;

// Buffer binding points of the pixel pack and unpack buffers.
constexpr int kBindingPack = 2;
constexpr int kBindingUnpack = 3;

bool drawFramebufferBound(const GLContext* gc) {
  return gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
}
bool readFramebufferBound(const GLContext* gc) {
  return gc->readFramebuffer && gc->readFramebuffer->name != 0;
}

bool empty(const GLDrawable* d) { return !d || int64_t(d->width) * d->height == 0; }

// The bound read framebuffer's read buffer holds integer colour; the
// window's buffers never do.
bool integerReadBuffer(GLContext* gc) {
  GLFramebufferObject* fb = gc->readFramebuffer;
  if (!readFramebufferBound(gc) || fb->readBuffer < GL_COLOR_ATTACHMENT0 ||
      fb->readBuffer > GL_COLOR_ATTACHMENT7)
    return false;
  uint32_t format = 0;
  return __glGetAttachmentFormat(gc, fb, fb->readBuffer - GL_COLOR_ATTACHMENT0, &format) &&
         __glIsIntegerFormat(format);
}

// The draw buffer has no pixels: checked for the window-system framebuffer;
// a framebuffer object's size is the device's to judge.
bool drawBufferEmpty(const GLContext* gc) {
  return !drawFramebufferBound(gc) && empty(gc->drawDrawable);
}
bool readBufferEmpty(const GLContext* gc) {
  return !readFramebufferBound(gc) && empty(gc->readDrawable);
}

// The readable size: the read drawable's; unbounded for a framebuffer
// object, whose size the device clips to.
void readBufferSize(const GLContext* gc, int64_t* width, int64_t* height) {
  if (readFramebufferBound(gc)) {
    *width = *height = INT32_MAX;
    return;
  }
  const GLDrawable* d = gc->readDrawable;
  *width = d ? d->width : 0;
  *height = d ? d->height : 0;
}

// Depth and stencil buffers of the window-system framebuffer come from the
// visual; a framebuffer object's attachments are checked by the device.
bool hasDepth(const GLContext* gc, bool framebufferObject) {
  return framebufferObject || gc->config.depthBits > 0;
}
bool hasStencil(const GLContext* gc, bool framebufferObject) {
  return framebufferObject || gc->config.stencilBits > 0;
}

bool rasterPosUsable(const GLContext* gc) {
  return gc->state.raster.positionValid && !gc->state.enables.rasterizerDiscard;
}

uint32_t stencilWriteMask(const GLContext* gc) {
  return gc->state.stencil.stencilEffective[0].writeMask;
}

// Draws held geometry and applies the deferred current values and masks.
void flush(GLContext* gc) {
  __glFlushHeldGeometry(gc);
  if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
}

// Validates state; false when the operation must not draw or read.
bool validate(GLContext* gc) {
  __glValidateAndEmit(gc);
  return !(gc->draw.drawBlockFlags & kGLDrawBlockFramebufferIncomplete);
}

bool hardwareSetCurrent(const GLContext* gc) {
  return !gc->deviceFunctions || gc->deviceFunctions == gc->deviceTable.slots;
}

void useSoftwareSet(GLContext* gc) { gc->deviceFunctions = gc->swDeviceFunctions.slots; }

void markFrontRead(GLContext* gc) {
  if (gc->state.colorBuffer.readBuffer == GL_FRONT_LEFT) gc->frontBufferRead = 1;
}

GLBufferObject* lookupBuffer(GLContext* gc, uint32_t name) {
  GLNameTable* table = gc->objects.bufferNames;
  if (!table) return nullptr;
  GLNameTableGuard guard(table);
  return static_cast<GLBufferObject*>(__glLookupObject(gc, table, name));
}

// Bytes from the start of a client image to the end of its last byte under
// the pack (or unpack) pixel-store state; -1 when the layout does not fit.
// Uses the context's pipeline, which the caller resets before its own use.
int64_t clientExtent(GLContext* gc, bool pack, int32_t width, int32_t height, uint32_t format,
                     uint32_t type) {
  return __glPixelClientExtent(gc, pack, width, height, 1, format, type, false);
}

// Whether the bytes of an image at `offset` lie inside the buffer.
bool fitsInBuffer(const GLBufferObject* buffer, uintptr_t offset, int64_t extent) {
  return __glPixelRangeInBuffer(buffer->size, offset, extent);
}

// ---- read rules ----

// The type of a depth or stencil read: the plain scalar types (stencil also
// GL_BITMAP); any packed type is GL_INVALID_OPERATION.
uint32_t depthStencilReadTypeError(uint32_t format, uint32_t type) {
  if ((type >= GL_BYTE && type <= GL_FLOAT) || type == GL_HALF_FLOAT) return 0;
  if (type == GL_BITMAP) return format == GL_STENCIL_INDEX ? 0 : GL_INVALID_ENUM;
  return rules::findRule(rules::kPlainTypeRules, rules::kPlainTypeRuleCount, type)
             ? GL_INVALID_OPERATION
             : GL_INVALID_ENUM;
}

uint32_t colorReadTypeError(uint32_t format, uint32_t type) {
  if (type == GL_BITMAP) return GL_INVALID_OPERATION;
  if (type == GL_UNSIGNED_INT_10F_11F_11F_REV && format != GL_RGB) return GL_INVALID_OPERATION;
  return rules::plainTypeError(format, type);
}

uint32_t readFormatTypeError(GLContext* gc, uint32_t format, uint32_t type) {
  const bool fbo = readFramebufferBound(gc);
  switch (format) {
    case GL_COLOR_INDEX:
      return GL_INVALID_OPERATION;
    case GL_DEPTH_COMPONENT:
      return hasDepth(gc, fbo) ? depthStencilReadTypeError(format, type) : GL_INVALID_OPERATION;
    case GL_STENCIL_INDEX:
      return hasStencil(gc, fbo) ? depthStencilReadTypeError(format, type) : GL_INVALID_OPERATION;
    case GL_DEPTH_STENCIL:
      if (!hasDepth(gc, fbo) || !hasStencil(gc, fbo)) return GL_INVALID_OPERATION;
      if (!rules::extensionOn(rules::kExtRowPackedDepthStencil) &&
          !rules::extensionOn(rules::kExtRowDepthBufferFloat))
        return GL_INVALID_ENUM;
      return type == GL_UNSIGNED_INT_24_8 || type == GL_FLOAT_32_UNSIGNED_INT_24_8_REV
                 ? 0
                 : GL_INVALID_ENUM;
    case GL_ABGR_EXT:
      return rules::extensionOn(rules::kExtRowAbgr) ? colorReadTypeError(format, type)
                                                    : GL_INVALID_ENUM;
    default:
      break;
  }
  if (rules::isIntegerFormatEnum(format)) {
    if (!rules::extensionOn(rules::kExtRowTextureInteger) || type == GL_FLOAT ||
        type == GL_HALF_FLOAT)
      return GL_INVALID_ENUM;
    if (const uint32_t error = colorReadTypeError(format, type)) return error;
    // Integer data comes only from an integer read buffer.
    return integerReadBuffer(gc) ? 0 : GL_INVALID_OPERATION;
  }
  if (rules::isPlainColorFormat(format)) return colorReadTypeError(format, type);
  return GL_INVALID_ENUM;
}

// ---- glReadPixels ----

// Whether a GPU read left its pixels in a mapped surface of the pipeline.
bool staged(const GLPixelPipeline* pipe) {
  return pipe->sourceSurface || (pipe->readBack[0].valid && pipe->readBack[0].memory);
}

// The part of a read's rectangle that a GPU read staged.
struct StagedRect {
  int32_t x, y, width, height;
};
// Whether it is a non-empty part of the rectangle asked for, so that its
// pixels land inside the client's image.
bool insideRequest(const StagedRect& r, int32_t x, int32_t y, int32_t w, int32_t h) {
  return r.width > 0 && r.height > 0 && r.x >= x && r.y >= y &&
         int64_t(r.x) + r.width <= int64_t(x) + w && int64_t(r.y) + r.height <= int64_t(y) + h;
}

// The pack buffer of one read: mapped over its whole size (generation 0) with
// the binding cleared until the read ends, or left to the device.
struct PackBufferStep {
  GLBufferObject* buffer = nullptr;
  GLBufferBinding saved{};
  bool mapped = false;
};

// Clips a read's rectangle to the buffer's origin through the pack state,
// restored when the read ends.
class OriginClip {
 public:
  OriginClip(GLContext* gc, int32_t* x, int32_t* y, int32_t* width, int32_t* height)
      : pack_(gc->pixel.pack), saved_(gc->pixel.pack) {
    const int32_t dx = *x < 0 ? int32_t(-int64_t{*x}) : 0;
    const int32_t dy = *y < 0 ? int32_t(-int64_t{*y}) : 0;
    if (!dx && !dy) return;
    if (int64_t{pack_.skipPixels} + dx > INT32_MAX || int64_t{pack_.skipRows} + dy > INT32_MAX) {
      *width = *height = 0;  // skips past any image: nothing lands
      return;
    }
    if (pack_.rowLength <= 0) pack_.rowLength = *width;
    pack_.skipPixels += dx;
    pack_.skipRows += dy;
    *x += dx;
    *y += dy;
    *width -= dx;
    *height -= dy;
  }
  ~OriginClip() { pack_ = saved_; }
  OriginClip(const OriginClip&) = delete;
  OriginClip& operator=(const OriginClip&) = delete;

 private:
  GLPixelStoreState& pack_;
  GLPixelStoreState saved_;
};

// The client's image of a read that the device may write in place.
struct DirectImage {
  uint8_t* rows = nullptr;
  int64_t rowStride = 0, bytes = 0;
};

// A read whose pixels only change their byte order on the way, into client
// memory: four unsigned bytes a pixel and no pixel transfer or imaging
// stage. Its image's addressing under the pack state (the rows keep the
// requested width when no row length is set), from the read's first pixel.
// Uses the context's pipeline, which the caller resets afterwards.
DirectImage directImage(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                        uint32_t type, void* pixels) {
  const GLPixelTransferSummary& t = gc->pixel.transferSummary;
  if (!pixels || type != GL_UNSIGNED_BYTE || (format != GL_RGBA && format != GL_BGRA) ||
      gc->list.listExecuting || t.colorTransfer || (t.imagingWord & kGLImagingActiveMask))
    return {};
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  pipe->width = width;
  pipe->height = height;
  pipe->depth = 1;
  if (!__glPixelSetupClientDest(gc, pipe, format, type, pixels) || !pipe->dest.row) return {};
  const int64_t before = pipe->dest.row - static_cast<uint8_t*>(pixels);
  if (before < 0 || pipe->dest.extent < before) return {};
  return {pipe->dest.row, pipe->dest.rowStride, pipe->dest.extent - before};
}

// The device's read into a pixel-pack buffer writes the rectangle's rows one
// after another from a 256-byte boundary of the buffer, for the format and
// type pairs it has a program for, and swaps no bytes and applies no pixel
// transfer: only such a read of a rectangle wholly inside the read buffer
// (whole) with a pack state that lays it out so may be left to it; any other
// goes through the CPU into the mapped buffer.
bool deviceTakesPack(GLContext* gc, bool whole, int32_t width, int32_t height, uint32_t format,
                     uint32_t type, const void* offset) {
  if (!whole || (reinterpret_cast<uintptr_t>(offset) & 0xFF) != 0) return false;
  uint32_t code = 0, viewFormat = 0;
  if (!__glDeviceCall<kDevChooseTexFormat>(gc, format, type, &code, &viewFormat)) return false;
  const GLPixelStoreState& p = gc->pixel.pack;
  if (p.swapBytes && __glPixelTypeSize(type) > 1) return false;
  const int64_t pixel = int64_t{__glPixelComponents(format, type)} * __glPixelTypeSize(type);
  if (pixel <= 0 || clientExtent(gc, true, width, height, format, type) != pixel * width * height)
    return false;
  __glPixelUpdateTransferSummary(gc);
  const GLPixelTransferSummary& t = gc->pixel.transferSummary;
  return !t.colorTransfer && !t.depthTransfer && !t.indexTransfer &&
         !(t.imagingWord & kGLImagingActiveMask);
}

void readPixels(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                uint32_t format, uint32_t type, void* pixels, const int32_t* bufSize) {
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!__glCheckReadPixelsArgs(gc, x, y, width, height, format, type)) return;
  if (bufSize) {
    const int64_t extent = clientExtent(gc, true, width, height, format, type);
    if (extent < 0 || extent > *bufSize) {
      __glSetErrorOn(gc, GL_INVALID_OPERATION);
      return;
    }
  }
  const uint32_t packName = gc->objects.bufferBindings[kBindingPack].name;
  PackBufferStep pack;
  if (packName != 0) {
    pack.buffer = lookupBuffer(gc, packName);
    if (!pack.buffer) return;
    const int64_t extent = clientExtent(gc, true, width, height, format, type);
    if (!fitsInBuffer(pack.buffer, reinterpret_cast<uintptr_t>(pixels), extent)) {
      __glSetErrorOn(gc, GL_INVALID_OPERATION);
      return;
    }
  } else if (!pixels) {
    return;  // nowhere to write
  }
  if (readBufferEmpty(gc)) return;

  // The part left of or below the buffer's origin is not read: the read
  // starts at the origin, and the client's image skips the pixels and rows
  // it leaves out (its rows keep the requested width) for the read's length.
  const bool fromOrigin = x >= 0 && y >= 0;
  const int32_t askedWidth = width, askedHeight = height;
  OriginClip clip(gc, &x, &y, &width, &height);
  if (width == 0 || height == 0) return;

  flush(gc);
  if (gc->vertexCacheActive) __glResetVertexBatch(gc, 0);
  int64_t readWidth, readHeight;
  readBufferSize(gc, &readWidth, &readHeight);
  const int32_t w = int32_t(width < readWidth - x ? width : readWidth - x);
  const int32_t h = int32_t(height < readHeight - y ? height : readHeight - y);
  if (x == 0 && y == 0 && w == readWidth && h == readHeight) __glVertexCacheInvalidate(gc);
  markFrontRead(gc);
  if (!validate(gc)) return;

  // Whether the rectangle lies inside the surface read: a framebuffer
  // object's is the size its completeness check found.
  int64_t surfaceWidth = readWidth, surfaceHeight = readHeight;
  if (readFramebufferBound(gc) && gc->readFramebuffer) {
    surfaceWidth = gc->readFramebuffer->width;
    surfaceHeight = gc->readFramebuffer->height;
  }
  const bool whole = fromOrigin && w == askedWidth && h == askedHeight &&
                     int64_t{x} + askedWidth <= surfaceWidth &&
                     int64_t{y} + askedHeight <= surfaceHeight;
  if (pack.buffer && (__glDeviceCall<kDevGetHwGeneration>(gc) == 0 ||
                      !deviceTakesPack(gc, whole, askedWidth, askedHeight, format, type, pixels))) {
    void* base = __glDeviceCall<kDevMapBufferObject>(gc, pack.buffer);
    if (!base) {
      __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      return;
    }
    pack.mapped = true;
    pixels = static_cast<uint8_t*>(base) + reinterpret_cast<uintptr_t>(pixels);
    pack.saved = gc->objects.bufferBindings[kBindingPack];
    gc->objects.bufferBindings[kBindingPack] = GLBufferBinding{};
  }

  const DirectImage direct = gc->objects.bufferBindings[kBindingPack].name == 0
                                 ? directImage(gc, width, h, format, type, pixels)
                                 : DirectImage{};
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  __glPrepareReadBuffer(gc);
  __glDeviceCall<kDevChoosePixelPath>(gc, kPixelRead, format);
  const bool hardware = hardwareSetCurrent(gc);
  if (hardware && direct.rows) {
    pipe->directRows = direct.rows;
    pipe->directRowStride = direct.rowStride;
    pipe->directBytes = direct.bytes;
    pipe->directX = x;
    pipe->directY = y;
    pipe->directFormat = format;
  }
  const uint32_t done = __glCurrentDeviceCall<kDevReadPixels>(gc, x, y, w, h, format, type, pixels);
  if (hardware) {
    if (!done) {
      __glSetErrorOn(gc, GL_INVALID_OPERATION);
    } else if (gc->objects.bufferBindings[kBindingPack].name == 0 && !pipe->readBackDirect &&
               staged(pipe)) {
      // The pixels wait in the surface the device staged. A read-back holds
      // the part of the rectangle the device copied, which lands at its own
      // place in the client's rows.
      StagedRect r{x, y, w, h};
      if (pipe->readBack[0].valid && pipe->readBack[0].memory)
        r = {pipe->readBackX, pipe->readBackY, pipe->readBackWidth, pipe->readBackHeight};
      const SwSetupReadPixelsFn setup = gc->swRaster.setupReadPixels;
      if (insideRequest(r, x, y, w, h) && setup &&
          setup(gc, pipe, r.x, r.y, r.width, r.height, format, type, pixels)) {
        // The staged rows are the clamped rectangle's, but the client's rows
        // keep the requested width when no row length is set.
        if (gc->pixel.pack.rowLength <= 0 && !gc->list.listExecuting) pipe->destRowLength = width;
        pipe->destSkipPixels += r.x - x;
        pipe->destSkipRows += r.y - y;
        if (__glPixelInitSource(gc, pipe) && __glPixelInitDest(gc, pipe))
          __glPixelRunReadPixels(gc, pipe, kGLPixelKindMemory);
      }
    }
  }
  __glDeviceCall<kDevFreePixelPathResources>(gc, kPixelRead);
  if (pack.mapped) {
    __glDeviceCall<kDevUnmapBufferObject>(gc, pack.buffer);
    gc->objects.bufferBindings[kBindingPack] = pack.saved;
  }
}

}  // namespace

// ---- checks ----

int32_t __glCheckDrawPixelsArgs(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                                uint32_t type) {
  const bool fbo = drawFramebufferBound(gc);
  uint32_t error = 0;
  if (!fbo && !gc->drawDrawable)
    error = GL_INVALID_FRAMEBUFFER_OPERATION;
  else if (width < 0 || height < 0)
    error = GL_INVALID_VALUE;
  else if ((format == GL_DEPTH_COMPONENT && !hasDepth(gc, fbo)) ||
           (format == GL_STENCIL_INDEX && !hasStencil(gc, fbo)) ||
           (format == GL_DEPTH_STENCIL && !(hasDepth(gc, fbo) && hasStencil(gc, fbo))))
    error = GL_INVALID_OPERATION;
  if (error) {
    __glSetErrorOn(gc, error);
    return 0;
  }
  if (!__glCheckPixelFormatType(gc, format, type)) return 0;
  // Integer data goes only into integer colour buffers; the window's are
  // normalised.
  if (__glIsIntegerPixelFormat(format) &&
      !(fbo && __glDeviceCall<kDevCheckReadFramebuffer>(gc, gc->drawFramebuffer) &&
        gc->drawFramebuffer->integerColor)) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return 0;
  }
  return 1;
}

int32_t __glCheckReadPixelsArgs(GLContext* gc, int32_t x, int32_t y, int32_t width,
                                int32_t height, uint32_t format, uint32_t type) {
  uint32_t error = 0;
  if (readFramebufferBound(gc)) {
    if (!__glDeviceCall<kDevCheckReadFramebuffer>(gc, gc->readFramebuffer))
      error = GL_INVALID_FRAMEBUFFER_OPERATION;
    else if (gc->readFramebuffer->integerColor && !__glIsIntegerPixelFormat(format))
      error = GL_INVALID_OPERATION;
  } else if (gc->apiKind == kGLApiES2) {
    if (gc->state.colorBuffer.readBuffer == GL_NONE) error = GL_INVALID_OPERATION;
  } else if (gc->apiKind == kGLApiDesktop && !gc->drawDrawable) {
    error = GL_INVALID_FRAMEBUFFER_OPERATION;
  }
  if (!error && (width < 0 || height < 0)) error = GL_INVALID_VALUE;
  if (error) {
    __glSetErrorOn(gc, error);
    return 0;
  }
  // The format and type errors hold wherever the rectangle lies.
  error = readFormatTypeError(gc, format, type);
  if (error) {
    __glSetErrorOn(gc, error);
    return 0;
  }
  int64_t readWidth, readHeight;
  readBufferSize(gc, &readWidth, &readHeight);
  // A rectangle that overlaps the buffer nowhere reads nothing.
  if (width == 0 || height == 0 || int64_t{x} + width <= 0 || int64_t{y} + height <= 0 ||
      x >= readWidth || y >= readHeight)
    return 0;
  return 1;
}

// ---- services ----

void __glPrepareReadBuffer(GLContext* gc) {
  GLDrawable* d = gc->readDrawable;
  if (!d || !d->prepareReads || d->bufferCount <= 1 || !d->prepareBuffer) return;
  switch (gc->state.colorBuffer.readBuffer) {
    case GL_BACK_LEFT:
    case GL_BACK_RIGHT:
    case GL_BACK:
      if (d->backBufferPrepare) d->prepareBuffer(gc, d, d->windowSystemLink, 0, 0);
      return;
    case GL_FRONT_LEFT:
    case GL_FRONT_RIGHT:
    case GL_FRONT:
      if (gc->contextFlags & kGLFlagFrontRendering)
        d->prepareBuffer(gc, d, d->windowSystemLink, 6, 0);
      return;
    default:
      return;
  }
}

void __glWindowToNdcX(GLContext* gc, float* out, float w, float x) {
  const int32_t* vp = gc->state.viewport.viewport;
  const float half = float(vp[2]) * 0.5f;
  *out = (x - (float(vp[0]) + half)) / (half * (1.0f / w));
}

void __glWindowToNdcY(GLContext* gc, float* out, float w, float y) {
  const int32_t* vp = gc->state.viewport.viewport;
  const float half = float(vp[3]) * 0.5f;
  *out = (y - (float(vp[1]) + half)) / (half * (1.0f / w));
}

// ---- commands ----

void __glim_DrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type,
                       const void* pixels) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (!__glCheckDrawPixelsArgs(gc, width, height, format, type)) return;
  if (!rasterPosUsable(gc) || drawBufferEmpty(gc)) return;

  GLBufferObject* unpack = nullptr;
  if (const uint32_t name = gc->objects.bufferBindings[kBindingUnpack].name) {
    unpack = lookupBuffer(gc, name);
    if (!unpack) return;
    const int64_t extent = clientExtent(gc, false, width, height, format, type);
    if (!fitsInBuffer(unpack, reinterpret_cast<uintptr_t>(pixels), extent)) {
      __glSetErrorOn(gc, GL_INVALID_OPERATION);
      return;
    }
  } else if (!pixels && width > 0 && height > 0) {
    return;  // nothing to read from
  }

  flush(gc);
  const bool depthOff = !gc->state.depth.depthWriteMask;
  const bool stencilOff = stencilWriteMask(gc) == 0;
  if ((format == GL_DEPTH_COMPONENT && depthOff) || (format == GL_STENCIL_INDEX && stencilOff) ||
      (format == GL_DEPTH_STENCIL && depthOff && stencilOff))
    return;
  if (!validate(gc)) return;
  __glPixelResetPipeline(gc->pixelPipeline);
  __glDeviceCall<kDevChoosePixelPath>(gc, kPixelDraw, format);
  if (!__glCurrentDeviceCall<kDevDrawPixels>(gc, width, height, format, type, pixels) &&
      hardwareSetCurrent(gc)) {
    useSoftwareSet(gc);
    // The software path reads client memory: an unpack buffer is mapped
    // for it and the offset taken into the mapping.
    const void* source = pixels;
    if (unpack) {
      void* base = __glDeviceCall<kDevMapBufferObject>(gc, unpack);
      if (!base) __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      source = base ? static_cast<const uint8_t*>(base) + reinterpret_cast<uintptr_t>(pixels)
                    : nullptr;
    }
    if (source) __glSwDeviceCall<kDevDrawPixels>(gc, width, height, format, type, source);
    if (unpack && source) __glDeviceCall<kDevUnmapBufferObject>(gc, unpack);
  }
  __glDeviceCall<kDevFreePixelPathResources>(gc, kPixelDraw);
}

void __glim_ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                       GLenum type, void* pixels) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  readPixels(gc, x, y, width, height, format, type, pixels, nullptr);
}

void __glimES2_ReadnPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                           GLenum type, GLsizei bufSize, void* data) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  readPixels(gc, x, y, width, height, format, type, data, &bufSize);
}

void __glim_CopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  const bool readFbo = readFramebufferBound(gc);
  if (readFbo) {
    if (!__glDeviceCall<kDevCheckReadFramebuffer>(gc, gc->readFramebuffer)) {
      __glSetErrorOn(gc, GL_INVALID_FRAMEBUFFER_OPERATION);
      return;
    }
    if (gc->readFramebuffer->integerColor) return;
  } else if (!gc->drawDrawable) {
    __glSetErrorOn(gc, GL_INVALID_FRAMEBUFFER_OPERATION);
    return;
  }
  if (width < 0 || height < 0) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  uint32_t format = 0;
  bool present = true;
  switch (type) {
    case GL_COLOR:
      format = gc->config.rgbMode ? GL_RGBA : GL_COLOR_INDEX;
      break;
    case GL_DEPTH:
      format = GL_DEPTH_COMPONENT;
      present = hasDepth(gc, readFbo);
      break;
    case GL_STENCIL:
      format = GL_STENCIL_INDEX;
      present = hasStencil(gc, readFbo);
      break;
    case GL_DEPTH_STENCIL:
      format = GL_DEPTH_STENCIL;
      present = hasDepth(gc, readFbo) && hasStencil(gc, readFbo);
      break;
    default:
      __glSetErrorOn(gc, GL_INVALID_ENUM);
      return;
  }
  if (!present) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return;
  }
  if (!rasterPosUsable(gc) || drawBufferEmpty(gc) || readBufferEmpty(gc)) return;

  flush(gc);
  const bool depthOff = !gc->state.depth.depthWriteMask;
  if (format == GL_DEPTH_COMPONENT && depthOff) return;
  if ((format == GL_STENCIL_INDEX || format == GL_DEPTH_STENCIL) && depthOff &&
      stencilWriteMask(gc) == 0)
    return;
  markFrontRead(gc);
  if (!validate(gc)) return;
  __glDeviceCall<kDevChoosePixelPath>(gc, kPixelCopy, format);
  if (!__glCurrentDeviceCall<kDevCopyPixels>(gc, x, y, width, height, format) &&
      hardwareSetCurrent(gc)) {
    useSoftwareSet(gc);
    __glSwDeviceCall<kDevCopyPixels>(gc, x, y, width, height, format);
  }
  __glDeviceCall<kDevFreePixelPathResources>(gc, kPixelCopy);
}

void __glim_Bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                   GLfloat ymove, const GLubyte* bitmap) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (width < 0 || height < 0) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  if (!rasterPosUsable(gc) || drawBufferEmpty(gc)) return;

  GLBufferObject* unpack = nullptr;
  if (const uint32_t name = gc->objects.bufferBindings[kBindingUnpack].name) {
    unpack = lookupBuffer(gc, name);
    if (!unpack) return;
    const int64_t extent = clientExtent(gc, false, width, height, GL_COLOR_INDEX, GL_BITMAP);
    if (!fitsInBuffer(unpack, reinterpret_cast<uintptr_t>(bitmap), extent)) {
      __glSetErrorOn(gc, GL_INVALID_OPERATION);
      return;
    }
  }

  flush(gc);
  if (!validate(gc)) return;
  __glDeviceCall<kDevChoosePixelPath>(gc, kPixelBitmap, GL_RGBA);
  // A null bitmap in client memory draws nothing; the raster position moves.
  if (unpack || bitmap)
    __glCurrentDeviceCall<kDevBitmap>(gc, width, height, bitmap, unpack, xorig, yorig, xmove,
                                      ymove);
  __glDeviceCall<kDevFreePixelPathResources>(gc, kPixelBitmap);

  GLRasterState& r = gc->state.raster;
  const bool topDown = !drawFramebufferBound(gc) && gc->drawDrawable->windowFlag;
  r.position[0] += xmove;
  r.position[1] += topDown ? -ymove : ymove;
}

void __glim_Accum(GLenum op, GLfloat value) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  const DriConfig& c = gc->config;
  if (c.accumRedBits + c.accumGreenBits + c.accumBlueBits + c.accumAlphaBits == 0) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return;
  }
  if (gc->state.enables.rasterizerDiscard) return;
  if (op < GL_ACCUM || op > GL_ADD) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  flush(gc);
  if (!validate(gc)) return;
  if (gc->renderMode == GL_RENDER) __glDeviceCall<kDevAccum>(gc, op, value);
}
