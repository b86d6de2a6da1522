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


// The texture image checks, the format chooser, the mipmap services of the
// image commands and the attachment format, until their modules are built.
#include <GL/glext.h>

#include "gl/error.h"
#include "gl/framebuffers.h"
#include "gl/nametable.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_specify.h"
#include "gl/texture_validate.h"
#include "pixel/pixel_commands.h"

namespace {

bool refuseValue(GLContext* gc) {
  __glSetErrorOn(gc, GL_INVALID_VALUE);
  return false;
}

// The region [offset, offset + size) inside [-border, extent + border).
bool inside(int64_t offset, int64_t size, int64_t extent, int64_t border) {
  return offset >= -border && offset + size <= extent + border;
}

}  // namespace

// Level, sizes and border in range; an empty image answers false.
bool __glCheckTexImage(GLContext* gc, uint32_t, int32_t level, uint32_t, int32_t width,
                       int32_t height, int32_t depth, int32_t border, uint32_t, uint32_t) {
  if (level < 0 || level >= gc->limits.maxMipmapLevels || border < 0 || border > 1)
    return refuseValue(gc);
  const int64_t limit = int64_t{gc->limits.maxTextureSize} + 2 * border;
  for (int32_t size : {width, height, depth})
    if (size < 0 || size > limit || (size > 0 && size < 2 * border)) return refuseValue(gc);
  return int64_t{width} * height * depth != 0;
}

// The region inside the image, the format and type a pixel transfer takes;
// an empty region answers false.
bool __glCheckTexSubImage(GLContext* gc, GLTextureObject* texture, uint32_t face, int32_t level,
                          int32_t xoffset, int32_t yoffset, int32_t zoffset, int32_t width,
                          int32_t height, int32_t depth, uint32_t format, uint32_t type) {
  const uint32_t target = texture->targetIndex;
  if (target == kGLTexture1DArray || target == kGLTexture2DArray) {
    int32_t& offset = target == kGLTexture1DArray ? yoffset : zoffset;
    int32_t& size = target == kGLTexture1DArray ? height : depth;
    if (offset < 0 || int64_t{offset} + size > texture->faceCount) return refuseValue(gc);
    offset = 0;
    size = 1;
  }
  if (level < 0 || level > gc->limits.maxMipmapLevels - 1) return refuseValue(gc);
  if (width < 0 || height < 0 || depth < 0) return refuseValue(gc);
  if (!__glCheckPixelFormatType(gc, format, type)) return false;
  if (!texture->images || face >= texture->allocatedFaces ||
      uint32_t(level) >= texture->allocatedLevels || !texture->images[face])
    return refuseValue(gc);
  const GLTextureImage& im = texture->images[face][level];
  const bool rows = target == kGLTexture2D || target == kGLTextureCubeMap ||
                    target == kGLTextureRectangle || target == kGLTexture3D;
  const int64_t b = im.border;
  if (im.compressed) {
    if (xoffset % 4 || yoffset % 4 || (width % 4 && width != im.width) ||
        (height % 4 && height != im.height) || !inside(xoffset, width, im.width, 0) ||
        !inside(yoffset, height, im.height, 0) || !inside(zoffset, depth, im.depth, 0))
      return refuseValue(gc);
  } else if (!inside(xoffset, width, im.width, b) ||
             !inside(yoffset, height, im.height, rows ? b : 0) ||
             !inside(zoffset, depth, im.depth, target == kGLTexture3D ? b : 0)) {
    return refuseValue(gc);
  }
  return int64_t{width} * height * depth != 0;
}

// The block and paletted formats, without a border.
bool __glCheckCompressedFormat(GLContext* gc, uint32_t internalFormat, int32_t border,
                               bool proxy) {
  const bool accepted = __glIsBlockCompressedFormat(internalFormat) && internalFormat >= 0x83F0;
  const bool known = accepted || __glIsPalettedFormat(internalFormat);
  if (known && border == 0) return true;
  if (!proxy) __glSetErrorOn(gc, known ? GL_INVALID_OPERATION : GL_INVALID_ENUM);
  return false;
}

bool __glCheckGetTexImageFormatType(GLContext* gc, uint32_t format, uint32_t type) {
  return __glCheckPixelFormatType(gc, format, type) != 0;
}
bool __glCheckGetTexImageFormat(GLContext*, uint32_t, uint32_t) { return true; }

GLBufferObject* __glPixelBufferFor(GLContext* gc, bool pack) {
  const uint32_t name = gc->objects.bufferBindings[pack ? 2 : 3].name;
  GLNameTable* table = gc->objects.bufferNames;
  if (name == 0 || !table) return nullptr;
  GLNameTableGuard guard(table);
  return static_cast<GLBufferObject*>(__glLookupObject(gc, table, name));
}

bool __glCheckPixelBufferRange(GLContext* gc, bool, const GLBufferObject* buffer,
                               uintptr_t offset, int64_t bytes) {
  if (bytes >= 0 && offset <= buffer->size && uint64_t(bytes) <= buffer->size - offset)
    return true;
  __glSetErrorOn(gc, GL_INVALID_OPERATION);
  return false;
}

// Depth and depth-stencil layouts for those formats, GL_RGBA8 for the rest.
uint32_t __glScreenChooseTexFormat(GLContext*, uint32_t internalFormat, uint32_t, uint32_t) {
  switch (internalFormat) {
    case GL_DEPTH_COMPONENT: case GL_DEPTH_COMPONENT16: case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32: return 52;
    case GL_DEPTH_STENCIL: case GL_DEPTH24_STENCIL8: return 53;
    default: return 69;
  }
}

void __glGenerateMipmapLevels(GLContext*, GLTextureObject*, uint32_t, int32_t) {}
void __glTexImageMipmapGuard(GLContext*, GLTextureObject*, uint32_t) {}

bool __glGetAttachmentFormat(GLContext*, GLFramebufferObject*, uint32_t, uint32_t*) {
  return false;
}
