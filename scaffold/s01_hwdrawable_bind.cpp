// Window-system surfaces of the hardware side at make-current and
// lose-current, until they are built: drawables have no hardware buffers and
// nothing is registered with the hardware layer.
#include "driver/hwcontext.h"

uint32_t __glQ7ExcDrawableHasBuffers(GLContext*) { return 0; }
void __glQ7ExcBindDrawableSurfaces(GLContext*) {}
void __glQ7ExcUnbindDrawableSurfaces(GLContext*) {}
void __glQ7ExcUpdateDrawableSurfaces(GLContext*, GLDrawable*, void*) {}
