// GL object pieces that later code provides: no video interop is initialised.
#include "gl/objects.h"

void __glGetVideoInterop(GLContext*, void** device, VdpGetProcAddressFn* getProc) {
  *device = nullptr;
  *getProc = nullptr;
}

// The VDPAU pieces of the context layer, until they are built.
void __glInitVdpauState(GLContext*) {}

void __glFreeVdpauState(GLContext*) {}
