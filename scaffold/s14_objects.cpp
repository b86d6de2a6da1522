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

void __glInitTextureDefaults(GLContext* gc) {
  gc->objects.textureTemplate.depthTextureMode = GL_LUMINANCE;
  for (GLTextureObject& t : gc->objects.defaultTextures) t.depthTextureMode = GL_LUMINANCE;
}

void __glInitTextureState(GLContext* gc) {
  gc->objects.textureNames = __glNewNameTableOfKind(gc, kGLNamesTextures, nullptr);
  for (auto& tc : gc->state.current.texCoords) tc[3] = 1.0f;  // (0, 0, 0, 1) per unit
  __glInitTextureEnvironment(gc);
}
void __glInitFramebufferState(GLContext* gc) {
  gc->objects.framebufferNames = __glNewNameTableOfKind(gc, kGLNamesFramebuffers, nullptr);
  gc->objects.renderbufferNames = __glNewNameTableOfKind(gc, kGLNamesRenderbuffers, nullptr);
}
void __glInitVdpauState(GLContext*) {}

void __glFreeTextureState(GLContext* gc) { freeTable(gc, &gc->objects.textureNames); }
void __glFreeFramebufferState(GLContext* gc) {
  freeTable(gc, &gc->objects.framebufferNames);
  freeTable(gc, &gc->objects.renderbufferNames);
}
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

