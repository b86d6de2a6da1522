// The program support of the fixed-function emulation and the legacy shader
// paths comes later: binding, mapping and validating programs changes
// nothing, and the key setters leave the keys as they are.
#include "device/ffx_programs.h"

void __glQ7ExcValidateFfVertexProgram(GLContext*, HwContext*) {}
void __glQ7ExcValidateFfFragmentProgram(HwContext*) {}
void __glQ7ExcBindVertexProgramARB(GLContext*, HwContext*, void*) {}
void __glQ7ExcBindFragmentProgramARB(GLContext*, HwContext*, void*) {}
void __glQ7ExcMapVertexProgramInputsARB(GLContext*, HwContext*, void*) {}
void __glQ7ExcMapFragmentProgramInputsARB(GLContext*, HwContext*, void*) {}
void __glQ7ExcUpdateProgramStateConstants(GLContext*, HwContext*, void*) {}
void __glQ7ExcValidateVertexShaderStateEXT(GLContext*, uint32_t) {}
void __glQ7ExcValidateFragmentShaderStateATI(GLContext*, uint32_t) {}
void __glQ7ExcSetFragmentTexTargetsKey(GLContext*, FfFragmentState*, uint32_t) {}
void __glQ7ExcResetFragmentTexTargetsKey(GLContext*, FfFragmentState*) {}
void __glQ7ExcSetProgramFogKey(GLContext*, FfVertexState*, void*) {}
void __glQ7ExcSetProgramOutputKey(GLContext*, FfVertexState*, GLProgramObject*) {}
void __glQ7ExcSetTexCoordOutputsFromUnits(GLContext*, FfVertexState*) {}
void __glQ7ExcSetTexCoordOutputsFromProgramARB(GLContext*, FfVertexState*, void*) {}
void __glQ7ExcSetTexCoordOutputsFromProgram(GLContext*, FfVertexState*, GLProgramObject*) {}
void __glQ7ExcInitFfVertexConstants(GLContext*, FfVertexState*) {}
bool __glQ7ExcGetFfProgramCopy(HwContext*, uint32_t, uint32_t*, const void**, uint32_t*) {
  return false;
}
