// The hardware layer's fixed shader template, until it is built: left as
// creation cleared it.
#include "hwlayer/context_state.h"

void cilInitFixedShaderTemplate(HwDevice*, CilFixedShaderTemplate*) {}
