// GL object pieces that later code provides: no video interop is initialised.
#include "driver/interop.h"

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
#include "gl/services.h"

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
void __glInitBufferDefaults(GLContext*) {}
void __glInitSamplerDefaults(GLContext*) {}

void __glInitTextureState(GLContext* gc) { gc->objects.textureNames = __glNewNameTableOfKind(gc, kGLNamesTextures, nullptr); }
void __glInitBufferObjectState(GLContext* gc) { gc->objects.bufferNames = __glNewNameTableOfKind(gc, kGLNamesBuffers, nullptr); }
void __glInitQueryState(GLContext*) {}
void __glInitFramebufferState(GLContext* gc) {
  gc->objects.framebufferNames = __glNewNameTableOfKind(gc, kGLNamesFramebuffers, nullptr);
  gc->objects.renderbufferNames = __glNewNameTableOfKind(gc, kGLNamesRenderbuffers, nullptr);
}
void __glInitCounterState(GLContext*) {}
void __glInitSamplerState(GLContext*) {}
void __glInitSyncState(GLContext* gc) { gc->objects.syncNames = __glNewNameTableOfKind(gc, kGLNamesSyncs, nullptr); }
void __glInitVdpauState(GLContext*) {}

void __glFreeTextureState(GLContext* gc) { freeTable(gc, &gc->objects.textureNames); }
void __glFreeBufferObjectState(GLContext* gc) { freeTable(gc, &gc->objects.bufferNames); }
void __glFreeQueryState(GLContext*) {}
void __glFreeFramebufferState(GLContext* gc) {
  freeTable(gc, &gc->objects.framebufferNames);
  freeTable(gc, &gc->objects.renderbufferNames);
}
void __glFreeCounterState(GLContext*) {}
void __glFreeSamplerState(GLContext*) {}
void __glFreeSyncState(GLContext* gc) { freeTable(gc, &gc->objects.syncNames); }
void __glFreeVdpauState(GLContext*) {}

void __glShareTextures(GLContext* gc, GLContext* share) {
  shareTable(gc, &gc->objects.textureNames, share->objects.textureNames);
}
void __glShareBufferObjects(GLContext* gc, GLContext* share) {
  shareTable(gc, &gc->objects.bufferNames, share->objects.bufferNames);
}
void __glShareFramebufferObjects(GLContext* gc, GLContext* share) {
  shareTable(gc, &gc->objects.framebufferNames, share->objects.framebufferNames);
  shareTable(gc, &gc->objects.renderbufferNames, share->objects.renderbufferNames);
}
void __glShareSyncObjects(GLContext* gc, GLContext* share) {
  shareTable(gc, &gc->objects.syncNames, share->objects.syncNames);
}

void __glCheckFramebufferComplete(GLContext*) {}
