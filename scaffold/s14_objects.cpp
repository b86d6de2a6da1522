// GL object pieces that later code provides: no video interop is initialised.
#include "gl/objects.h"

void __glGetVideoInterop(GLContext*, void** device, VdpGetProcAddressFn* getProc) {
  *device = nullptr;
  *getProc = nullptr;
}

// The VDPAU pieces of the context layer, until they are built.
void __glInitVdpauState(GLContext*) {}

void __glFreeVdpauState(GLContext*) {}

// The mipmap services of the image commands, until they are built.
#include "gl/context.h"
#include "gl/texture_specify.h"
#include "gl_gen/device_slots.h"

void __glGenerateMipmapLevels(GLContext* gc, GLTextureObject* texture, uint32_t face, int32_t level) {
  __glDeviceCall<kDevGenerateMipmaps>(gc, texture, face, level);
}
void __glTexImageMipmapGuard(GLContext*, GLTextureObject*, uint32_t) {}
