// The software rasteriser's drawable set-up, until the rasteriser is built:
// drawables get no software state or hooks.
#include "driver/gl_drawable.h"

uint32_t __glSwInitDrawable(GLDrawable*) { return 1; }
