// Fixed-function emulation and the legacy shader languages come later: the
// device-table slots of the ATI fragment shaders get
// functions that do nothing and report nothing done.
#include "device_gen/device_slot_functions.h"

uint32_t __glQ7ExcValidateFragmentShaderATI(GLContext*) { return 0; }
uint32_t __glQ7ExcDeleteFragmentShaderATI(GLContext*) { return 0; }
uint32_t __glQ7ExcBeginFragmentShaderATI(GLContext*) { return 0; }
uint32_t __glQ7ExcEndFragmentShaderATI(GLContext*) { return 0; }
uint32_t __glQ7ExcPassTexCoordATI(GLContext*) { return 0; }
uint32_t __glQ7ExcSampleMapATI(GLContext*) { return 0; }
uint32_t __glQ7ExcColorFragmentOp1ATI(GLContext*) { return 0; }
uint32_t __glQ7ExcColorFragmentOp2ATI(GLContext*) { return 0; }
uint32_t __glQ7ExcColorFragmentOp3ATI(GLContext*) { return 0; }
uint32_t __glQ7ExcAlphaFragmentOp1ATI(GLContext*) { return 0; }
uint32_t __glQ7ExcAlphaFragmentOp2ATI(GLContext*) { return 0; }
uint32_t __glQ7ExcAlphaFragmentOp3ATI(GLContext*) { return 0; }
uint32_t __glQ7ExcSetFragmentShaderConstantATI(GLContext*) { return 0; }
