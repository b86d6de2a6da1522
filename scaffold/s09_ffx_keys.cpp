// The fixed-function fragment key and constants and the legacy shader
// constants come later: their setters and updaters leave their blocks as they are.
#include "device/ffx_arb.h"
#include "device/ffx_keys.h"
#include "device/vertex_fetch.h"

void __glQ7ExcSetFogKey(GLContext*, FfFragmentState*) {}
void __glQ7ExcSetColorSumKey(GLContext*, HwContext*) {}
void __glQ7ExcSelectTexEnvHandler(GLContext*, GLTextureObject*) {}
void __glQ7ExcBuildTexEnvKey(GLContext*, HwContext*, GLTextureObject*, uint64_t, uint32_t) {}
void __glQ7ExcSetTextureUnitKey(GLContext*, HwContext*, GLTextureObject*, uint32_t) {}

void __glQ7ExcClampFfColorConstants(GLContext*, FfFragmentState*) {}
void __glQ7ExcWriteFfFragmentConstants(HwContext*) {}
void __glQ7ExcUpdateVertexShaderConstantsEXT(GLContext*, HwContext*, void*) {}
