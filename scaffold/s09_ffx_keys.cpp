// The legacy shader constants come later: their updaters leave their
// blocks as they are.
#include "device/ffx_arb.h"
#include "device/ffx_keys.h"
#include "device/vertex_fetch.h"

void __glQ7ExcUpdateFragmentShaderConstantsATI(GLContext*, HwContext*, void*) {}
