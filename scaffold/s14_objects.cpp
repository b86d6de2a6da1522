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

void __glInitSamplerDefaults(GLContext*) {}

void __glInitFramebufferState(GLContext* gc) {
  gc->objects.framebufferNames = __glNewNameTableOfKind(gc, kGLNamesFramebuffers, nullptr);
  gc->objects.renderbufferNames = __glNewNameTableOfKind(gc, kGLNamesRenderbuffers, nullptr);
}
void __glInitSamplerState(GLContext*) {}
void __glInitVdpauState(GLContext*) {}

void __glFreeFramebufferState(GLContext* gc) {
  freeTable(gc, &gc->objects.framebufferNames);
  freeTable(gc, &gc->objects.renderbufferNames);
}
void __glFreeSamplerState(GLContext*) {}
void __glFreeVdpauState(GLContext*) {}

void __glShareFramebufferObjects(GLContext* gc, GLContext* share) {
  shareTable(gc, &gc->objects.framebufferNames, share->objects.framebufferNames);
  shareTable(gc, &gc->objects.renderbufferNames, share->objects.renderbufferNames);
}

void __glCheckFramebufferComplete(GLContext*) {}

// Texture completeness is not computed yet: the cached answer stands.
#include "gl/validate.h"

bool __glIsTextureComplete(GLContext*, GLTextureObject* texture) {
  return texture && (texture->flags & kGLTextureComplete) != 0;
}

// What texture deletion and creation need of the framebuffer attachments,
// the drawable bindings and the texture environment until they are built.
#include "gl/texture_objects.h"

// Detaching clears the attachment point; attachments hold no references yet.
void __glAttachTexture(GLContext*, GLFramebufferObject* framebuffer, uint32_t point,
                       GLTextureObject* texture, int32_t, uint32_t, int32_t, uint32_t) {
  if (!texture && framebuffer && point < uint32_t(kGLFramebufferAttachments))
    framebuffer->attachments[point] = GLFramebufferAttachment{};
}
// The texture forgets its drawable.
void __glReleaseDrawableBinding(GLContext*, GLDrawable*, int32_t, GLTextureObject* texture) {
  texture->drawable = nullptr;
  texture->drawableBuffer = -1;
}
void __glInitTextureEnvironment(GLContext*) {}

// The integer internal formats, until the texture-object module is built.
#include <GL/glext.h>

bool __glIsIntegerFormat(uint32_t internalFormat) {
  switch (internalFormat) {
    case GL_R8I: case GL_R8UI: case GL_R16I: case GL_R16UI: case GL_R32I: case GL_R32UI:
    case GL_RG8I: case GL_RG8UI: case GL_RG16I: case GL_RG16UI: case GL_RG32I: case GL_RG32UI:
    case GL_RGB8I: case GL_RGB8UI: case GL_RGB16I: case GL_RGB16UI: case GL_RGB32I:
    case GL_RGB32UI: case GL_RGBA8I: case GL_RGBA8UI: case GL_RGBA16I: case GL_RGBA16UI:
    case GL_RGBA32I: case GL_RGBA32UI: case GL_RGB10_A2UI:
    case GL_ALPHA8I_EXT: case GL_ALPHA8UI_EXT: case GL_ALPHA16I_EXT: case GL_ALPHA16UI_EXT:
    case GL_ALPHA32I_EXT: case GL_ALPHA32UI_EXT: case GL_LUMINANCE8I_EXT:
    case GL_LUMINANCE8UI_EXT: case GL_LUMINANCE16I_EXT: case GL_LUMINANCE16UI_EXT:
    case GL_LUMINANCE32I_EXT: case GL_LUMINANCE32UI_EXT: case GL_LUMINANCE_ALPHA8I_EXT:
    case GL_LUMINANCE_ALPHA8UI_EXT: case GL_LUMINANCE_ALPHA16I_EXT:
    case GL_LUMINANCE_ALPHA16UI_EXT: case GL_LUMINANCE_ALPHA32I_EXT:
    case GL_LUMINANCE_ALPHA32UI_EXT: case GL_INTENSITY8I_EXT: case GL_INTENSITY8UI_EXT:
    case GL_INTENSITY16I_EXT: case GL_INTENSITY16UI_EXT: case GL_INTENSITY32I_EXT:
    case GL_INTENSITY32UI_EXT:
      return true;
    default:
      return false;
  }
}
