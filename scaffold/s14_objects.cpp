// GL object pieces that later code provides: no video interop is initialised.
#include "gl/objects.h"

void __glGetVideoInterop(GLContext*, void** device, VdpGetProcAddressFn* getProc) {
  *device = nullptr;
  *getProc = nullptr;
}

// Texture-from-pixmap, VDPAU and completeness pieces of the context layer,
// until they are built.
#include <GL/gl.h>

#include "driver/context.h"
#include "gl/objects.h"
#include "gl/texture_env.h"

void __glBindTexImage(GLContext*, GLDrawable*, uint32_t, uint32_t) {}
void __glReleaseTexImage(GLContext*, GLDrawable*, uint32_t) {}

void __glInitVdpauState(GLContext*) {}

void __glFreeVdpauState(GLContext*) {}


// What texture deletion needs of the framebuffer attachments and the
// drawable bindings until they are built.
#include "gl/texture_objects.h"

// The texture forgets its drawable.
void __glReleaseDrawableBinding(GLContext*, GLDrawable*, int32_t, GLTextureObject* texture) {
  texture->drawable = nullptr;
  texture->drawableBuffer = -1;
}


// The mipmap services of the image commands, until they are built.
#include "gl/texture_specify.h"
#include "gl_gen/device_slots.h"

void __glGenerateMipmapLevels(GLContext* gc, GLTextureObject* texture, uint32_t face, int32_t level) {
  __glDeviceCall<kDevGenerateMipmaps>(gc, texture, face, level);
}
void __glTexImageMipmapGuard(GLContext*, GLTextureObject*, uint32_t) {}
