// The program support of the fixed-function emulation and the legacy shader
// paths comes later: binding, mapping and validating programs changes
// nothing.
#include "device/ffx_arb.h"
#include "device/ffx_keys.h"
#include "device/ffx_programs.h"

uint32_t __glQ7ExcValidateFfVertexProgram(GLContext*, HwContext*) { return 1; }
void __glQ7ExcValidateFfFragmentProgram(HwContext*) {}
void __glQ7ExcBindVertexProgramARB(GLContext*, HwContext*, FfArbProgram*) {}
void __glQ7ExcBindFragmentProgramARB(GLContext*, HwContext*, FfArbProgram*) {}
void __glQ7ExcMapVertexProgramInputsARB(GLContext*, HwContext*, FfArbProgram*) {}
void __glQ7ExcMapFragmentProgramInputsARB(GLContext*, HwContext*, FfArbProgram*) {}
void __glQ7ExcUpdateProgramStateConstants(GLContext*, HwContext*, FfArbProgram*) {}
void __glQ7ExcValidateVertexShaderStateEXT(GLContext*, uint32_t) {}
void __glQ7ExcValidateFragmentShaderStateATI(GLContext*, uint32_t) {}
void __glQ7ExcSetFragmentTexTargetsKey(GLContext*, FfFragmentState*, uint32_t) {}
void __glQ7ExcResetFragmentTexTargetsKey(GLContext*, FfFragmentState*) {}
bool __glQ7ExcGetFfProgramCopy(HwContext*, uint32_t, uint32_t*, const void**, uint32_t*) {
  return false;
}

void __glQ7ExcSetTexCoordOutputsFromUnits(GLContext*, FfVertexState*) {}
void __glQ7ExcSetTexCoordOutputsFromProgramARB(GLContext*, FfVertexState*, const GLProgramARB*) {}
void __glQ7ExcSetTexCoordOutputsFromProgram(GLContext*, FfVertexState*, const GLProgramObject*) {}
void __glQ7ExcSetProgramFogKey(GLContext*, FfVertexState*, const GLProgramARB*) {}
void __glQ7ExcSetProgramOutputKey(GLContext*, FfVertexState*, const GLProgramObject*) {}
void __glQ7ExcInitFfVertexConstants(GLContext*, FfVertexState*) {}
void __glQ7ExcComputeFfHalfVector(const float*, float* out) {
  out[0] = 0.0f;
  out[1] = 0.0f;
  out[2] = 1.0f;
}
