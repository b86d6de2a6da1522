// The GLSL code generator's process-wide switch, until the code generator is
// built.
#include "fe/rtl_switch.h"

uint32_t __glslCodeGenSwitch = 1;
