// Fixed-function emulation and the legacy shader languages come later: the
// device-table slots of the EXT vertex shaders get
// functions that do nothing and report nothing done.
#include "device_gen/device_slot_functions.h"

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
