// GL object pieces that later code provides: no video interop is initialised.
#include "gl/objects.h"

void __glGetVideoInterop(GLContext*, void** device, VdpGetProcAddressFn* getProc) {
  *device = nullptr;
  *getProc = nullptr;
}

// Object-module initialisers, free and share functions of the context layer,
// until the object modules are built: the shared kinds get empty name tables
// that contexts share by reference.
#include <GL/gl.h>

#include "driver/context.h"
#include "gl/objects.h"
#include "gl/texture_env.h"

namespace {


void freeTable(GLContext* gc, GLNameTable** table) {
  __glFreeNameTable(gc, *table);
  *table = nullptr;
}

void shareTable(GLContext* gc, GLNameTable** mine, GLNameTable* theirs) {
  if (!theirs || *mine == theirs) return;
  __glFreeNameTable(gc, *mine);
  *mine = __glReferenceNameTable(gc, theirs);
}

}  // namespace

void __glBindTexImage(GLContext*, GLDrawable*, uint32_t, uint32_t) {}
void __glReleaseTexImage(GLContext*, GLDrawable*, uint32_t) {}

void __glInitFramebufferState(GLContext* gc) {
  gc->objects.framebufferNames = __glNewNameTableOfKind(gc, kGLNamesFramebuffers, nullptr);
  gc->objects.renderbufferNames = __glNewNameTableOfKind(gc, kGLNamesRenderbuffers, nullptr);
}
void __glInitVdpauState(GLContext*) {}

void __glFreeFramebufferState(GLContext* gc) {
  freeTable(gc, &gc->objects.framebufferNames);
  freeTable(gc, &gc->objects.renderbufferNames);
}
void __glFreeVdpauState(GLContext*) {}

void __glShareFramebufferObjects(GLContext* gc, GLContext* share) {
  shareTable(gc, &gc->objects.framebufferNames, share->objects.framebufferNames);
  shareTable(gc, &gc->objects.renderbufferNames, share->objects.renderbufferNames);
}

void __glCheckFramebufferComplete(GLContext*) {}

// What texture deletion needs of the framebuffer attachments and the
// drawable bindings until they are built.
#include "gl/texture_objects.h"

// Detaching clears the attachment point; attachments hold no references yet.
void __glAttachTexture(GLContext*, GLFramebufferObject* framebuffer, uint32_t point,
                       GLTextureObject* texture, int32_t, uint32_t, int32_t, uint32_t) {
  if (!texture && framebuffer && point < uint32_t(kGLAttachments))
    framebuffer->attachments[point] = GLAttachment{};
}
// The texture forgets its drawable.
void __glReleaseDrawableBinding(GLContext*, GLDrawable*, int32_t, GLTextureObject* texture) {
  texture->drawable = nullptr;
  texture->drawableBuffer = -1;
}


// The texture image checks and the screen's format chooser until the
// validation code is built: every check passes, a failed proxy check clears
// its error, and the chooser gives GL_RGBA8 or, without mipmap generation,
// the DXT block rows.
#include <GL/glext.h>

#include "gl/error.h"
#include "gl/nametable.h"
#include "gl/texture_formats.h"
#include "gl/texture_validate.h"
#include "pixel/pixel_commands.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_sizes.h"

