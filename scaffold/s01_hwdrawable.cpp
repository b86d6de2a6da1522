// Hardware-side drawable hooks come later: drawables get none.
#include "driver/device.h"

void* __glQ7ExcInitDrawableHooks(GLDrawable*, uint32_t) { return nullptr; }
