// GL object pieces that later code provides: no video interop is initialised.
#include "driver/interop.h"

void __glGetVideoInterop(GLContext*, void** device, VdpGetProcAddressFn* getProc) {
  *device = nullptr;
  *getProc = nullptr;
}