// Of the image check, only the pixel format and type, the border, the level
// and the size limits, and the empty image; depth and integer images are
// refused.
bool __glCheckTexImage(GLContext* gc, uint32_t target, int32_t level, uint32_t internalFormat,
                       int32_t width, int32_t height, int32_t depth, int32_t border,
                       uint32_t format, uint32_t type) {
  const uint32_t base = __glGetBaseInternalFormat(internalFormat);
  if (base == 0 && !__glIsPalettedFormat(internalFormat) && internalFormat != 0x8D64 /* ETC1 */) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return false;
  }
  // The stand-in chooser has colour rows only: depth and integer images
  // wait for the real check.
  const bool depthFormat = format == GL_DEPTH_COMPONENT || format == GL_DEPTH_STENCIL;
  const bool depthBase = base == GL_DEPTH_COMPONENT || base == GL_DEPTH_STENCIL;
  if (format == GL_STENCIL_INDEX || depthFormat || depthBase || __glIsIntegerPixelFormat(format) ||
      __glIsIntegerFormat(internalFormat)) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return false;
  }
  if (!__glCheckPixelFormatType(gc, format, type)) return false;
  const int32_t levels = gc->limits.maxMipmapLevels;
  const bool layers1D = target == GL_TEXTURE_1D_ARRAY || target == GL_PROXY_TEXTURE_1D_ARRAY;
  const bool layers2D = target == GL_TEXTURE_2D_ARRAY || target == GL_PROXY_TEXTURE_2D_ARRAY;
  const int64_t w = int64_t{width} - 2 * int64_t{border};
  const int64_t h = layers1D ? 1 : int64_t{height} - 2 * int64_t{border};
  const int64_t d = layers2D ? 1 : int64_t{depth} - 2 * int64_t{border};
  const int64_t limit = level >= 0 && level < levels && levels < 40 ? int64_t{1} << (levels - 1 - level) : 0;
  if (uint32_t(border) > 1 || level < 0 || level >= levels || w < 0 || h < 0 || d < 0 ||
      w > limit || h > limit || d > limit ||
      (layers1D && (height < 0 || height > gc->limits.maxArrayTextureLayers)) ||
      (layers2D && (depth < 0 || depth > gc->limits.maxArrayTextureLayers))) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return false;
  }
  return w * h * d != 0 && (!layers1D || height != 0) && (!layers2D || depth != 0);
}
bool __glCheckCompressedFormat(GLContext*, uint32_t, int32_t, bool) { return true; }
bool __glCheckPalettedTexImage(GLContext*, int32_t, int32_t, int32_t, int32_t) { return true; }
void __glProxyCheckFailed(GLContext* gc, uint32_t errorBefore) {
  if (errorBefore == 0) gc->errorCode = 0;
}
uint32_t __glScreenChooseTexFormat(GLContext*, uint32_t internalFormat, uint32_t generateMipmap,
                                   uint32_t) {
  if (!generateMipmap && internalFormat >= GL_COMPRESSED_RGB_S3TC_DXT1_EXT &&
      internalFormat <= GL_COMPRESSED_RGBA_S3TC_DXT5_EXT)
    return 55 + (internalFormat - GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
  return 69;
}
// The pixel-buffer range check: the bound buffer, the bytes a client image
// spans, and whether they lie inside the buffer.
GLBufferObject* __glPixelBufferFor(GLContext* gc, bool pack) {
  const GLBufferBinding& b = gc->objects.bufferBindings[pack ? 2 : 3];
  if (b.name == 0) return nullptr;
  if (b.object) return b.object;
  if (!gc->objects.bufferNames) return nullptr;
  GLNameTableGuard guard(gc->objects.bufferNames);
  return static_cast<GLBufferObject*>(__glLookupObject(gc, gc->objects.bufferNames, b.name));
}
bool __glCheckPixelBufferRange(GLContext* gc, bool, const GLBufferObject* buffer, uintptr_t offset,
                               int64_t bytes) {
  if (buffer && bytes >= 0 && offset <= buffer->size && uint64_t(bytes) <= buffer->size - offset)
    return true;
  __glSetErrorOn(gc, GL_INVALID_OPERATION);
  return false;
}
int64_t __glClientImageExtent(GLContext* gc, bool pack, int32_t width, int32_t height, int32_t depth,
                              uint32_t format, uint32_t type) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  pipe->dimensionality = depth > 1 ? 3 : 2;
  if (pack) {
    pipe->width = width;
    pipe->height = height;
    pipe->depth = depth;
    return __glPixelSetupClientDest(gc, pipe, format, type, nullptr) ? pipe->dest.extent : -1;
  }
  return __glPixelSetupClientSource(gc, pipe, width, height, depth, format, type, nullptr)
             ? pipe->source.extent
             : -1;
}
