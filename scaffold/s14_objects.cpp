// GL object pieces that later code provides: no video interop is initialised.
#include "gl/objects.h"

void __glGetVideoInterop(GLContext*, void** device, VdpGetProcAddressFn* getProc) {
  *device = nullptr;
  *getProc = nullptr;
}

// Object-module initialisers, free and share functions of the context layer,
// until the object modules are built: the shared kinds get empty name tables
// that contexts share by reference, and the default textures their
// depth-texture mode.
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

void __glInitTextureDefaults(GLContext* gc) {
  gc->objects.textureTemplate.depthTextureMode = GL_LUMINANCE;
  for (GLTextureObject& t : gc->objects.defaultTextures) t.depthTextureMode = GL_LUMINANCE;
}
void __glInitSamplerDefaults(GLContext*) {}

void __glInitTextureState(GLContext* gc) {
  gc->objects.textureNames = __glNewNameTableOfKind(gc, kGLNamesTextures, nullptr);
  for (auto& tc : gc->state.current.texCoords) tc[3] = 1.0f;  // (0, 0, 0, 1) per unit
}
void __glInitFramebufferState(GLContext* gc) {
  gc->objects.framebufferNames = __glNewNameTableOfKind(gc, kGLNamesFramebuffers, nullptr);
  gc->objects.renderbufferNames = __glNewNameTableOfKind(gc, kGLNamesRenderbuffers, nullptr);
}
void __glInitSamplerState(GLContext*) {}
void __glInitVdpauState(GLContext*) {}

void __glFreeTextureState(GLContext* gc) { freeTable(gc, &gc->objects.textureNames); }
void __glFreeFramebufferState(GLContext* gc) {
  freeTable(gc, &gc->objects.framebufferNames);
  freeTable(gc, &gc->objects.renderbufferNames);
}
void __glFreeSamplerState(GLContext*) {}
void __glFreeVdpauState(GLContext*) {}

void __glShareTextures(GLContext* gc, GLContext* share) {
  shareTable(gc, &gc->objects.textureNames, share->objects.textureNames);
}
void __glShareFramebufferObjects(GLContext* gc, GLContext* share) {
  shareTable(gc, &gc->objects.framebufferNames, share->objects.framebufferNames);
  shareTable(gc, &gc->objects.renderbufferNames, share->objects.renderbufferNames);
}

void __glCheckFramebufferComplete(GLContext*) {}

// Texture binding by binding point, until the object modules are built:
// textures are not created yet, so a texture bind changes nothing.
void __glBindTextureObject(GLContext*, uint32_t, uint32_t, uint32_t) {}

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
