// The choice of a drawable buffer set's GL formats, until the core GL state
// is built: the formats stay as the set has them.
#include "driver/gl_drawable.h"

void __glPickDrawableFormats(GLDrawable*, GLDrawableBuffers*) {}
