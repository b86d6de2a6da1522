// The GLSL code generator's process-wide switch, until the code generator is
// built.
#include "driver/hwcontext.h"

uint32_t __glslCodeGenSwitch = 1;
