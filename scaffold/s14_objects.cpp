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

// The image checks and the screen's format choice the storage, buffer and
// external-image commands call, until the validation is built: the checks
// pass what the device can store (no compressed multisample images, only
// compressed formats for the compressed storage), and the buffer-texture
// check answers a few formats' layouts.
#include <GL/glext.h>

#include "gl/error.h"
#include "gl/texture_formats.h"
#include "gl/texture_validate.h"

bool __glCheckTexImage(GLContext*, uint32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t,
                       uint32_t, uint32_t) {
  return true;
}
bool __glCheckCompressedFormat(GLContext* gc, uint32_t internalFormat, int32_t, bool) {
  if (__glIsBlockCompressedFormat(internalFormat) || __glIsPalettedFormat(internalFormat)) return true;
  __glSetErrorOn(gc, GL_INVALID_ENUM);
  return false;
}
bool __glCheckTexImageMultisample(GLContext* gc, uint32_t, uint32_t internalFormat, int32_t,
                                  int32_t, int32_t, int32_t) {
  if (!__glIsBlockCompressedFormat(internalFormat) && !__glIsPalettedFormat(internalFormat))
    return true;
  __glSetErrorOn(gc, GL_INVALID_ENUM);
  return false;
}
bool __glCheckTexBufferFormat(GLContext* gc, uint32_t target, uint32_t internalFormat,
                              uint32_t* components, uint32_t* componentBytes) {
  constexpr struct {
    uint32_t format, components, bytes;
  } kLayouts[] = {{GL_R8, 1, 1}, {GL_RGBA8, 4, 1}, {GL_RGBA16F, 4, 2}, {GL_RGBA32F, 4, 4}};
  if (target == GL_TEXTURE_BUFFER)
    for (const auto& l : kLayouts)
      if (l.format == internalFormat) {
        *components = l.components;
        *componentBytes = l.bytes;
        return true;
      }
  __glSetErrorOn(gc, GL_INVALID_ENUM);
  return false;
}
void __glProxyCheckFailed(GLContext* gc, uint32_t errorBefore) {
  if (errorBefore == 0) gc->errorCode = 0;
}
// GL_RGBA8's row for what it does not know; the DXT block rows.
uint32_t __glScreenChooseTexFormat(GLContext*, uint32_t internalFormat, uint32_t generateMipmap,
                                   uint32_t) {
  switch (internalFormat) {
    case GL_R8: return 91;
    case GL_RGBA16F: return 79;
    case GL_RGBA32F: return 80;
    case GL_RGB32F: return 87;
    default: break;
  }
  if (!generateMipmap && internalFormat >= GL_COMPRESSED_RGB_S3TC_DXT1_EXT &&
      internalFormat <= GL_COMPRESSED_RGBA_S3TC_DXT5_EXT)
    return 55 + (internalFormat - GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
  return 69;
}

