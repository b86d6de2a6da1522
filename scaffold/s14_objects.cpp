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

// The attachment format lookup, until the attachment commands are built: a
// texture's image at [face][level], a renderbuffer's internal format.
#include <GL/glext.h>

#include "gl/framebuffers.h"
#include "gl/texture_image.h"

bool __glGetAttachmentFormat(GLContext* gc, GLFramebufferObject* framebuffer, uint32_t point,
                             uint32_t* format) {
  *format = 0;
  if (!framebuffer || point >= uint32_t(kGLAttachments)) return false;
  const GLAttachment& a = framebuffer->attachments[point];
  if (a.type == GL_RENDERBUFFER && gc->objects.renderbufferNames) {
    const auto* rb = static_cast<const GLRenderbufferObject*>(
        __glLookupObject(gc, gc->objects.renderbufferNames, a.name));
    if (rb) *format = rb->internalFormat;
    return rb != nullptr;
  }
  if (a.type != GL_TEXTURE || !gc->textures.textureNames) return false;
  const auto* t = static_cast<const GLTextureObject*>(
      __glLookupObject(gc, gc->textures.textureNames, a.name));
  if (!t || !t->images || a.face < 0 || uint32_t(a.face) >= t->allocatedFaces ||
      !t->images[a.face] || a.level < 0 || uint32_t(a.level) >= t->allocatedLevels)
    return false;
  *format = t->images[a.face][a.level].internalFormat;
  return true;
}

// The mipmap builder, until the image commands are built: the device fills
// the levels it can.
#include "gl/texture_specify.h"
#include "gl_gen/device_slots.h"

void __glGenerateMipmapLevels(GLContext* gc, GLTextureObject* texture, uint32_t face, int32_t level) {
  __glDeviceCall<kDevGenerateMipmaps>(gc, texture, face, level);
}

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

