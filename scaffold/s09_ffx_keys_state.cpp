// The built-in state constants come later: the delta update writes nothing.
#include "device/ffx_arb.h"

void __glQ7ExcUpdateStateConstants(GLContext*, HwContext*, FfArbProgram*) {}
