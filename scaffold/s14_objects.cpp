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

void __glCheckFramebufferComplete(GLContext*) {}

// What texture deletion needs of the framebuffer attachments and the
// drawable bindings until they are built.
#include "gl/texture_objects.h"

// The texture forgets its drawable.
void __glReleaseDrawableBinding(GLContext*, GLDrawable*, int32_t, GLTextureObject* texture) {
  texture->drawable = nullptr;
  texture->drawableBuffer = -1;
}


// The screen's format callback, until the texture-format chooser is built: the
// layout rows of the formats framebuffer storage asks for, RGBA8 otherwise.
#include <GL/glext.h>

#include "gl/screen_format.h"

uint32_t __glScreenChooseTexFormat(GLContext*, uint32_t internalFormat, uint32_t, uint32_t) {
  switch (internalFormat) {
    case GL_RGB565: return 44;
    case GL_RGBA4: return 45;
    case GL_RGB5_A1: return 46;
    case GL_RGB:
    case GL_RGB8: return 47;
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT16: return 51;
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32: return 52;
    case GL_DEPTH_STENCIL:
    case GL_DEPTH24_STENCIL8: return 53;
    case GL_DEPTH_COMPONENT32F: return 54;
    case GL_STENCIL_INDEX:
    case GL_STENCIL_INDEX8: return 90;
    case GL_RGBA32F: return 80;
    case GL_RGBA8UI: return 75;
    default: return 69;
  }
}
