// The fixed-function vertex program cache and validation come later: a
// validation finds nothing to do and reports a shader, no entry keeps a token
// copy, and the key setters that follow a program object leave the key as is.
#include "device/ffx_keys.h"
#include "device/ffx_programs.h"

uint32_t __glQ7ExcValidateFfVertexProgram(GLContext*, HwContext*) { return 1; }
bool __glQ7ExcGetFfProgramCopy(HwContext*, uint32_t, uint32_t*, const void**, uint32_t*) {
  return false;
}
void __glQ7ExcSetTexCoordOutputsFromUnits(GLContext*, FfVertexState*) {}
void __glQ7ExcSetTexCoordOutputsFromProgramARB(GLContext*, FfVertexState*, const GLProgramARB*) {}
void __glQ7ExcSetTexCoordOutputsFromProgram(GLContext*, FfVertexState*, const GLProgramObject*) {}
void __glQ7ExcSetProgramFogKey(GLContext*, FfVertexState*, const GLProgramARB*) {}
void __glQ7ExcSetProgramOutputKey(GLContext*, FfVertexState*, const GLProgramObject*) {}
