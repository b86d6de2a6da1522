// The legacy shader defaults of a hardware context come later: creation
// leaves them as it cleared them.
#include "device/ffx_programs.h"
#include "driver/hwcontext.h"

void __glQ7ExcInitDefaultFragmentShaderATI(GLContext*) {}
