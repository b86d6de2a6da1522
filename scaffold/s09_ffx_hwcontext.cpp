// The fixed-function fragment block and the legacy shader defaults of a
// hardware context come later: creation leaves them as it cleared them.
#include "device/ffx_programs.h"
#include "driver/hwcontext.h"

void __glQ7ExcInitFfFragmentState(GLContext*, HwContext*) {}
void __glQ7ExcFreeFfFragmentState(GLContext*, HwContext*) {}
void __glQ7ExcInitDefaultVertexShaderEXT(GLContext*) {}
