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


// The mipmap services of the image commands and the attachment format,
// until their modules are built.
#include <GL/glext.h>

#include "gl/error.h"
#include "gl/framebuffers.h"
#include "gl/nametable.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_specify.h"
#include "gl/texture_validate.h"
#include "pixel/pixel_commands.h"

void __glGenerateMipmapLevels(GLContext*, GLTextureObject*, uint32_t, int32_t) {}
void __glTexImageMipmapGuard(GLContext*, GLTextureObject*, uint32_t) {}

bool __glGetAttachmentFormat(GLContext*, GLFramebufferObject*, uint32_t, uint32_t*) {
  return false;
}
