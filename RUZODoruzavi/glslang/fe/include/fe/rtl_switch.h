// The GLSL code generator's process-wide switch between its two RTL
// emission paths; it starts at 1, and the hardware context of one chip
// turns it off.
#pragma once

#include <cstdint>

extern uint32_t __glslCodeGenSwitch;
