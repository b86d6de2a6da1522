// Fixed-function emulation and the legacy shader languages come later: the
// device-table slots of the ATI fragment shaders and EXT vertex shaders get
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
uint32_t __glQ7ExcBeginVertexShaderEXT(GLContext*) { return 0; }
uint32_t __glQ7ExcEndVertexShaderEXT(GLContext*) { return 0; }
uint32_t __glQ7ExcValidateVertexShaderEXT(GLContext*) { return 0; }
uint32_t __glQ7ExcDeleteVertexShaderEXT(GLContext*) { return 0; }
uint32_t __glQ7ExcSwizzleEXT(GLContext*) { return 0; }
uint32_t __glQ7ExcWriteMaskEXT(GLContext*) { return 0; }
uint32_t __glQ7ExcGenSymbolsEXT(GLContext*) { return 0; }
uint32_t __glQ7ExcBindLightParameterEXT(GLContext*) { return 0; }
uint32_t __glQ7ExcBindMaterialParameterEXT(GLContext*) { return 0; }
uint32_t __glQ7ExcBindTexGenParameterEXT(GLContext*) { return 0; }
uint32_t __glQ7ExcBindTextureUnitParameterEXT(GLContext*) { return 0; }
uint32_t __glQ7ExcBindParameterEXT(GLContext*) { return 0; }
uint32_t __glQ7ExcSetLocalConstantEXT(GLContext*) { return 0; }
