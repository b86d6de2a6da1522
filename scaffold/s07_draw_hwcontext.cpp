// Draw-emission parts of a hardware context, until the draw path is built:
// there is no program state to fill.
#include "driver/hwcontext.h"

void __glQ7ExcInitProgramState(GLContext*, HwContext*) {}
