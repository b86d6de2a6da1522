// The fragment side of the fixed-function emulation and the legacy shader
// paths come later: validating their programs changes nothing.
#include "device/ffx_keys.h"
#include "device/ffx_programs.h"

void __glQ7ExcValidateFfFragmentProgram(HwContext*) {}
void __glQ7ExcValidateVertexShaderStateEXT(GLContext*, uint32_t) {}
void __glQ7ExcSetFragmentTexTargetsKey(GLContext*, FfFragmentState*, uint32_t) {}
void __glQ7ExcResetFragmentTexTargetsKey(GLContext*, FfFragmentState*) {}
