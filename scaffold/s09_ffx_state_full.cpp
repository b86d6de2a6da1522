// The built-in state constants come later: the full update writes nothing.
#include "device/ffx_arb.h"

void __glQ7ExcUpdateProgramStateConstants(GLContext*, HwContext*, FfArbProgram*) {}
